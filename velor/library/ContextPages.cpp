/*
 * Hands QML page models built by an installed factory; each model ends up owned by the caller's
 * object, not by the JavaScript engine.
 */
#include "library/ContextPages.h"

#include "account/AuthManaging.h"
#include "library/ContextPageModel.h"

#include <QJSEngine>

ContextPages &ContextPages::shared()
{
    static ContextPages pages;
    return pages;
}

ContextPages *ContextPages::create(QQmlEngine *, QJSEngine *)
{
    ContextPages *pages = &shared();
    // Without this the engine would take ownership and could delete a function-local static.
    QJSEngine::setObjectOwnership(pages, QJSEngine::CppOwnership);
    return pages;
}

ContextPageModel *ContextPages::make(QObject *authManager, QObject *owner)
{
    auto *auth = qobject_cast<AuthManaging *>(authManager);
    if (!auth || !owner || !m_maker)
        return nullptr;
    std::unique_ptr<ContextPageModel> page = m_maker(*auth);
    if (!page)
        return nullptr;
    // The parent takes over deletion before release() gives up the pointer.
    page->setParent(owner);
    QJSEngine::setObjectOwnership(page.get(), QJSEngine::CppOwnership);
    return page.release();
}
