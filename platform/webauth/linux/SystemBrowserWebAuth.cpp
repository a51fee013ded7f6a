#include "platform/webauth/linux/SystemBrowserWebAuth.h"

#include "platform/desktop/UrlOpener.h"
#include "platform/webauth/WebAuthCallbackRouter.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcWebAuth, "ai.velor.mac.webauth")
}

SystemBrowserWebAuth::SystemBrowserWebAuth(UrlOpener *opener, WebAuthCallbackRouter *router,
                                           std::chrono::milliseconds timeout)
    : m_opener(opener ? opener : &UrlOpener::shared())
    , m_router(router ? router : &WebAuthCallbackRouter::shared())
    , m_timeout(timeout)
{
}

SystemBrowserWebAuth::~SystemBrowserWebAuth()
{
    m_router->endWaiting(this);
    m_deadline.cancel();
}

bool SystemBrowserWebAuth::start(const QUrl &url, const QString &callbackScheme, CompletionHandler handler,
                                 CallbackFilter accepts)
{
    // Links, states and tickets are never logged: only what happened.
    if (m_handler || callbackScheme.isEmpty()) {
        qCWarning(lcWebAuth).noquote() << "WEBAUTH start=refused reason=busy";
        return false;
    }
    // The wait begins before the browser opens: a fast page may call back at once.
    const bool waiting = m_router->beginWaiting(
        this, callbackScheme,
        [this](const QUrl &callback) { complete(Completion{Completion::Kind::callback, callback, {}}, "callback"); },
        std::move(accepts));
    if (!waiting) {
        qCWarning(lcWebAuth).noquote() << "WEBAUTH start=refused reason=anotherWaits";
        return false;
    }
    if (!m_opener->open(url)) {
        m_router->endWaiting(this);
        qCWarning(lcWebAuth).noquote() << "WEBAUTH start=failed reason=browser";
        return false;
    }
    m_handler = std::move(handler);
    m_deadline = Scheduler::shared().after(m_timeout, &m_context, [this] {
        m_router->endWaiting(this);
        complete(Completion{Completion::Kind::cancelled, {}, {}}, "timedOut");
    });
    qCInfo(lcWebAuth).noquote() << "WEBAUTH start=waiting";
    return true;
}

void SystemBrowserWebAuth::cancel()
{
    if (!m_handler)
        return;
    m_router->endWaiting(this);
    complete(Completion{Completion::Kind::cancelled, {}, {}}, "cancelled");
}

void SystemBrowserWebAuth::complete(const Completion &completion, const char *how)
{
    if (!m_handler)
        return;
    m_deadline.cancel();
    const CompletionHandler handler = std::move(m_handler);
    m_handler = nullptr;
    qCInfo(lcWebAuth).noquote() << "WEBAUTH end=" + QString::fromLatin1(how);
    // The handler may destroy this session: nothing here runs after it.
    handler(completion);
}
