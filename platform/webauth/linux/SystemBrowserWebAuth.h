#pragma once

#include "platform/time/Scheduler.h"
#include "platform/webauth/WebAuthSession.h"

#include <QObject>

#include <chrono>

class UrlOpener;
class WebAuthCallbackRouter;

// The web sign-in of the Linux desktop: the page opens in the user's browser; the provider's
// page then opens a link of the callback scheme, the desktop entry registered at launch starts
// `velor <link>`, and that second start hands the link over the single-instance socket to this
// process, where the router completes the session. A closed browser tab cannot be seen from
// here: the user cancels in Velor, or the session gives up after `timeout`.
class SystemBrowserWebAuth final : public WebAuthSession {
public:
    static constexpr std::chrono::minutes kDefaultTimeout{10};

    // nullptr: the application's opener and router.
    explicit SystemBrowserWebAuth(UrlOpener *opener = nullptr, WebAuthCallbackRouter *router = nullptr,
                                  std::chrono::milliseconds timeout = kDefaultTimeout);
    ~SystemBrowserWebAuth() override;

    bool start(const QUrl &url, const QString &callbackScheme, CompletionHandler handler,
               CallbackFilter accepts = {}) override;
    void cancel() override;

private:
    void complete(const Completion &completion, const char *how);

    UrlOpener *m_opener;
    WebAuthCallbackRouter *m_router;
    std::chrono::milliseconds m_timeout;
    CompletionHandler m_handler;
    ScheduledCall m_deadline;
    QObject m_context; // scheduled calls die with the session
};
