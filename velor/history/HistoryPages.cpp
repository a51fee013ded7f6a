/*
 * Gives QML one process-wide object whose installed maker builds a new page model on each request,
 * parented to the owner passed in.
 */
#include "history/HistoryPages.h"

#include "account/AuthManaging.h"
#include "history/HistoryPageModel.h"

#include <QJSEngine>

HistoryPages &HistoryPages::shared()
{
    static HistoryPages pages;
    return pages;
}

HistoryPages *HistoryPages::create(QQmlEngine *, QJSEngine *)
{
    HistoryPages *pages = &shared();
    // Otherwise the QML engine would own the singleton and delete a static object.
    QJSEngine::setObjectOwnership(pages, QJSEngine::CppOwnership);
    return pages;
}

HistoryPageModel *HistoryPages::make(QObject *authManager, QObject *owner)
{
    auto *auth = qobject_cast<AuthManaging *>(authManager);
    // An object of another type fails the cast and counts as no manager.
    if (!auth || !owner || !m_maker)
        return nullptr;
    std::unique_ptr<HistoryPageModel> page = m_maker(*auth);
    if (!page)
        return nullptr;
    // The shown page owns its model; QML must not collect it while the page holds it.
    page->setParent(owner);
    QJSEngine::setObjectOwnership(page.get(), QJSEngine::CppOwnership);
    // The parent deletes the model from now on; a unique_ptr still holding it would destroy it on
    // return.
    return page.release();
}
