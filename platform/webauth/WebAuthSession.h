#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// A web sign-in page shown to the user, waiting for the page to send the user back to Velor
// through a link of the sign-in callback scheme. One session serves one page.
class WebAuthSession {
public:
    struct Completion {
        enum class Kind { callback, cancelled, failed };
        Kind kind = Kind::failed;
        QUrl url;        // callback: the link the page ended on
        QString message; // failed: what went wrong, as a simplified-Chinese text
    };
    // Called once on the GUI thread. It may destroy the session.
    using CompletionHandler = std::function<void(const Completion &)>;

    virtual ~WebAuthSession() = default;

    // Whether a callback link is the one the page sends back (its state matches, say).
    using CallbackFilter = std::function<bool(const QUrl &)>;

    // Opens `url` and waits for a link of `callbackScheme` that `accepts` accepts (none: any link
    // of the scheme); other links leave it waiting. False: the page could not be opened and the
    // handler is never called. Otherwise the handler runs exactly once, never inside start().
    // Destroying a session ends its wait without calling the handler.
    virtual bool start(const QUrl &url, const QString &callbackScheme, CompletionHandler handler,
                       CallbackFilter accepts = {}) = 0;
    // After a callback: waits on for the next link `accepts` takes, without opening the page
    // again and within the time the page was given at start(). A link that came while nobody
    // waited is handed over first. The handler runs exactly once, never inside waitOn(). False
    // when the session cannot wait on (it never started, already waits, was cancelled or timed
    // out); the handler is then never called. A caller that found the callback was not its own
    // (a ticket the service would not exchange) keeps waiting for its own this way.
    virtual bool waitOn(CompletionHandler handler) = 0;
    // A waiting session ends as cancelled (the handler runs); one between two callbacks stops
    // waiting for good; otherwise nothing happens.
    virtual void cancel() = 0;

    // The desktop's session: the system browser, the callback coming back through the link
    // handler and the single-instance socket (WebAuthCallbackRouter).
    [[nodiscard]] static std::unique_ptr<WebAuthSession> createDefault();
};

using WebAuthSessionFactory = std::function<std::unique_ptr<WebAuthSession>()>;
