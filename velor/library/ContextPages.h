#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class MacAuthManaging;
class MacContextPageModel;
class QJSEngine;
class QQmlEngine;

// Where the main window's library page gets its model: the application installs how one is made
// over its context store, statistics, clipboard library, clipboard observer, screen reader and
// file chooser, and each shown page makes its own (the page keeps nothing when it goes away).
// GUI thread.
class MacContextPages final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using Maker = std::function<std::unique_ptr<MacContextPageModel>(MacAuthManaging &auth)>;

    [[nodiscard]] static MacContextPages &shared();
    // QML's MacContextPages is shared() (owned by C++).
    [[nodiscard]] static MacContextPages *create(QQmlEngine *, QJSEngine *);

    // An empty maker makes no more pages.
    void setMaker(Maker maker) { m_maker = std::move(maker); }

    // A page model over `authManager` (the main window's sign-in manager), owned by `owner`; null
    // before the application installed its maker, without a sign-in manager or without an owner.
    Q_INVOKABLE MacContextPageModel *make(QObject *authManager, QObject *owner);

private:
    MacContextPages() = default;

    Maker m_maker;
};
