#include "library/MacContextPages.h"

#include "account/MacAuthManaging.h"
#include "library/MacContextPageModel.h"

#include <QJSEngine>

MacContextPages &MacContextPages::shared()
{
    static MacContextPages pages;
    return pages;
}

MacContextPages *MacContextPages::create(QQmlEngine *, QJSEngine *)
{
    MacContextPages *pages = &shared();
    QJSEngine::setObjectOwnership(pages, QJSEngine::CppOwnership);
    return pages;
}

MacContextPageModel *MacContextPages::make(QObject *authManager, QObject *owner)
{
    auto *auth = qobject_cast<MacAuthManaging *>(authManager);
    if (!auth || !owner || !m_maker)
        return nullptr;
    std::unique_ptr<MacContextPageModel> page = m_maker(*auth);
    if (!page)
        return nullptr;
    page->setParent(owner);
    QJSEngine::setObjectOwnership(page.get(), QJSEngine::CppOwnership);
    return page.release();
}
