#pragma once

#include "account/AppleIdentityTokenProviding.h"
#include "account/GoogleWebAuthPresenting.h"
#include "account/AccountDataServices.h"
#include "account/AppleSignInProviding.h"
#include "account/AuthManaging.h"
#include "account/AuthState.h"
#include "account/BindOutcome.h"
#include "account/CodeSignInProviding.h"
#include "account/SessionTokenStore.h"
#include "account/StoredToken.h"
#include "core/LogSecrets.h"
#include "network/GoogleSignInRules.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/webauth/WebAuthSession.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class BackendClient;

// The one object that knows whether the user is signed in. It publishes the signed-in state and
// the account's e-mail, phone and sign-in method for every view, restores the session from the
// keychain at launch, follows the networking core when it rotates or drops the stored session,
// runs the code sign-in and binding flows, and signs the user out with everything that belongs to
// the account. The application holds the only instance for the whole run.
//
// Sign-in and binding operations never throw to the views: they report a failure in
// lastErrorMessage, keep isSigningIn true exactly while they run, and return whether they
// succeeded. Everything runs on the GUI thread.
class AuthManager final : public AuthManaging {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY stateChanged)
    Q_PROPERTY(QString email READ emailText NOTIFY emailChanged)
    Q_PROPERTY(QString phone READ phoneText NOTIFY phoneChanged)
    Q_PROPERTY(QString loginMethod READ loginMethodText NOTIFY loginMethodChanged)
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY isSigningInChanged)
    Q_PROPERTY(bool isSigningInWithGoogle READ isSigningInWithGoogle NOTIFY isSigningInWithGoogleChanged)
    Q_PROPERTY(QString lastErrorMessage READ lastErrorMessageText NOTIFY lastErrorMessageChanged)
    Q_PROPERTY(int sendRetryAfter READ sendRetryAfter NOTIFY sendRetryAfterChanged)

public:
    // Builds a backend client with the given session-token provider. The application's builds
    // it on the service's base URL and the shared network manager.
    using BackendClientFactory = std::function<std::shared_ptr<BackendClient>(std::function<QString()>)>;
    [[nodiscard]] static std::shared_ptr<BackendClient> makeServiceClient(std::function<QString()> tokenProvider);

    // The collaborators. Every member left empty gets the application's own: the service client
    // factory, and e-mail and phone channels each around a client of their own whose session
    // comes from storedSessionToken() (the request and verify calls send no bearer anyway); the
    // callback scheme authCallbackScheme(); the desktop's web sign-in sessions; the Apple web
    // sign-in on appleSignInStartURL() and the Google page presenter over those sessions; this
    // desktop's Apple ID authorisation (none: binding fails at once); and the 2-second
    // reachability probe of the connectivity-check endpoint.
    struct Providers {
        std::shared_ptr<EmailSignInProviding> email;
        std::shared_ptr<PhoneSignInProviding> phone;
        BackendClientFactory makeClient;
        QString callbackScheme;
        WebAuthSessionFactory webAuthSessions;
        std::shared_ptr<AppleSignInProviding> apple;
        std::shared_ptr<GoogleWebAuthPresenting> googlePresenter;
        std::shared_ptr<AppleIdentityTokenProviding> appleIdentityToken;
        std::function<QCoro::Task<bool>()> probeGoogle;
    };

    // Registers the observer of the networking core's session changes. `accountData` must be
    // complete and outlive the manager.
    AuthManager(SessionTokenStore tokenStore, Providers providers, AccountDataServices accountData,
        QObject *parent = nullptr);
    ~AuthManager() override;

    // Published state.
    [[nodiscard]] AuthState state() const override { return m_state; }
    [[nodiscard]] const std::optional<QString> &email() const { return m_email; }
    [[nodiscard]] const std::optional<QString> &phone() const { return m_phone; }
    [[nodiscard]] std::optional<LoginMethod> loginMethod() const { return m_loginMethod; }
    [[nodiscard]] bool isSigningIn() const { return m_isSigningIn; }
    [[nodiscard]] bool isSigningInWithGoogle() const { return m_isSigningInWithGoogle; }
    // The user-visible text of the last failure; the sign-in views clear it when the step changes.
    [[nodiscard]] const std::optional<QString> &lastErrorMessage() const { return m_lastErrorMessage; }
    void setLastErrorMessage(std::optional<QString> message);
    // Seconds the user must wait before asking for another code (0: no wait).
    [[nodiscard]] int sendRetryAfter() const { return m_sendRetryAfter; }

    [[nodiscard]] const SessionTokenStore &tokenStore() const { return m_tokenStore; }

    // The Google binding kept while the user decides on a merge; a new account must never reuse it.
    [[nodiscard]] const std::optional<GoogleSignInRules::Authorization> &pendingGoogleBind() const
    {
        return m_pendingGoogleBind;
    }
    void setPendingGoogleBind(std::optional<GoogleSignInRules::Authorization> authorization)
    {
        m_pendingGoogleBind = std::move(authorization);
    }

    // Session operations.

    // Launch-time restore, under the session lock: a valid stored session is published (state
    // first); no session or an expired one applies the signed-out state (an expired item stays in
    // the keychain). A keychain or decoding error is thrown and nothing is published; the
    // application then applies the signed-out state itself.
    void restoreSession() override;
    // The same reading after the stored session changed; a valid session is published with the
    // state last.
    void reloadSession() override;
    // The user's sign-out: resets the history-sync bookkeeping, deletes the stored session (a
    // failure is logged and ignored) and applies the signed-out state. Sends nothing to the backend.
    void logout() override;
    // The local signed-out state: the account's published values go, the state becomes signed out,
    // and every other area's per-account data is cleared. The keychain item is not touched.
    void applySignedOut() override;

    // The session-token provider of every backend client: the stored token while it is valid.
    // Throws SessionTokenError (missing, expired, or the keychain's failure).
    [[nodiscard]] static QString storedSessionToken();
    // The provider of clients whose requests must carry no bearer: always throws missing.
    [[nodiscard]] static QString unauthenticatedSessionToken();

    // The common end of every sign-in: saves `record` as the session (a failure is thrown and
    // nothing else happens), starts a new history-sync epoch and publishes the account, state last.
    void adoptSession(const StoredToken &record);
    // New account epoch for history sync (sign-in and sign-out).
    void resetHistorySyncLedger();

    // Sends the account's new display name; on success announces that the account record changed
    // ("VelorMacUsageDidChange") and returns true. A failure sets lastErrorMessage. Leaves
    // isSigningIn alone.
    QCoro::Task<bool> updateDisplayName(QString displayName);

    // E-mail and phone codes. The address goes to the backend as given (the views normalise it);
    // the code is sent with each numeral written as its ASCII digit, and refused here when one
    // stands for no single digit ("½", "⑩").

    // True when the backend sent a code. A rate-limited request also sets sendRetryAfter.
    QCoro::Task<bool> requestEmailCode(QString email);
    QCoro::Task<bool> requestPhoneCode(QString phone);
    // True when the user is now signed in with the new session.
    QCoro::Task<bool> verifyEmailCode(QString email, QString code);
    QCoro::Task<bool> verifyPhoneCode(QString phone, QString code);
    // Attaches the address to the signed-in account: bound, or a merge the user must confirm by
    // calling again with confirmMerge true; none on failure. Changes no published account value.
    QCoro::Task<std::optional<BindOutcome>> bindEmail(QString email, QString code, bool confirmMerge);
    QCoro::Task<std::optional<BindOutcome>> bindPhone(QString phone, QString code, bool confirmMerge);

    // Web sign-in: Google and Apple. The pages open in the user's browser; a sign-in waits for
    // the page's callback link until the user cancels it here (cancelWebSignIn) or it gives up
    // after ten minutes.

    // Signs in with Google. Does nothing while another operation runs (isSigningIn). Sets
    // isSigningInWithGoogle while it runs. True when signed in.
    QCoro::Task<bool> signInWithGoogle();
    // Attaches a Google account to the signed-in account: bound, or a merge the user confirms by
    // calling again with confirmMerge true, which reuses the same authorisation without opening
    // the page again; none on failure.
    QCoro::Task<std::optional<BindOutcome>> bindGoogle(bool confirmMerge);
    // The authorisation both run: reachability probe, PKCE verifier, start request, the page,
    // the callback. Throws only GoogleSignInError. The page stays held for a later callback until
    // the caller closes the presenter.
    QCoro::Task<GoogleSignInRules::Authorization> authorizeGoogle(bool forBind);
    // Signs in through the service's web sign-in page for Apple. True when signed in.
    QCoro::Task<bool> signInWithApple();
    // Attaches an Apple ID through the platform's Apple ID authorisation (a new one for every
    // call, the confirming one too). None on failure.
    QCoro::Task<std::optional<BindOutcome>> bindApple(bool confirmMerge);
    // A fresh identity token from the platform's Apple ID authorisation; throws only AuthError.
    QCoro::Task<QString> requestAppleIdentityToken();
    // The user gave up on the web page: whichever web sign-in waits ends as cancelled, without a
    // message.
    Q_INVOKABLE void cancelWebSignIn();

    // The PKCE verifier: 32 bytes of the system's secure random source in base64url without
    // padding (43 characters).
    [[nodiscard]] static QString makeGoogleVerifier();

    // stateChanged() is emitted only when the state changes by its equality: a rotated token of
    // the same account is stored in state() without a signal.
Q_SIGNALS:
    void emailChanged();
    void phoneChanged();
    void loginMethodChanged();
    void isSigningInChanged();
    void isSigningInWithGoogleChanged();
    void lastErrorMessageChanged();
    void sendRetryAfterChanged();

private:
    enum class PublishOrder { stateFirst, stateLast };
    void readStoredSession(PublishOrder order);
    void credentialsChanged();
    void clearPerAccountData();

    QCoro::Task<bool> requestCode(
        std::shared_ptr<CodeSignInProviding> provider, QString address, LoginMethod channel);
    QCoro::Task<bool> verifyCode(
        std::shared_ptr<CodeSignInProviding> provider, QString address, QString code, LoginMethod channel);
    QCoro::Task<std::optional<BindOutcome>> bindCode(std::shared_ptr<CodeSignInProviding> provider,
        QString address, QString code, bool confirmMerge, LoginMethod channel);
    // The held Google page's next callback, after the service refused the last one's ticket: an
    // authorisation with the same verifier. Throws only GoogleSignInError: cancelled when the user
    // cancelled since `cancels` (or the link says so), failed when the page's time ran out.
    QCoro::Task<GoogleSignInRules::Authorization> nextGoogleAuthorization(bool forBind, QString verifier,
                                                                          quint64 cancels);
    // Every sign-in, code request, verification and binding starts with this.
    void beginOperation();
    // The code in ASCII digits; none, with the message shown and the operation ended, when it
    // holds anything but decimal digits.
    [[nodiscard]] std::optional<QString> acceptedCode(const QString &code);
    // Ends an operation with the failure's text (none for a cancellation).
    void endOperation(const std::exception_ptr &failure);

    void setState(AuthState state);
    void setEmail(std::optional<QString> email);
    void setPhone(std::optional<QString> phone);
    void setLoginMethod(std::optional<LoginMethod> method);
    void setIsSigningIn(bool value);
    void setIsSigningInWithGoogle(bool value);
    void setSendRetryAfter(int seconds);

    [[nodiscard]] QString emailText() const { return m_email.value_or(QString()); }
    [[nodiscard]] QString phoneText() const { return m_phone.value_or(QString()); }
    [[nodiscard]] QString loginMethodText() const { return m_loginMethod ? rawValue(*m_loginMethod) : QString(); }
    [[nodiscard]] QString lastErrorMessageText() const { return m_lastErrorMessage.value_or(QString()); }

    SessionTokenStore m_tokenStore;
    Providers m_providers;
    AccountDataServices m_accountData;

    AuthState m_state = AuthState::loggedOut();
    // The values no log line may show while they are held: the session token of m_state, and the
    // ticket and verifier of a Google authorisation until its exchange or bind is over.
    LogSecrets::Held m_heldToken;
    LogSecrets::Held m_heldGoogleVerifier;
    LogSecrets::Held m_heldGoogleTicket;
    std::optional<QString> m_email;
    std::optional<QString> m_phone;
    std::optional<LoginMethod> m_loginMethod;
    bool m_isSigningIn = false;
    bool m_isSigningInWithGoogle = false;
    std::optional<QString> m_lastErrorMessage;
    int m_sendRetryAfter = 0;
    std::optional<GoogleSignInRules::Authorization> m_pendingGoogleBind;
    // Counts cancelWebSignIn() calls: a Google authorisation that has not reached its page yet
    // notices the user's cancel through it.
    quint64 m_webSignInCancels = 0;

    NotificationObservation m_sessionRenewalObserver;
};
