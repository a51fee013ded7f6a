#pragma once

#include "account/AppleSignInProviding.h"
#include "account/AuthError.h"
#include "core/LogSecrets.h"
#include "core/SharedTask.h"

#include "platform/webauth/WebAuthSession.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

// Sign in with Apple through the service's web page: the page runs Apple's sign-in with the
// backend and comes back through the callback scheme with a finished Velor session. A random state
// sent with the page must come back with the callback, so a link that any other page or program
// opens cannot end, or answer for, a sign-in it did not start. One sign-in at a time. GUI thread.
class AppleSignInProvider final : public QObject, public AppleSignInProviding {
    Q_OBJECT

public:
    // `makeSession` empty: the desktop's web sign-in session.
    AppleSignInProvider(std::function<QUrl()> authStartURLProvider, QString callbackScheme,
                           WebAuthSessionFactory makeSession = {}, QObject *parent = nullptr);
    ~AppleSignInProvider() override;

    QCoro::Task<WebAuthResult> signIn() override;
    void cancel() override;

    // What the web sign-in session ended with (callback link, cancelled or failed).
    void handleCallback(const WebAuthSession::Completion &completion);

    [[nodiscard]] const std::optional<QString> &currentState() const { return m_currentState; }
    [[nodiscard]] bool isWaiting() const { return m_continuation.has_value(); }

    // Two fresh random UUIDs in upper-case hexadecimal without dashes (64 characters), with "dev"
    // appended for the development scheme "velor-dev".
    [[nodiscard]] static QString makeState(const QString &callbackScheme);
    // `start` with its whole query replaced by the single item "state"; none when it is no usable
    // URL.
    [[nodiscard]] static std::optional<QUrl> startURL(const QUrl &start, const QString &state);
    // The value of an "expiresAt" item: a number and nothing else (no spaces, no locale), finite.
    [[nodiscard]] static std::optional<double> parseExpiresAt(const QString &text);

private:
    using Outcome = std::variant<WebAuthResult, AuthError>;
    [[nodiscard]] Outcome outcomeOf(const QUrl &url) const;
    void finish(Outcome outcome);

    std::function<QUrl()> m_authStartURLProvider;
    QString m_callbackScheme;
    WebAuthSessionFactory m_makeSession;
    std::optional<SharedTask<WebAuthResult>::Promise> m_continuation;
    std::optional<QString> m_currentState;
    LogSecrets::Held m_heldState; // no log line shows m_currentState
    std::unique_ptr<WebAuthSession> m_webSession;
};
