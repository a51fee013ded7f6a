#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class AuthManaging;
class ContextPageModel;
class QJSEngine;
class QQmlEngine;

// Where the main window's library page gets its model: the application installs how one is made
// over its context store, statistics, clipboard library, clipboard observer, screen reader and
// file chooser, and each shown page makes its own (the page keeps nothing when it goes away).
// GUI thread.
class ContextPages final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using Maker = std::function<std::unique_ptr<ContextPageModel>(AuthManaging &auth)>;

    [[nodiscard]] static ContextPages &shared();
    // QML's ContextPages is shared() (owned by C++).
    [[nodiscard]] static ContextPages *create(QQmlEngine *, QJSEngine *);

    // An empty maker makes no more pages.
    void setMaker(Maker maker) { m_maker = std::move(maker); }

    // A page model over `authManager` (the main window's sign-in manager), owned by `owner`; null
    // before the application installed its maker, without a sign-in manager or without an owner.
    Q_INVOKABLE ContextPageModel *make(QObject *authManager, QObject *owner);

private:
    ContextPages() = default;

    Maker m_maker;
};
