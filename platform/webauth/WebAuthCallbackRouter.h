#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Where the sign-in callback links handed over by a second start of Velor go. At most one web
// sign-in waits per process; a callback it accepts completes it exactly once. A callback with
// nothing waiting, or one the waiting sign-in did not send, is dropped: any web page or local
// program can open such a link, and it must not end a sign-in the user started. GUI thread.
class WebAuthCallbackRouter {
public:
    enum class Result {
        notCallback, // not a link of a callback scheme: the caller handles it as before
        taken,       // completed the waiting sign-in
        ignored,     // a callback link, but nothing waits for it
        refused,     // a callback link the waiting sign-in does not accept: it waits on
    };
    // Whether a callback link is the one a sign-in waits for (its state matches, say).
    using Filter = std::function<bool(const QUrl &)>;

    [[nodiscard]] static WebAuthCallbackRouter &shared();

    // The application's callback scheme, so its links are recognised while nothing waits.
    void setCallbackScheme(const QString &scheme) { m_callbackScheme = scheme; }

    // One forwarded argument. Schemes compare case-insensitively.
    Result route(const QString &argument);

    // The waiting side (the system-browser session). False when another sign-in already waits.
    // `taken` runs once, when a link of `scheme` arrives that `accepts` (none: any) accepts; the
    // wait then ends.
    bool beginWaiting(const void *owner, const QString &scheme, std::function<void(const QUrl &)> taken,
                      Filter accepts = {});
    // Ends `owner`'s wait without calling it (cancelled, timed out, gone).
    void endWaiting(const void *owner);
    [[nodiscard]] bool isWaiting() const { return m_waiter.has_value(); }

private:
    struct Waiter {
        const void *owner = nullptr;
        QString scheme;
        std::function<void(const QUrl &)> taken;
        Filter accepts;
    };
    QString m_callbackScheme;
    std::optional<Waiter> m_waiter;
};
