#include "history/MacHistoryPages.h"

#include "account/MacAuthManaging.h"
#include "history/MacHistoryPageModel.h"

#include <QJSEngine>

MacHistoryPages &MacHistoryPages::shared()
{
    static MacHistoryPages pages;
    return pages;
}

MacHistoryPages *MacHistoryPages::create(QQmlEngine *, QJSEngine *)
{
    MacHistoryPages *pages = &shared();
    QJSEngine::setObjectOwnership(pages, QJSEngine::CppOwnership);
    return pages;
}

MacHistoryPageModel *MacHistoryPages::make(QObject *authManager, QObject *owner)
{
    auto *auth = qobject_cast<MacAuthManaging *>(authManager);
    if (!auth || !owner || !m_maker)
        return nullptr;
    std::unique_ptr<MacHistoryPageModel> page = m_maker(*auth);
    if (!page)
        return nullptr;
    // The shown page owns its model; QML must not collect it while the page holds it.
    page->setParent(owner);
    QJSEngine::setObjectOwnership(page.get(), QJSEngine::CppOwnership);
    return page.release();
}
