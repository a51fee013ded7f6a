#pragma once

#include "core/Json.h"
#include "network/GoogleSignInError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// The client's side of Google sign-in through the backend: the start request, the PKCE challenge
// and the reading of the callback URL.
namespace GoogleSignInRules {

// The body of auth/google/start.
struct StartRequest {
    QString platform;
    QString intent;   // "login" or "bind"
    QString returnTo; // the sign-in callback scheme
    QString challenge;

    // {"platform", "intent", "returnTo", "challenge"} as one JSON object.
    [[nodiscard]] QByteArray encode() const;
    friend bool operator==(const StartRequest &, const StartRequest &) = default;
};

// One finished web authorisation.
struct Authorization {
    QString ticket;
    QString verifier;
    friend bool operator==(const Authorization &, const Authorization &) = default;
};

// The PKCE S256 challenge (RFC 7636) of a verifier: SHA-256 of its UTF-8 bytes, base64url
// without padding (43 characters).
[[nodiscard]] QString challenge(const QString &verifier);

// What a callback URL says: a ticket, or a failure of kind cancelled or failed.
struct CallbackResult {
    std::optional<QString> ticket;
    GoogleSignInError::Kind failure = GoogleSignInError::Kind::failed; // when there is no ticket
    friend bool operator==(const CallbackResult &, const CallbackResult &) = default;
};

// Whether a link is a Google callback at all (host "auth", path "/google"): another link of the
// scheme (a deep link, another provider's callback) leaves a Google sign-in waiting.
[[nodiscard]] bool isCallbackLink(const QUrl &url);

// Whether a link can be the callback a Google authorisation for `intent` waits for: a Google
// callback whose "intent" (when it has one) is `intent` and that reports an error or brings a
// well-formed ticket. The wait leaves any other link alone (another page's, an earlier sign-in's)
// and goes on.
[[nodiscard]] bool isCallbackFor(const QUrl &url, const QString &intent);

// Reads the callback URL of a Google web authorisation expected for `intent` ("bind" or "login").
// Host "auth" and path "/google" are required; query items count by name, the first of a name
// winning, an item without value being empty. An "intent" item must equal `intent`. A non-empty
// "error" is a failure: cancelled for "cancelled", failed for anything else. Otherwise "ticket"
// must be exactly 43 characters of ASCII letters, digits, "-" and "_". Everything else fails.
[[nodiscard]] CallbackResult parseCallback(const QUrl &url, const QString &intent);

// Whether the internet answers at all, before sending the user to a sign-in page: one GET to the
// connectivity-check endpoint (configuration; it answers an empty 204), without cookies, past
// every cache and without following redirects, stopped at `timeout`. True when any HTTP response
// arrives, whatever its status; false on any failure. Without `session` it uses a fresh session of
// its own, thrown away afterwards. Never throws. Call on the GUI thread.
[[nodiscard]] QCoro::Task<bool> probeReachability(std::chrono::milliseconds timeout = std::chrono::seconds(2),
                                                  QNetworkAccessManager *session = nullptr);
// The same against a given endpoint.
[[nodiscard]] QCoro::Task<bool> probeReachability(QUrl endpoint, std::chrono::milliseconds timeout,
                                                  QNetworkAccessManager *session = nullptr);

} // namespace GoogleSignInRules
