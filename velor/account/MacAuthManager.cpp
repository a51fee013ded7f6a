/*
 * Keeps the account's sign-in state and publishes it through signals, together with the e-mail,
 * phone, login method, signing-in flag, last error and resend wait. The keychain record is what
 * counts: a restore, a reload and a new sign-in all turn such a record into the published fields,
 * and a missing or expired one clears them along with the other areas' account data. The code
 * operations are coroutines that start with beginOperation, hold a failure as an exception pointer
 * across the await, check that the manager still exists, and only then touch its members again.
 */
#include "account/MacAuthManager.h"

#include "account/MacEmailSignInProvider.h"
#include "account/MacPhoneSignInProvider.h"
#include "account/MacSessionTokenError.h"
#include "account/MacVerificationCode.h"
#include "app/L10n.h"
#include "backend/MacBackendClient.h"
#include "backend/MacBackendError.h"
#include "core/Log.h"
#include "core/VelorError.h"
#include "network/SessionKeychain.h"
#include "network/SharedURLSession.h"

#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace {

// The dictation learning loop keeps its outbox of outcome reports per account; it starts a new
// account generation when told so with the standard preferences domain as the object.
const QString kDictateLearningOutboxKey = QStringLiteral("velor.dictate.learning.outbox");
const QString kDictateLearningAccountReset = QStringLiteral("velor.dictate.learning.accountReset");
// After it the account and usage views reload the account record.
const QString kUsageDidChange = QStringLiteral("VelorMacUsageDidChange");

// A label for log lines only. The callers pass phone or email; any method other than phone would
// read as "email".
const char *channelName(MacLoginMethod channel)
{
    return channel == MacLoginMethod::phone ? "phone" : "email";
}

// Runs one clearing step of another area; a failing area never keeps the others from clearing
// the signed-out account's data.
template<typename Step> void clearingStep(const char *name, Step step)
{
    // A std::exception is logged under the step's name and goes no further, so the caller carries
    // on with its next step.
    try {
        step();
    } catch (const std::exception &error) {
        qCWarning(lcAuth).noquote() << "MAC-AUTH sign-out step failed step=" + QString::fromLatin1(name)
                                    << QString::fromUtf8(error.what());
    }
}

// The wait a rate-limited code request was told to keep, in seconds; none for other failures.
// The views count it down, so it is kept within the range of a countdown.
std::optional<int> retryAfterOf(const std::exception_ptr &failure)
{
    // An exception_ptr does not tell its type, so it is thrown again and sorted by the handlers.
    try {
        std::rethrow_exception(failure);
    } catch (const MacBackendError &error) {
        if (error.kind() != MacBackendError::Kind::rateLimited)
            return std::nullopt;
        // Clamped as a 64-bit value before the narrowing cast: -5 becomes 0, 90 stays 90, and
        // 3000000000 becomes 2147483647 instead of wrapping.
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
        // Caught ahead of VelorError, so a cancellation stays without text even if its type is a
        // VelorError as well.
        return std::nullopt;
    } catch (const VelorError &error) {
        return error.message();
    } catch (...) {
        return L10n::format(QStringLiteral("登录失败，请稍后重试"));
    }
}

} // namespace

MacAuthManager::MacAuthManager(
    MacSessionTokenStore tokenStore, Providers providers, MacAccountDataServices accountData, QObject *parent)
    : MacAuthManaging(parent)
    , m_tokenStore(std::move(tokenStore))
    , m_providers(std::move(providers))
    , m_accountData(accountData)
{
    // The clearing steps use these services without a null check, so the set has to be complete
    // from the start.
    Q_ASSERT(m_accountData.isComplete());
    // Must be settled before the two providers below, whose defaults are both built by calling it.
    if (!m_providers.makeClient)
        m_providers.makeClient = &MacAuthManager::makeServiceClient;
    // The client receives the function, not a token read now, so the same provider can serve
    // before and after a change of session.
    if (!m_providers.email)
        m_providers.email = std::make_shared<MacEmailSignInProvider>(m_providers.makeClient(&storedSessionToken));
    if (!m_providers.phone)
        m_providers.phone = std::make_shared<MacPhoneSignInProvider>(m_providers.makeClient(&storedSessionToken));
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The networking core posts from its own threads; the centre delivers on the GUI thread, and
    // the reload runs later on the GUI thread, never inside the poster's call.
    m_sessionRenewalObserver = NotificationObservation(
        center, center.addObserver(SessionKeychain::credentialsChangedNotification, this, [this](const Notification &) {
            // With this as the context object, Qt drops the queued call if the manager is
            // destroyed before it runs.
            QMetaObject::invokeMethod(
                this, [this] { credentialsChanged(); }, Qt::QueuedConnection);
        }));
}

MacAuthManager::~MacAuthManager() = default;

std::shared_ptr<MacBackendClient> MacAuthManager::makeServiceClient(std::function<QString()> tokenProvider)
{
    // The base URL is handed over as a function too, not as a value fixed at this moment.
    return std::make_shared<MacBackendClient>(
        &MacBackendClient::defaultBaseURL, std::move(tokenProvider), SharedURLSession::shared());
}

void MacAuthManager::setLastErrorMessage(std::optional<QString> message)
{
    // An equal text emits nothing. The same failure twice in a row still emits, because each
    // operation clears the text when it starts.
    if (m_lastErrorMessage == message)
        return;
    m_lastErrorMessage = std::move(message);
    Q_EMIT lastErrorMessageChanged();
}

// Session --------------------------------------------------------------------------------------

void MacAuthManager::restoreSession()
{
    // The state goes out before the details, so a stateChanged handler cannot yet count on the
    // e-mail, phone or method belonging to it.
    readStoredSession(PublishOrder::stateFirst);
}

void MacAuthManager::reloadSession()
{
    // The details go out first here, so a stateChanged handler already finds those of the reloaded
    // record.
    readStoredSession(PublishOrder::stateLast);
}

// An error while reading leaves before anything is published, so the previous fields stand.
// restoreSession lets it through to its caller; credentialsChanged catches and logs it.
void MacAuthManager::readStoredSession(PublishOrder order)
{
    // Publishing and the signed-out clearing happen inside the lock too, so a rotation or a 401
    // clear on a networking thread waits until the views agree with the keychain.
    SessionKeychain::withLock([&] {
        const std::optional<MacStoredToken> record = SessionKeychain::lockedRead(m_tokenStore);
        // A missing and an expired record end the same way and differ only in the log line. This
        // path asks for no deletion of the expired item.
        if (!record || !record->isValid(Clock::shared().nowSecondsSince1970())) {
            qCInfo(lcAuth).noquote() << QStringLiteral("MAC-AUTH session=%1").arg(record ? "expired" : "none");
            applySignedOut();
            return;
        }
        if (order == PublishOrder::stateFirst)
            setState(MacAuthState::loggedIn(record->token));
        setEmail(record->email);
        setPhone(record->phone);
        setLoginMethod(record->loginMethod);
        if (order == PublishOrder::stateLast)
            setState(MacAuthState::loggedIn(record->token));
    });
}

void MacAuthManager::credentialsChanged()
{
    // The call arrives queued, so the user may have signed out since the notification was posted.
    // Without this check a late reload could sign them in again from an item that survived a
    // failed delete.
    if (!m_state.isLoggedIn())
        return;
    try {
        reloadSession();
    } catch (const std::exception &error) {
        qCWarning(lcAuth).noquote() << "MAC-AUTH reload failed" << QString::fromUtf8(error.what());
    }
}

void MacAuthManager::logout()
{
    // Done here as well as in adoptSession, so the history gets a new sync generation both when a
    // session ends and when one begins.
    resetHistorySyncLedger();
    try {
        SessionKeychain::lockedDelete(m_tokenStore);
    } catch (const MacSessionTokenError &error) {
        // Signed out here all the same; a surviving item is restored at the next launch.
        qCWarning(lcAuth).noquote() << "MAC-AUTH logout delete failed status=" + QString::number(error.status());
    }
    applySignedOut();
    qCInfo(lcAuth).noquote() << "MAC-AUTH logout";
}

void MacAuthManager::applySignedOut()
{
    // Runs while the state and the address fields still describe the old account; the other areas
    // are cleared only after the signed-out state is published.
    clearingStep("clipboardCloud", [this] { m_accountData.clipboardCloud->reset(); });
    setEmail(std::nullopt);
    setPhone(std::nullopt);
    setLoginMethod(std::nullopt);
    // A Google ticket or an error text of the previous account must never reach the next one.
    m_pendingGoogleBind.reset();
    setLastErrorMessage(std::nullopt);
    // Set after the fields above, so a stateChanged handler finds no address, method or error text
    // left from the old account.
    setState(MacAuthState::loggedOut());
    clearPerAccountData();
}

void MacAuthManager::clearPerAccountData()
{
    Preferences &standard = Preferences::standard();
    clearingStep("dictateLearning", [&] {
        // The outbox goes before the notification, so a listener that starts over at once finds no
        // reports of the old account.
        standard.remove(kDictateLearningOutboxKey);
        NotificationCenter::defaultCenter().post(kDictateLearningAccountReset, &standard);
    });
    clearingStep("stats", [this] { m_accountData.stats->reset(); });
    clearingStep("souls", [this] { m_accountData.personalData->resetSoulsSignedOut(); });
    clearingStep("storedSouls", [&] {
        // The stored persona keys may still sit under their legacy names until the migration ran.
        m_accountData.context->runLegacyDefaultsMigration();
        m_accountData.personalData->clearStoredSouls(standard);
    });
    clearingStep("skills", [this] { m_accountData.personalData->resetSkills(); });
    clearingStep("invites", [this] { m_accountData.invites->clearInvites(); });
    clearingStep("context", [this] { m_accountData.context->clearLocalData(); });
    clearingStep("memories", [this] { m_accountData.personalData->clearMemories(); });
    clearingStep("announcements", [this] { m_accountData.announcements->clearAnnouncements(); });
}

QString MacAuthManager::storedSessionToken()
{
    return MacBackendClient::storedSessionToken();
}

QString MacAuthManager::unauthenticatedSessionToken()
{
    throw MacSessionTokenError::missing();
}

void MacAuthManager::adoptSession(const MacStoredToken &record)
{
    // Saved first: if the keychain refuses, the exception leaves before the ledger or any
    // published field has changed, and the previous session stays on show.
    SessionKeychain::lockedSave(record, m_tokenStore);
    resetHistorySyncLedger();
    // A record without a login method is handled as Apple for the address fields, while the method
    // itself is published below as none.
    switch (record.loginMethod.value_or(MacLoginMethod::apple)) {
    case MacLoginMethod::apple:
    case MacLoginMethod::email:
        setEmail(record.email); // the phone stays as it was
        break;
    case MacLoginMethod::phone:
        // Emptied without looking at the record, so an e-mail shown for an earlier session does
        // not stay beside the new phone number.
        setEmail(std::nullopt);
        setPhone(record.phone);
        break;
    case MacLoginMethod::google:
        setEmail(record.email);
        setPhone(std::nullopt);
        break;
    }
    setLoginMethod(record.loginMethod);
    // Comes last, so a stateChanged handler sees the address and method of the new session.
    setState(MacAuthState::loggedIn(record.token));
    qCInfo(lcAuth).noquote() << "MAC-AUTH signed in method="
            + (record.loginMethod ? rawValue(*record.loginMethod) : QString());
}

void MacAuthManager::resetHistorySyncLedger()
{
    // The clock gives seconds and the ledger takes milliseconds: 1700000000.5 becomes
    // 1700000000500.
    const double nowMs = Clock::shared().nowSecondsSince1970() * 1000.0;
    clearingStep("historyLedger", [&] { m_accountData.history->resetSyncLedger(nowMs); });
    // A step of its own, so the generation still moves on when the ledger reset throws.
    clearingStep("historyGeneration", [this] { m_accountData.history->incrementSyncGeneration(); });
}

// Reports through the last error text like the code operations, but leaves the signing-in flag
// alone.
QCoro::Task<bool> MacAuthManager::updateDisplayName(QString displayName)
{
    // The manager can be destroyed while the request is out. The QPointer then turns null, which a
    // plain this could not show.
    const QPointer<MacAuthManager> self(this);
    setLastErrorMessage(std::nullopt);
    const std::shared_ptr<MacBackendClient> client = m_providers.makeClient(&storedSessionToken);
    std::exception_ptr failure;
    try {
        (void)co_await client->updateDisplayName(std::move(displayName));
    } catch (...) {
        // Only kept at this point: turning it into a text touches members, and that has to wait
        // for the check of self.
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        setLastErrorMessage(messageOf(failure));
        co_return false;
    }
    // Posted only after the backend accepted the name. The name is not stored here, so the views
    // get it by reloading the account record.
    NotificationCenter::defaultCenter().post(kUsageDidChange);
    co_return true;
}

// E-mail and phone codes -----------------------------------------------------------------------

QCoro::Task<bool> MacAuthManager::requestEmailCode(QString email)
{
    // No coroutine itself: it copies the shared pointer into the frame of requestCode, which keeps
    // the provider alive until the answer is in.
    return requestCode(m_providers.email, std::move(email), MacLoginMethod::email);
}

QCoro::Task<bool> MacAuthManager::requestPhoneCode(QString phone)
{
    return requestCode(m_providers.phone, std::move(phone), MacLoginMethod::phone);
}

QCoro::Task<bool> MacAuthManager::verifyEmailCode(QString email, QString code)
{
    return verifyCode(m_providers.email, std::move(email), std::move(code), MacLoginMethod::email);
}

QCoro::Task<bool> MacAuthManager::verifyPhoneCode(QString phone, QString code)
{
    return verifyCode(m_providers.phone, std::move(phone), std::move(code), MacLoginMethod::phone);
}

QCoro::Task<std::optional<MacBindOutcome>> MacAuthManager::bindEmail(QString email, QString code, bool confirmMerge)
{
    return bindCode(m_providers.email, std::move(email), std::move(code), confirmMerge, MacLoginMethod::email);
}

QCoro::Task<std::optional<MacBindOutcome>> MacAuthManager::bindPhone(QString phone, QString code, bool confirmMerge)
{
    return bindCode(m_providers.phone, std::move(phone), std::move(code), confirmMerge, MacLoginMethod::phone);
}

// Shared by both channels. True means the code was requested; false means a failure, whose text
// and wait are published, or that the manager is gone.
QCoro::Task<bool> MacAuthManager::requestCode(
    std::shared_ptr<MacCodeSignInProviding> provider, QString address, MacLoginMethod channel)
{
    const QPointer<MacAuthManager> self(this);
    beginOperation();
    // Drops the wait of an earlier refusal, so a failure of another kind does not leave an old
    // countdown value behind.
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
        // Failures without a wait keep the 0 set above. The wait is in place before endOperation
        // lowers the signing-in flag, so a handler of that signal can already read it.
        if (const std::optional<int> wait = retryAfterOf(failure))
            setSendRetryAfter(*wait);
        qCInfo(lcAuth).noquote() << QStringLiteral("MAC-AUTH code request channel=%1 failed").arg(channelName(channel));
        endOperation(failure);
        co_return false;
    }
    endOperation(nullptr);
    co_return true;
}

std::optional<QString> MacAuthManager::acceptedCode(const QString &code)
{
    // Full-width "１２３４５６" comes back as "123456", while "12a456" is refused because of the letter.
    std::optional<QString> ascii = MacVerificationCode::asciiDigits(code);
    if (!ascii) {
        setLastErrorMessage(L10n::format(QStringLiteral("请输入 6 位数字验证码")));
        // The callers return straight after a refusal without calling endOperation, so the flag
        // raised by beginOperation has to be lowered here.
        setIsSigningIn(false);
    }
    return ascii;
}

// Proves the code with the backend, builds a keychain record from the answer and adopts it as the
// session. False covers a refused code, a failed request or save, and a manager that is gone.
QCoro::Task<bool> MacAuthManager::verifyCode(
    std::shared_ptr<MacCodeSignInProviding> provider, QString address, QString code, MacLoginMethod channel)
{
    const QPointer<MacAuthManager> self(this);
    beginOperation();
    const std::optional<QString> asciiCode = acceptedCode(code);
    // No request has been made yet; a refused code never reaches the provider.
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

    // The answer is set from here on: verify either assigned it or threw, and the throw was
    // handled above.
    MacStoredToken record { answer->sessionToken, answer->expiresAt };
    record.requestedEmailScope = true;
    record.loginMethod = channel;
    // The address the user typed and proved with the code stands in for one the answer leaves
    // out, in the keychain too, so it is still known after a restart.
    if (channel == MacLoginMethod::email)
        record.email = answer->email ? *answer->email : address;
    else
        record.phone = answer->phone ? *answer->phone : address;
    try {
        // The backend has accepted the code, but the keychain can still refuse the record. That
        // counts as a failed sign-in and shows its text like any other failure.
        adoptSession(record);
    } catch (...) {
        endOperation(std::current_exception());
        co_return false;
    }
    endOperation(nullptr);
    co_return true;
}

// None means there is no outcome to act on: the code was refused, the request failed, or the
// manager was destroyed meanwhile.
QCoro::Task<std::optional<MacBindOutcome>> MacAuthManager::bindCode(std::shared_ptr<MacCodeSignInProviding> provider,
    QString address, QString code, bool confirmMerge, MacLoginMethod channel)
{
    const QPointer<MacAuthManager> self(this);
    beginOperation();
    const std::optional<QString> asciiCode = acceptedCode(code);
    if (!asciiCode)
        co_return std::nullopt;
    std::optional<MacBindOutcome> outcome;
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
    // Unlike verifyCode, this adopts no session: the state and the published e-mail and phone stay
    // as they were, and the caller works from the returned outcome.
    endOperation(nullptr);
    co_return outcome;
}

void MacAuthManager::beginOperation()
{
    setIsSigningIn(true);
    setLastErrorMessage(std::nullopt);
}

void MacAuthManager::endOperation(const std::exception_ptr &failure)
{
    // The text is set before the flag falls, so a handler of isSigningInChanged finds the final
    // message. A null failure leaves the text cleared by beginOperation.
    if (failure)
        setLastErrorMessage(messageOf(failure));
    setIsSigningIn(false);
}

// Publishing -----------------------------------------------------------------------------------

void MacAuthManager::setState(MacAuthState state)
{
    // Compared before the assignment overwrites the old state; afterwards there would be nothing
    // left to compare with.
    const bool changed = !(m_state == state);
    // A rotated token of the same account is equal, yet the new token is what the state carries.
    m_state = std::move(state);
    if (changed)
        Q_EMIT stateChanged();
}

void MacAuthManager::setEmail(std::optional<QString> email)
{
    // Equal values stay silent here and in the setters below, so reloading an unchanged record
    // causes no signals.
    if (m_email == email)
        return;
    m_email = std::move(email);
    Q_EMIT emailChanged();
}

void MacAuthManager::setPhone(std::optional<QString> phone)
{
    if (m_phone == phone)
        return;
    m_phone = std::move(phone);
    Q_EMIT phoneChanged();
}

void MacAuthManager::setLoginMethod(std::optional<MacLoginMethod> method)
{
    if (m_loginMethod == method)
        return;
    m_loginMethod = method;
    Q_EMIT loginMethodChanged();
}

void MacAuthManager::setIsSigningIn(bool value)
{
    if (m_isSigningIn == value)
        return;
    m_isSigningIn = value;
    Q_EMIT isSigningInChanged();
}

void MacAuthManager::setSendRetryAfter(int seconds)
{
    // Two refusals with the same wait, say 60 seconds, still emit each time, because requestCode
    // sets 0 in between.
    if (m_sendRetryAfter == seconds)
        return;
    m_sendRetryAfter = seconds;
    Q_EMIT sendRetryAfterChanged();
}
