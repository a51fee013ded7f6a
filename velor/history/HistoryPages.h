#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class AuthManaging;
class HistoryPageModel;
class QJSEngine;
class QQmlEngine;

// Where the main window's history page gets its model: the application installs how one is made
// over its history, statistics, clipboard and screen reader, and each shown page makes its own
// (the page keeps nothing when it goes away). GUI thread.
class HistoryPages final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using Maker = std::function<std::unique_ptr<HistoryPageModel>(AuthManaging &auth)>;

    [[nodiscard]] static HistoryPages &shared();
    // QML's HistoryPages is shared() (owned by C++).
    [[nodiscard]] static HistoryPages *create(QQmlEngine *, QJSEngine *);

    // An empty maker makes no more pages.
    void setMaker(Maker maker) { m_maker = std::move(maker); }

    // A page model over `authManager` (the main window's sign-in manager), owned by `owner`; null
    // before the application installed its maker, without a sign-in manager or without an owner.
    Q_INVOKABLE HistoryPageModel *make(QObject *authManager, QObject *owner);

private:
    // Not default-constructible, so that QML takes shared() through create() instead of making
    // an instance of its own.
    HistoryPages() = default;

    Maker m_maker;
};
