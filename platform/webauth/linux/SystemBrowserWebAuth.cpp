/*
 * Runs a sign-in in the user's browser and passes the callback links to whoever waits. start()
 * takes the router's slot, opens the page and sets one deadline; took() receives each accepted
 * link and either completes the handler or keeps the link for waitOn(). A callback leaves the
 * session in the waiting phase, so several rounds are possible until cancel() or the deadline
 * calls end(), which is final.
 */
#include "platform/webauth/linux/SystemBrowserWebAuth.h"

#include "platform/desktop/UrlOpener.h"
#include "platform/webauth/WebAuthCallbackRouter.h"

#include <QLoggingCategory>

namespace {
// Warnings show by default; the info lines appear only when the category is enabled.
Q_LOGGING_CATEGORY(lcWebAuth, "ai.velor.mac.webauth", QtWarningMsg)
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
    // The router holds a function that captures this object, so it must be dropped before the
    // object is gone.
    m_router->endWaiting(this);
    m_deadline.cancel();
}

bool SystemBrowserWebAuth::beginWaiting()
{
    // The filter is passed as a copy, because took() registers again with the same one.
    return m_router->beginWaiting(
        this, m_scheme, [this](const QUrl &link) { took(link); }, m_accepts);
}

bool SystemBrowserWebAuth::start(const QUrl &url, const QString &callbackScheme, CompletionHandler handler,
                                 CallbackFilter accepts)
{
    // Links, states and tickets are never logged: only what happened.
    if (m_phase != Phase::idle || callbackScheme.isEmpty()) {
        qCWarning(lcWebAuth).noquote() << "WEBAUTH start=refused reason=busy";
        return false;
    }
    m_scheme = callbackScheme;
    m_accepts = std::move(accepts);
    // The wait begins before the browser opens: a fast page may call back at once.
    if (!beginWaiting()) {
        qCWarning(lcWebAuth).noquote() << "WEBAUTH start=refused reason=anotherWaits";
        return false;
    }
    if (!m_opener->open(url)) {
        // The slot is given back and the phase is still idle, so a later start() can try again.
        m_router->endWaiting(this);
        qCWarning(lcWebAuth).noquote() << "WEBAUTH start=failed reason=browser";
        return false;
    }
    m_phase = Phase::waiting;
    m_handler = std::move(handler);
    // The deadline is set once and waitOn() does not extend it: it covers all rounds together.
    m_deadline = Scheduler::shared().after(m_timeout, &m_context, [this] {
        end(Completion{Completion::Kind::cancelled, {}, {}}, "timedOut");
    });
    qCInfo(lcWebAuth).noquote() << "WEBAUTH start=waiting";
    return true;
}

void SystemBrowserWebAuth::took(const QUrl &link)
{
    // The router ended the wait to hand the link over; the page's time is not up, so the next
    // link is heard too.
    beginWaiting();
    if (m_handler) {
        complete(Completion{Completion::Kind::callback, link, {}}, "callback");
        return;
    }
    // With eight links kept, a ninth is dropped and the older ones stay.
    if (m_kept.size() >= kMaxKeptLinks) {
        qCWarning(lcWebAuth).noquote() << "WEBAUTH callback=dropped reason=tooMany";
        return;
    }
    m_kept << link;
}

bool SystemBrowserWebAuth::waitOn(CompletionHandler handler)
{
    // A handler already set means someone is waiting, and a second one would replace it unheard.
    if (m_phase != Phase::waiting || m_handler || !handler)
        return false;
    m_handler = std::move(handler);
    qCInfo(lcWebAuth).noquote() << "WEBAUTH wait=on";
    if (!m_kept.isEmpty()) {
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                // Both are checked again because things may change before this queued call runs: a
                // new link may have used up the handler, or end() may have cleared the list. Links
                // go out oldest first, one per handler.
                if (m_handler && !m_kept.isEmpty())
                    complete(Completion{Completion::Kind::callback, m_kept.takeFirst(), {}}, "callback");
            },
            Qt::QueuedConnection);
    }
    return true;
}

void SystemBrowserWebAuth::cancel()
{
    if (m_phase == Phase::waiting)
        end(Completion{Completion::Kind::cancelled, {}, {}}, "cancelled");
}

void SystemBrowserWebAuth::end(const Completion &completion, const char *how)
{
    // The phase changes before the handler runs, so a waitOn() from inside it is refused.
    m_phase = Phase::ended;
    m_router->endWaiting(this);
    m_deadline.cancel();
    m_kept.clear();
    if (m_handler) {
        complete(completion, how);
        return;
    }
    qCInfo(lcWebAuth).noquote() << "WEBAUTH end=" + QString::fromLatin1(how);
}

void SystemBrowserWebAuth::complete(const Completion &completion, const char *how)
{
    if (!m_handler)
        return;
    // The handler is moved out and the member cleared before the call, so it runs once and may
    // itself call waitOn() to set the next one.
    const CompletionHandler handler = std::move(m_handler);
    m_handler = nullptr;
    qCInfo(lcWebAuth).noquote() << "WEBAUTH end=" + QString::fromLatin1(how);
    // The handler may destroy this session: nothing here runs after it.
    handler(completion);
}
