/*
 * Keeps the stored sign-in session in step with what the server says: a reply may carry a
 * replacement token, and a 401 ends the session. When a reply is handled, the token its request
 * carried is compared with the stored one under the same lock hold as the change, so a late reply
 * does not touch a newer session. Replacement tokens are validated before they are written, and
 * observers are notified only if the store changed.
 */
#include "network/SessionKeychain.h"

#include "account/SessionTokenError.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/Text.h"

#include "network/HTTPResponse.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/time/Clock.h"

#include <QCryptographicHash>
#include <QNetworkRequest>

#include <cmath>

thread_local bool SessionKeychain::t_holdsLock = false;

// A recursive mutex can be locked again by the thread that already holds it. Locked calls do nest
// here: handleResponse() calls lockedDelete() from inside its own withLock().
std::recursive_mutex &SessionKeychain::sessionLock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::optional<StoredToken> SessionKeychain::lockedRead(const SessionTokenStore &store)
{
    return withLock([&] { return store.load(); });
}

void SessionKeychain::lockedSave(const StoredToken &record, const SessionTokenStore &store)
{
    withLock([&] { store.save(record); });
}

void SessionKeychain::lockedDelete(const SessionTokenStore &store)
{
    const qint32 status = withLock([&] { return Keychain::shared().remove(store.baseQuery()); });
    // An entry that is already gone counts as deleted, so signing out twice does not throw.
    if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound)
        throw SessionTokenError::keychain(status);
}

bool SessionKeychain::validatedRotation(const QString &token, double expiresAt, double now)
{
    constexpr qsizetype kMaxCharacters = 16384;
    if (token.isEmpty())
        return false;
    // A character is at least one UTF-16 unit, so only long texts need counting.
    if (token.size() > kMaxCharacters && Text::graphemeCount(token) > kMaxCharacters)
        return false;
    // Whitespace is refused anywhere in the token, not only at its ends.
    for (const char32_t scalar : token.toUcs4()) {
        if (Text::isInSet(scalar, Text::TrimSet::whitespacesAndNewlines))
            return false;
    }
    // An infinite expiry would pass the comparison alone, hence the finite check. An expiry equal
    // to now is already too old.
    return std::isfinite(expiresAt) && expiresAt > now;
}

// Only reads the message and leaves storing the result to the caller. Token and expiry count only
// as a pair.
std::optional<SessionKeychain::Rotation> SessionKeychain::rotation(const QString &helloMessage)
{
    const std::optional<Json::Value> message = Json::parse(helloMessage.toUtf8());
    if (!message || !message->is_object())
        return std::nullopt;
    if (Json::lenient<QString>(*message, "type") != QStringLiteral("hello"))
        return std::nullopt;
    const std::optional<QString> token = Json::lenient<QString>(*message, "sessionToken");
    const std::optional<double> expiresAt = Json::lenient<double>(*message, "expiresAt");
    if (!token || !expiresAt || !validatedRotation(*token, *expiresAt, Clock::shared().nowSecondsSince1970()))
        return std::nullopt;
    return Rotation{*token, *expiresAt};
}

bool SessionKeychain::lockedRotate(const QString &oldToken, const QString &newToken, double expiresAt)
{
    // Read, comparison and write share one lock hold. Releasing it in between would let another
    // holder change the session and then have that change overwritten.
    return withLock([&] {
        const KeychainQuery query = SessionTokenStore::current().baseQuery();
        const Keychain::ReadResult stored = Keychain::shared().copyData(query);
        if (stored.status == KeychainStatus::itemNotFound)
            return false; // signed out meanwhile: nothing to rotate
        if (stored.status != KeychainStatus::success)
            throw SessionTokenError::keychain(stored.status);

        // The record is edited as plain JSON so that members this version does not know survive.
        std::optional<Json::Value> record = Json::parse(stored.data);
        if (!record || !record->is_object()) {
            qCWarning(lcNetwork).noquote() << "MAC-NET session rotation skipped: stored session unreadable";
            return false;
        }
        const std::optional<QString> storedToken = Json::lenient<QString>(*record, "token");
        const std::optional<double> storedExpiry = Json::lenient<double>(*record, "expiresAt");
        // Once a reply has replaced the token, a second reply to a request with the old token no
        // longer matches and is dropped. The expiry must also move forward: with 2000 stored, 2000
        // is refused and 2001 accepted.
        if (storedToken != oldToken || !storedExpiry || !(expiresAt > *storedExpiry))
            return false;

        (*record)["token"] = Json::utf8(newToken);
        (*record)["expiresAt"] = expiresAt;
        const qint32 status = Keychain::shared().update(query, Json::encode(*record));
        if (status != KeychainStatus::success)
            throw SessionTokenError::keychain(status);
        return true;
    });
}

namespace {

// The bearer token a request carried; none for a request without one.
std::optional<QString> bearerToken(const QNetworkRequest &request)
{
    const QByteArray authorization = request.rawHeader("Authorization");
    if (!authorization.startsWith("Bearer ") || authorization.size() == 7)
        return std::nullopt;
    return QString::fromUtf8(authorization.mid(7));
}

// The stored session still holds `token` (compared on the raw record, so that a record this
// version cannot fully decode is still recognised).
bool storedTokenIs(const QString &token)
{
    const Keychain::ReadResult stored = Keychain::shared().copyData(SessionTokenStore::current().baseQuery());
    if (stored.status == KeychainStatus::itemNotFound)
        return false;
    if (stored.status != KeychainStatus::success)
        throw SessionTokenError::keychain(stored.status);
    const std::optional<Json::Value> record = Json::parse(stored.data);
    // An unreadable record, or one without a token, matches nothing, so a 401 leaves it in place.
    return record && Json::lenient<QString>(*record, "token") == token;
}

} // namespace

// Applies a finished reply to the stored session. The request is needed too, because the token it
// carried decides which session the reply speaks for. Statuses other than 401 and 200 to 299
// change nothing.
void SessionKeychain::handleResponse(const std::optional<HTTPResponse> &response, const QNetworkRequest *request)
{
    if (!response || !request)
        return;
    const std::optional<QString> sentToken = bearerToken(*request);
    if (!sentToken)
        return;
    const int status = response->statusCode();
    bool changed = false;
    try {
        if (status == 401) {
            // Only the session that was refused goes: a sign-in may have replaced it meanwhile.
            changed = withLock([&] {
                if (!storedTokenIs(*sentToken))
                    return false;
                lockedDelete(SessionTokenStore::current());
                return true;
            });
            if (changed)
                qCInfo(lcNetwork).noquote() << "MAC-NET session cleared status=401";
        } else if (status >= 200 && status <= 299) {
            const std::optional<QString> newToken = response->value("X-Velor-Session-Token");
            const std::optional<QString> expiresText = response->value("X-Velor-Session-Expires-At");
            if (!newToken || !expiresText)
                return;
            bool parsed = false;
            const double expiresAt = expiresText->trimmed().toDouble(&parsed);
            if (!parsed || !validatedRotation(*newToken, expiresAt, Clock::shared().nowSecondsSince1970())) {
                qCWarning(lcNetwork).noquote() << "MAC-NET session rotation refused" << LoggedLength(*newToken);
                return;
            }
            changed = lockedRotate(*sentToken, *newToken, expiresAt);
            if (changed)
                qCInfo(lcNetwork).noquote() << "MAC-NET session rotated" << LoggedLength(*newToken);
        }
    } catch (const VelorError &error) {
        // A failed store update is logged and not passed on to the caller. Returning here also
        // skips the notification.
        qCWarning(lcNetwork).noquote() << "MAC-NET session update failed status=" + QString::number(status)
                                       << error.logText();
        return;
    }
    // Outside the lock: observers re-read the stored session.
    if (changed)
        NotificationCenter::defaultCenter().post(credentialsChangedNotification);
}

// Derives a key for the account behind a token. A three-part token with a known issuer and a
// subject is keyed by that subject, so the key stays the same across rotations for one user:
// subject "42" gives "velor-user:42". Any other token is keyed by its own hash, which changes with
// the token.
QString SessionKeychain::accountKey(const QString &token)
{
    const QList<QStringView> parts = QStringView(token).split(QLatin1Char('.'));
    if (parts.size() == 3) {
        // Without the abort flag Qt would skip invalid characters and decode the rest. With it, a
        // malformed payload falls through to the hash below.
        const auto payload = QByteArray::fromBase64Encoding(
            parts[1].toUtf8(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        if (payload) {
            if (const std::optional<Json::Value> claims = Json::parse(*payload); claims && claims->is_object()) {
                const std::optional<QString> issuer = Json::lenient<QString>(*claims, "iss");
                const std::optional<QString> subject = Json::lenient<QString>(*claims, "sub");
                const bool ourIssuer = issuer == QStringLiteral("velor") || issuer == QStringLiteral("kelbo");
                if (ourIssuer && subject && !subject->isEmpty())
                    return QStringLiteral("velor-user:") + *subject;
            }
        }
    }
    const QByteArray digest = QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("velor-token:") + QString::fromLatin1(digest.toHex());
}

// The accessibility argument is unnamed and has no effect on reading. A missing item gives none
// while other failures throw, so callers can tell nothing stored from a failed read.
std::optional<QByteArray> SessionKeychain::read(const QString &service, const QString &account, KeychainAccessibility)
{
    const Keychain::ReadResult result = Keychain::shared().copyData(baseQuery(service, account));
    if (result.status == KeychainStatus::itemNotFound)
        return std::nullopt;
    if (result.status != KeychainStatus::success)
        throw Failure::keychain(result.status);
    return result.data;
}
