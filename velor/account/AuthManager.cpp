#include "account/AuthManager.h"

#include "account/AppleSignInProvider.h"
#include "account/AuthError.h"
#include "account/EmailSignInProvider.h"
#include "account/GoogleWebAuthPresenter.h"
#include "account/PhoneSignInProvider.h"
#include "account/SessionTokenError.h"
#include "account/VerificationCode.h"
#include "app/AppConfiguration.h"
#include "app/L10n.h"
#include "backend/BackendClient.h"
#include "backend/BackendError.h"
#include "core/Log.h"
#include "core/VelorError.h"
#include "network/GoogleSignInError.h"
#include "network/SessionKeychain.h"
#include "network/SharedURLSession.h"
#include "window/StatsStoring.h"

#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <limits>

namespace {

// The dictation learning loop keeps its outbox of outcome reports per account; it starts a new
// account generation when told so with the standard preferences domain as the object.
const QString kDictateLearningOutboxKey = QStringLiteral("velor.dictate.learning.outbox");
const QString kDictateLearningAccountReset = QStringLiteral("velor.dictate.learning.accountReset");
// After it the account and usage views reload the account record.
const QString &kUsageDidChange = kVelorMacUsageDidChange;

const char *channelName(LoginMethod channel)
{
    return channel == LoginMethod::phone ? "phone" : "email";
}

// Runs one clearing step of another area; a failing area never keeps the others from clearing
// the signed-out account's data.
template<typename Step> void clearingStep(const char *name, Step step)
{
    try {
        step();
    } catch (const std::exception &error) {
        qCWarning(lcAuth).noquote() << "MAC-AUTH sign-out step failed step=" + QString::fromLatin1(name)
                                    << logDescription(error);
    }
}

// The wait a rate-limited code request was told to keep, in seconds; none for other failures.
// The views count it down, so it is kept within the range of a countdown.
std::optional<int> retryAfterOf(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError &error) {
        if (error.kind() != BackendError::Kind::rateLimited)
            return std::nullopt;
        return int(std::clamp<qint64>(error.number(), 0, std::numeric_limits<int>::max()));
    } catch (...) {
        return std::nullopt;
    }
}

// The text a failure shows; none for a cancellation.
std::optional<QString> messageOf(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError &) {
        return std::nullopt;
    } catch (const AuthError &error) {
        if (error.kind() == AuthError::Kind::cancelled)
            return std::nullopt;
        return error.message();
    } catch (const GoogleSignInError &error) {
        if (error.kind() == GoogleSignInError::Kind::cancelled)
            return std::nullopt;
        return error.message();
    } catch (const VelorError &error) {
        return error.message();
    } catch (...) {
        return L10n::format(QStringLiteral("登录失败，请稍后重试"));
    }
}

// The text of a failed Google binding: network, connectivity and unauthorised errors of the
// backend and the session's own errors keep their texts; everything else is the Google text.
std::optional<QString> googleBindMessageOf(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const GoogleSignInError &error) {
        if (error.kind() == GoogleSignInError::Kind::cancelled)
            return std::nullopt;
        return error.message();
    } catch (const BackendError &error) {
        switch (error.kind()) {
        case BackendError::Kind::network:
        case BackendError::Kind::connectivity:
        case BackendError::Kind::unauthorized:
            return error.message();
        default:
            break;
        }
    } catch (const SessionTokenError &error) {
        return error.message();
    } catch (...) {
    }
    return GoogleSignInError(GoogleSignInError::Kind::failed).message();
}

GoogleSignInError googleFailure(GoogleSignInError::Kind kind)
{
    return GoogleSignInError(kind);
}

QString googleIntent(bool forBind)
{
    return forBind ? QStringLiteral("bind") : QStringLiteral("login");
}

// The authorisation a callback link brings: its ticket with the verifier behind the challenge the
// start sent. A link that reports an error (or brings no usable ticket) fails the authorisation.
GoogleSignInRules::Authorization authorizationOf(const QUrl &callback, const QString &intent, const QString &verifier)
{
    const GoogleSignInRules::CallbackResult result = GoogleSignInRules::parseCallback(callback, intent);
    if (!result.ticket) {
        qCInfo(lcAuth).noquote() << "MAC-AUTH google callback=refused";
        throw googleFailure(result.failure == GoogleSignInError::Kind::cancelled ? GoogleSignInError::Kind::cancelled
                                                                                 : GoogleSignInError::Kind::failed);
    }
    return GoogleSignInRules::Authorization{*result.ticket, verifier};
}

// Whether the service refused the ticket (an answer of the 4xx range): a ticket another page's link
// brought is refused so, and the page's own callback may still come. A transport failure, a
// time-out, a server error (5xx) or an answer that does not read says nothing of the ticket.
bool serviceRefusedTheTicket(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError &error) {
        switch (error.kind()) {
        case BackendError::Kind::badRequest:
        case BackendError::Kind::unauthorized:
        case BackendError::Kind::quotaExceeded:
            return true;
        case BackendError::Kind::other:
            return error.number() >= 400 && error.number() < 500;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

// Whether a failed binding may be the service refusing a ticket that was not this page's. An
// expired session (the binding's own text) ends it, as does everything the service did not refuse.
bool mayBeForeignTicket(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BackendError &error) {
        if (error.kind() == BackendError::Kind::unauthorized)
            return false;
    } catch (...) {
    }
    return serviceRefusedTheTicket(failure);
}

} // namespace

AuthManager::AuthManager(
    SessionTokenStore tokenStore, Providers providers, AccountDataServices accountData, QObject *parent)
    : AuthManaging(parent)
    , m_tokenStore(std::move(tokenStore))
    , m_providers(std::move(providers))
    , m_accountData(accountData)
{
    Q_ASSERT(m_accountData.isComplete());
    if (!m_providers.makeClient)
        m_providers.makeClient = &AuthManager::makeServiceClient;
    if (!m_providers.email)
        m_providers.email = std::make_shared<EmailSignInProvider>(m_providers.makeClient(&storedSessionToken));
    if (!m_providers.phone)
        m_providers.phone = std::make_shared<PhoneSignInProvider>(m_providers.makeClient(&storedSessionToken));
    if (m_providers.callbackScheme.isEmpty())
        m_providers.callbackScheme = authCallbackScheme();
    if (!m_providers.webAuthSessions)
        m_providers.webAuthSessions = &WebAuthSession::createDefault;
    if (!m_providers.apple) {
        m_providers.apple = std::make_shared<AppleSignInProvider>(
            [] { return appleSignInStartURL(); }, m_providers.callbackScheme, m_providers.webAuthSessions);
    }
    if (!m_providers.googlePresenter)
        m_providers.googlePresenter = std::make_shared<GoogleWebAuthPresenter>(m_providers.webAuthSessions);
    if (!m_providers.appleIdentityToken)
        m_providers.appleIdentityToken = std::make_shared<UnsupportedAppleIdentityToken>();
    if (!m_providers.probeGoogle)
        m_providers.probeGoogle = [] { return GoogleSignInRules::probeReachability(std::chrono::seconds(2)); };
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The networking core posts from its own threads; the centre delivers on the GUI thread, and
    // the reload runs later on the GUI thread, never inside the poster's call.
    m_sessionRenewalObserver = NotificationObservation(
        center, center.addObserver(SessionKeychain::credentialsChangedNotification, this, [this](const Notification &) {
            QMetaObject::invokeMethod(
                this, [this] { credentialsChanged(); }, Qt::QueuedConnection);
        }));
}

AuthManager::~AuthManager()
{
    // A sign-in waiting for its page ends now, while the manager is still whole.
    cancelWebSignIn();
}

std::shared_ptr<BackendClient> AuthManager::makeServiceClient(std::function<QString()> tokenProvider)
{
    return std::make_shared<BackendClient>(
        &BackendClient::defaultBaseURL, std::move(tokenProvider), SharedURLSession::shared());
}

void AuthManager::setLastErrorMessage(std::optional<QString> message)
{
    if (m_lastErrorMessage == message)
        return;
    m_lastErrorMessage = std::move(message);
    Q_EMIT lastErrorMessageChanged();
}

// Session --------------------------------------------------------------------------------------

void AuthManager::restoreSession()
{
    readStoredSession(PublishOrder::stateFirst);
}

void AuthManager::reloadSession()
{
    readStoredSession(PublishOrder::stateLast);
}

void AuthManager::readStoredSession(PublishOrder order)
{
    // Publishing and the signed-out clearing happen inside the lock too, so a rotation or a 401
    // clear on a networking thread waits until the views agree with the keychain.
    SessionKeychain::withLock([&] {
        const std::optional<StoredToken> record = SessionKeychain::lockedRead(m_tokenStore);
        if (!record || !record->isValid(Clock::shared().nowSecondsSince1970())) {
            qCInfo(lcAuth).noquote() << QStringLiteral("MAC-AUTH session=%1").arg(record ? "expired" : "none");
            applySignedOut();
            return;
        }
        if (order == PublishOrder::stateFirst)
            setState(AuthState::loggedIn(record->token));
        setEmail(record->email);
        setPhone(record->phone);
        setLoginMethod(record->loginMethod);
        if (order == PublishOrder::stateLast)
            setState(AuthState::loggedIn(record->token));
    });
}

void AuthManager::credentialsChanged()
{
    if (!m_state.isLoggedIn())
        return;
    try {
        reloadSession();
    } catch (const std::exception &error) {
        qCWarning(lcAuth).noquote() << "MAC-AUTH reload failed" << logDescription(error);
    }
}

void AuthManager::logout()
{
    resetHistorySyncLedger();
    try {
        SessionKeychain::lockedDelete(m_tokenStore);
    } catch (const SessionTokenError &error) {
        // Signed out here all the same; a surviving item is restored at the next launch.
        qCWarning(lcAuth).noquote() << "MAC-AUTH logout delete failed status=" + QString::number(error.status());
    }
    applySignedOut();
    qCInfo(lcAuth).noquote() << "MAC-AUTH logout";
}

void AuthManager::applySignedOut()
{
    clearingStep("clipboardCloud", [this] { m_accountData.clipboardCloud->reset(); });
    setEmail(std::nullopt);
    setPhone(std::nullopt);
    setLoginMethod(std::nullopt);
    // A Google ticket or an error text of the previous account must never reach the next one.
    m_pendingGoogleBind.reset();
    setLastErrorMessage(std::nullopt);
    setState(AuthState::loggedOut());
    clearPerAccountData();
}

void AuthManager::clearPerAccountData()
{
    Preferences &standard = Preferences::standard();
    clearingStep("dictateLearning", [&] {
        standard.remove(kDictateLearningOutboxKey);
        NotificationCenter::defaultCenter().post(kDictateLearningAccountReset, &standard);
    });
    clearingStep("stats", [this] { m_accountData.stats->reset(); });
    clearingStep("souls", [this] { m_accountData.souls->resetSoulsSignedOut(); });
    clearingStep("storedSouls", [&] {
        // The stored persona keys may still sit under their legacy names until the migration ran.
        m_accountData.context->runLegacyDefaultsMigration();
        m_accountData.souls->clearStoredSouls(standard);
    });
    clearingStep("skills", [this] { m_accountData.personalData->resetSkills(); });
    clearingStep("invites", [this] { m_accountData.invites->clearInvites(); });
    clearingStep("context", [this] { m_accountData.context->clearLocalData(); });
    clearingStep("memories", [this] { m_accountData.personalData->clearMemories(); });
    clearingStep("announcements", [this] { m_accountData.announcements->clearAnnouncements(); });
}

QString AuthManager::storedSessionToken()
{
    return BackendClient::storedSessionToken();
}

QString AuthManager::unauthenticatedSessionToken()
{
    throw SessionTokenError::missing();
}

void AuthManager::adoptSession(const StoredToken &record)
{
    SessionKeychain::lockedSave(record, m_tokenStore);
    resetHistorySyncLedger();
    switch (record.loginMethod.value_or(LoginMethod::apple)) {
    case LoginMethod::apple:
    case LoginMethod::email:
        setEmail(record.email); // the phone stays as it was
        break;
    case LoginMethod::phone:
        setEmail(std::nullopt);
        setPhone(record.phone);
        break;
    case LoginMethod::google:
        setEmail(record.email);
        setPhone(std::nullopt);
        break;
    }
    setLoginMethod(record.loginMethod);
    setState(AuthState::loggedIn(record.token));
    qCInfo(lcAuth).noquote() << "MAC-AUTH signed in method="
            + (record.loginMethod ? rawValue(*record.loginMethod) : QString());
}

void AuthManager::resetHistorySyncLedger()
{
    const double nowMs = Clock::shared().nowSecondsSince1970() * 1000.0;
    clearingStep("historyLedger", [&] { m_accountData.history->resetSyncLedger(nowMs); });
    clearingStep("historyGeneration", [this] { m_accountData.history->incrementSyncGeneration(); });
}

QCoro::Task<bool> AuthManager::updateDisplayName(QString displayName)
{
    const QPointer<AuthManager> self(this);
    setLastErrorMessage(std::nullopt);
    const std::shared_ptr<BackendClient> client = m_providers.makeClient(&storedSessionToken);
    std::exception_ptr failure;
    try {
        (void)co_await client->updateDisplayName(std::move(displayName));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        setLastErrorMessage(messageOf(failure));
        co_return false;
    }
    NotificationCenter::defaultCenter().post(kUsageDidChange);
    co_return true;
}

// E-mail and phone codes -----------------------------------------------------------------------

QCoro::Task<bool> AuthManager::requestEmailCode(QString email)
{
    return requestCode(m_providers.email, std::move(email), LoginMethod::email);
}

QCoro::Task<bool> AuthManager::requestPhoneCode(QString phone)
{
    return requestCode(m_providers.phone, std::move(phone), LoginMethod::phone);
}

QCoro::Task<bool> AuthManager::verifyEmailCode(QString email, QString code)
{
    return verifyCode(m_providers.email, std::move(email), std::move(code), LoginMethod::email);
}

QCoro::Task<bool> AuthManager::verifyPhoneCode(QString phone, QString code)
{
    return verifyCode(m_providers.phone, std::move(phone), std::move(code), LoginMethod::phone);
}

QCoro::Task<std::optional<BindOutcome>> AuthManager::bindEmail(QString email, QString code, bool confirmMerge)
{
    return bindCode(m_providers.email, std::move(email), std::move(code), confirmMerge, LoginMethod::email);
}

QCoro::Task<std::optional<BindOutcome>> AuthManager::bindPhone(QString phone, QString code, bool confirmMerge)
{
    return bindCode(m_providers.phone, std::move(phone), std::move(code), confirmMerge, LoginMethod::phone);
}

QCoro::Task<bool> AuthManager::requestCode(
    std::shared_ptr<CodeSignInProviding> provider, QString address, LoginMethod channel)
{
    const QPointer<AuthManager> self(this);
    beginOperation();
    setSendRetryAfter(0);
    std::exception_ptr failure;
    try {
        co_await provider->requestCode(address);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        if (const std::optional<int> wait = retryAfterOf(failure))
            setSendRetryAfter(*wait);
        qCInfo(lcAuth).noquote() << QStringLiteral("MAC-AUTH code request channel=%1 failed").arg(channelName(channel));
        endOperation(failure);
        co_return false;
    }
    endOperation(nullptr);
    co_return true;
}

std::optional<QString> AuthManager::acceptedCode(const QString &code)
{
    std::optional<QString> ascii = VerificationCode::asciiCode(code);
    if (!ascii) {
        setLastErrorMessage(L10n::format(QStringLiteral("请输入 6 位数字验证码")));
        setIsSigningIn(false);
    }
    return ascii;
}

QCoro::Task<bool> AuthManager::verifyCode(
    std::shared_ptr<CodeSignInProviding> provider, QString address, QString code, LoginMethod channel)
{
    const QPointer<AuthManager> self(this);
    beginOperation();
    const std::optional<QString> asciiCode = acceptedCode(code);
    if (!asciiCode)
        co_return false;
    std::optional<SessionTokenResponse> answer;
    std::exception_ptr failure;
    try {
        answer = co_await provider->verify(address, *asciiCode);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        qCInfo(lcAuth).noquote() << QStringLiteral("MAC-AUTH verify channel=%1 failed").arg(channelName(channel));
        endOperation(failure);
        co_return false;
    }

    StoredToken record { answer->sessionToken, answer->expiresAt };
    record.requestedEmailScope = true;
    record.loginMethod = channel;
    // The address the user typed and proved with the code stands in for one the answer leaves
    // out, in the keychain too, so it is still known after a restart.
    if (channel == LoginMethod::email)
        record.email = answer->email ? *answer->email : address;
    else
        record.phone = answer->phone ? *answer->phone : address;
    try {
        adoptSession(record);
    } catch (...) {
        endOperation(std::current_exception());
        co_return false;
    }
    endOperation(nullptr);
    co_return true;
}

QCoro::Task<std::optional<BindOutcome>> AuthManager::bindCode(std::shared_ptr<CodeSignInProviding> provider,
    QString address, QString code, bool confirmMerge, LoginMethod channel)
{
    const QPointer<AuthManager> self(this);
    beginOperation();
    const std::optional<QString> asciiCode = acceptedCode(code);
    if (!asciiCode)
        co_return std::nullopt;
    std::optional<BindOutcome> outcome;
    std::exception_ptr failure;
    try {
        outcome = co_await provider->bind(address, *asciiCode, confirmMerge);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    if (failure) {
        qCInfo(lcAuth).noquote() << QStringLiteral("MAC-AUTH bind channel=%1 failed").arg(channelName(channel));
        endOperation(failure);
        co_return std::nullopt;
    }
    endOperation(nullptr);
    co_return outcome;
}

// Web sign-in ----------------------------------------------------------------------------------

QString AuthManager::makeGoogleVerifier()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / int(sizeof(quint32)));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QCoro::Task<GoogleSignInRules::Authorization> AuthManager::authorizeGoogle(bool forBind)
{
    const QPointer<AuthManager> self(this);
    const quint64 cancels = m_webSignInCancels;
    const auto stillWanted = [&] {
        if (!self)
            throw googleFailure(GoogleSignInError::Kind::failed);
        if (m_webSignInCancels != cancels)
            throw googleFailure(GoogleSignInError::Kind::cancelled);
    };
    const std::shared_ptr<BackendClient> client =
        m_providers.makeClient(forBind ? &storedSessionToken : &unauthenticatedSessionToken);
    const QString scheme = m_providers.callbackScheme;
    const std::shared_ptr<GoogleWebAuthPresenting> presenter = m_providers.googlePresenter;

    const bool reachable = co_await m_providers.probeGoogle();
    stillWanted();
    if (!reachable) {
        qCInfo(lcAuth).noquote() << "MAC-AUTH google probe=unreachable";
        throw googleFailure(GoogleSignInError::Kind::unreachable);
    }

    const QString verifier = makeGoogleVerifier();
    m_heldGoogleVerifier = LogSecrets::Held(verifier);
    m_heldGoogleTicket = {};
    const QString intent = googleIntent(forBind);
    const GoogleSignInRules::StartRequest start{
        // The value the backend expects from this client.
        QStringLiteral("mac"), intent, scheme, GoogleSignInRules::challenge(verifier)};
    QUrl page;
    std::exception_ptr startFailure;
    try {
        page = co_await client->startGoogleSignIn(start, forBind);
    } catch (...) {
        startFailure = std::current_exception();
    }
    stillWanted();
    if (startFailure) {
        try {
            std::rethrow_exception(startFailure);
        } catch (const GoogleSignInError &) {
            throw;
        } catch (...) {
            qCInfo(lcAuth).noquote() << "MAC-AUTH google start=failed";
            throw googleFailure(GoogleSignInError::Kind::failed);
        }
    }

    QUrl callback;
    try {
        callback = co_await presenter->present(page, scheme, intent);
    } catch (const GoogleSignInError &error) {
        throw googleFailure(error.kind() == GoogleSignInError::Kind::cancelled ? GoogleSignInError::Kind::cancelled
                                                                               : GoogleSignInError::Kind::failed);
    } catch (...) {
        throw googleFailure(GoogleSignInError::Kind::failed);
    }
    const GoogleSignInRules::Authorization authorization = authorizationOf(callback, intent, verifier);
    m_heldGoogleTicket = LogSecrets::Held(authorization.ticket);
    co_return authorization;
}

QCoro::Task<GoogleSignInRules::Authorization> AuthManager::nextGoogleAuthorization(bool forBind, QString verifier,
                                                                                   quint64 cancels)
{
    const QPointer<AuthManager> self(this);
    const std::shared_ptr<GoogleWebAuthPresenting> presenter = m_providers.googlePresenter;
    if (m_webSignInCancels != cancels)
        throw googleFailure(GoogleSignInError::Kind::cancelled);
    std::optional<QUrl> callback;
    try {
        callback = co_await presenter->nextCallback();
    } catch (...) {
    }
    if (!self)
        throw googleFailure(GoogleSignInError::Kind::failed);
    if (m_webSignInCancels != cancels)
        throw googleFailure(GoogleSignInError::Kind::cancelled);
    // The page's time ran out after a callback that did not sign in: that is no cancel of the
    // user's, and the sign-in did not finish.
    if (!callback) {
        qCInfo(lcAuth).noquote() << "MAC-AUTH google wait=over";
        throw googleFailure(GoogleSignInError::Kind::failed);
    }
    const GoogleSignInRules::Authorization authorization = authorizationOf(*callback, googleIntent(forBind), verifier);
    m_heldGoogleTicket = LogSecrets::Held(authorization.ticket);
    co_return authorization;
}

QCoro::Task<bool> AuthManager::signInWithGoogle()
{
    if (m_isSigningIn)
        co_return false;
    const QPointer<AuthManager> self(this);
    const quint64 cancels = m_webSignInCancels;
    const std::shared_ptr<GoogleWebAuthPresenting> presenter = m_providers.googlePresenter;
    const auto closePage = qScopeGuard([presenter] { presenter->close(); });
    beginOperation();
    setIsSigningInWithGoogle(true);
    std::exception_ptr failure;
    try {
        GoogleSignInRules::Authorization authorization = co_await authorizeGoogle(false);
        // Neither the start request nor its answer has a place for a state of this sign-in's own:
        // the ticket ties a callback to it, through the challenge the start sent. A ticket the
        // service refuses for this verifier came from another page, and the page's own callback
        // may still come: the wait goes on. Any other failure of the exchange ends the sign-in.
        std::optional<SessionTokenResponse> answer;
        while (!answer) {
            std::exception_ptr exchangeFailure;
            try {
                answer = co_await m_providers.makeClient(&unauthenticatedSessionToken)
                             ->exchangeGoogleTicket(authorization.ticket, authorization.verifier);
            } catch (...) {
                exchangeFailure = std::current_exception();
            }
            if (!self)
                co_return false;
            if (answer)
                break;
            if (!serviceRefusedTheTicket(exchangeFailure)) {
                qCInfo(lcAuth).noquote() << "MAC-AUTH google exchange=failed error=" + logDescription(exchangeFailure);
                throw googleFailure(GoogleSignInError::Kind::failed);
            }
            qCInfo(lcAuth).noquote() << "MAC-AUTH google exchange=refused error=" + logDescription(exchangeFailure)
                                            + " waiting=on";
            authorization = co_await nextGoogleAuthorization(false, authorization.verifier, cancels);
        }
        StoredToken record{answer->sessionToken, answer->expiresAt, answer->email, std::nullopt, true,
                              LoginMethod::google};
        try {
            adoptSession(record);
        } catch (...) {
            qCWarning(lcAuth).noquote() << "MAC-AUTH google save=failed";
            throw googleFailure(GoogleSignInError::Kind::failed);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    m_heldGoogleVerifier = {};
    m_heldGoogleTicket = {};
    setIsSigningInWithGoogle(false);
    endOperation(failure);
    co_return !failure;
}

QCoro::Task<std::optional<BindOutcome>> AuthManager::bindGoogle(bool confirmMerge)
{
    const QPointer<AuthManager> self(this);
    const quint64 cancels = m_webSignInCancels;
    const std::shared_ptr<GoogleWebAuthPresenting> presenter = m_providers.googlePresenter;
    const auto closePage = qScopeGuard([presenter] { presenter->close(); });
    beginOperation();
    std::optional<GoogleSignInRules::Authorization> authorization;
    std::optional<BindOutcome> outcome;
    std::exception_ptr failure;
    try {
        const bool fromPage = !(confirmMerge && m_pendingGoogleBind);
        if (fromPage) {
            m_pendingGoogleBind.reset();
            authorization = co_await authorizeGoogle(true);
        } else {
            authorization = m_pendingGoogleBind;
        }
        // As for the sign-in: a ticket the service refuses may have come from another page, and
        // the wait for the page's own goes on; any other failure ends the binding.
        while (!outcome) {
            std::exception_ptr refused;
            try {
                outcome = BindOutcome::from(
                    co_await m_providers.makeClient(&storedSessionToken)
                        ->bindGoogle(authorization->ticket, authorization->verifier, confirmMerge));
            } catch (...) {
                refused = std::current_exception();
            }
            if (!self)
                co_return std::nullopt;
            if (!refused)
                break;
            if (!fromPage || !mayBeForeignTicket(refused))
                std::rethrow_exception(refused);
            qCInfo(lcAuth).noquote() << "MAC-AUTH bind channel=google refused waiting=on";
            authorization = co_await nextGoogleAuthorization(true, authorization->verifier, cancels);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    if (failure) {
        qCInfo(lcAuth).noquote() << "MAC-AUTH bind channel=google failed";
        m_pendingGoogleBind.reset();
        setLastErrorMessage(googleBindMessageOf(failure));
        setIsSigningIn(false);
        co_return std::nullopt;
    }
    // A merge the user still has to confirm keeps the authorisation, so the confirmation sends the
    // same ticket and verifier.
    if (outcome->isBound())
        m_pendingGoogleBind.reset();
    else
        m_pendingGoogleBind = authorization;
    if (!m_pendingGoogleBind) {
        m_heldGoogleVerifier = {};
        m_heldGoogleTicket = {};
    }
    setIsSigningIn(false);
    co_return outcome;
}

QCoro::Task<bool> AuthManager::signInWithApple()
{
    const QPointer<AuthManager> self(this);
    beginOperation();
    const std::shared_ptr<AppleSignInProviding> provider = m_providers.apple;
    std::exception_ptr failure;
    try {
        const WebAuthResult result = co_await provider->signIn();
        if (!self)
            co_return false;
        adoptSession(StoredToken{result.sessionToken, result.expiresAt, result.email, std::nullopt, true,
                                    LoginMethod::apple});
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure)
        qCInfo(lcAuth).noquote() << "MAC-AUTH apple sign-in=notFinished";
    endOperation(failure);
    co_return !failure;
}

QCoro::Task<QString> AuthManager::requestAppleIdentityToken()
{
    // Each request is its own call of the platform's authorisation, which resumes it once.
    const std::shared_ptr<AppleIdentityTokenProviding> provider = m_providers.appleIdentityToken;
    co_return co_await provider->requestIdentityToken();
}

QCoro::Task<std::optional<BindOutcome>> AuthManager::bindApple(bool confirmMerge)
{
    const QPointer<AuthManager> self(this);
    beginOperation();
    std::optional<BindOutcome> outcome;
    std::exception_ptr failure;
    try {
        const QString identityToken = co_await requestAppleIdentityToken();
        outcome = BindOutcome::from(
            co_await m_providers.makeClient(&storedSessionToken)->bindApple(identityToken, confirmMerge));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    if (failure)
        qCInfo(lcAuth).noquote() << "MAC-AUTH bind channel=apple failed";
    endOperation(failure);
    co_return failure ? std::nullopt : outcome;
}

void AuthManager::cancelWebSignIn()
{
    ++m_webSignInCancels;
    m_providers.googlePresenter->cancel();
    m_providers.apple->cancel();
}

void AuthManager::beginOperation()
{
    setIsSigningIn(true);
    setLastErrorMessage(std::nullopt);
}

void AuthManager::endOperation(const std::exception_ptr &failure)
{
    if (failure)
        setLastErrorMessage(messageOf(failure));
    setIsSigningIn(false);
}

// Publishing -----------------------------------------------------------------------------------

void AuthManager::setState(AuthState state)
{
    const bool changed = !(m_state == state);
    // A rotated token of the same account is equal, yet the new token is what the state carries.
    m_state = std::move(state);
    m_heldToken = LogSecrets::Held(m_state.sessionToken().value_or(QString()));
    if (changed)
        Q_EMIT stateChanged();
}

void AuthManager::setEmail(std::optional<QString> email)
{
    if (m_email == email)
        return;
    m_email = std::move(email);
    Q_EMIT emailChanged();
}

void AuthManager::setPhone(std::optional<QString> phone)
{
    if (m_phone == phone)
        return;
    m_phone = std::move(phone);
    Q_EMIT phoneChanged();
}

void AuthManager::setLoginMethod(std::optional<LoginMethod> method)
{
    if (m_loginMethod == method)
        return;
    m_loginMethod = method;
    Q_EMIT loginMethodChanged();
}

void AuthManager::setIsSigningIn(bool value)
{
    if (m_isSigningIn == value)
        return;
    m_isSigningIn = value;
    Q_EMIT isSigningInChanged();
}

void AuthManager::setIsSigningInWithGoogle(bool value)
{
    if (m_isSigningInWithGoogle == value)
        return;
    m_isSigningInWithGoogle = value;
    Q_EMIT isSigningInWithGoogleChanged();
}

void AuthManager::setSendRetryAfter(int seconds)
{
    if (m_sendRetryAfter == seconds)
        return;
    m_sendRetryAfter = seconds;
    Q_EMIT sendRetryAfterChanged();
}
