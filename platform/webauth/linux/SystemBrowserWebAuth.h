#pragma once

#include "platform/time/Scheduler.h"
#include "platform/webauth/WebAuthSession.h"

#include <QList>
#include <QObject>

#include <chrono>

class UrlOpener;
class WebAuthCallbackRouter;

// The web sign-in of the Linux desktop: the page opens in the user's browser; the provider's
// page then opens a link of the callback scheme, the desktop entry registered at launch starts
// `velor <link>`, and that second start hands the link over the single-instance socket to this
// process, where the router completes the session. A closed browser tab cannot be seen from
// here: the user cancels in Velor, or the session gives up after `timeout`. From start() until
// then (or its destruction) the session holds the router's one wait: links it accepts while
// nobody waits on it (its caller is still checking the last one) are kept for waitOn().
class SystemBrowserWebAuth final : public WebAuthSession {
public:
    static constexpr std::chrono::minutes kDefaultTimeout{10};
    // Links kept between two waits; any further ones are dropped (a flood of links from a page).
    static constexpr int kMaxKeptLinks = 8;

    // nullptr: the application's opener and router.
    explicit SystemBrowserWebAuth(UrlOpener *opener = nullptr, WebAuthCallbackRouter *router = nullptr,
                                  std::chrono::milliseconds timeout = kDefaultTimeout);
    ~SystemBrowserWebAuth() override;

    bool start(const QUrl &url, const QString &callbackScheme, CompletionHandler handler,
               CallbackFilter accepts = {}) override;
    bool waitOn(CompletionHandler handler) override;
    void cancel() override;

private:
    enum class Phase { idle, waiting, ended };

    bool beginWaiting();
    void took(const QUrl &link);
    // Ends the wait for good; the waiting handler, if any, hears `completion`.
    void end(const Completion &completion, const char *how);
    void complete(const Completion &completion, const char *how);

    UrlOpener *m_opener;
    WebAuthCallbackRouter *m_router;
    std::chrono::milliseconds m_timeout;
    Phase m_phase = Phase::idle;
    QString m_scheme;
    CallbackFilter m_accepts;
    CompletionHandler m_handler; // set while a caller waits
    QList<QUrl> m_kept;          // links taken while nobody waited
    ScheduledCall m_deadline;
    QObject m_context; // scheduled and queued calls die with the session
};
