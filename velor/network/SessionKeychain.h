#pragma once

#include "account/SessionTokenStore.h"
#include "account/StoredToken.h"
#include "core/VelorError.h"
#include "network/HTTPResponse.h"

#include "platform/keychain/Keychain.h"

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>
#include <type_traits>

class QNetworkRequest;

// The session item in the keychain as the networking core sees it: the process-wide session lock
// every reader and writer of the item goes through, the rotation of the stored token from response
// headers or the voice channel's hello, the clearing of the session after a 401, and the account
// key that scopes per-account state.
//
// Rotation, the 401 clear and sign-out all run inside withLock() and re-read the stored record
// inside the lock, so a rotation never overwrites a session that a sign-in or sign-out has just
// replaced or removed. No lock is held while a notification observer runs.
class SessionKeychain {
public:
    // Posted on the default centre (no object) after the stored session was cleared by a 401 or
    // rotated. Observers re-read the stored session.
    static inline const QString credentialsChangedNotification = QStringLiteral("ai.velor.session.credentialsChanged");

    // Keychain failures of read().
    class Failure final : public VelorError {
    public:
        enum class Kind { keychain, unavailableLock };
        [[nodiscard]] static Failure keychain(qint32 status) { return Failure(Kind::keychain, status); }
        // Kept for callers that tell the cases apart; the session lock is a recursive mutex that
        // always exists, so nothing throws it.
        [[nodiscard]] static Failure unavailableLock() { return Failure(Kind::unavailableLock, 0); }
        [[nodiscard]] Kind kind() const { return m_kind; }
        [[nodiscard]] qint32 status() const { return m_status; }
        [[nodiscard]] QString sourceText() const override { return QStringLiteral("无法读取登录状态"); }

    private:
        Failure(Kind kind, qint32 status) : m_kind(kind), m_status(status) {}
        Kind m_kind;
        qint32 m_status;
    };

    // Runs `body` under the process-wide session lock (recursive, created on first use). The
    // outermost entry on a thread marks the thread as holding the lock and clears the mark on exit;
    // nested entries run `body` directly. An exception from `body` leaves after the lock is released.
    template<typename Body>
    static std::invoke_result_t<Body &> withLock(Body &&body)
    {
        if (t_holdsLock)
            return body();
        std::lock_guard guard(sessionLock());
        const ThreadMark mark;
        return body();
    }
    // True while the calling thread is inside withLock().
    [[nodiscard]] static bool isLockHeldByCurrentThread() { return t_holdsLock; }

    // store.load() under the lock; its errors pass through.
    [[nodiscard]] static std::optional<StoredToken> lockedRead(const SessionTokenStore &store);
    // store.save(record) under the lock; its errors pass through.
    static void lockedSave(const StoredToken &record, const SessionTokenStore &store);
    // Deletes the store's item under the lock. No item is success too; any other failure throws
    // SessionTokenError::keychain(status).
    static void lockedDelete(const SessionTokenStore &store);

    // Stores the speaker-focus voice print of `account` (SpeakerFocus::storeProfile) under the
    // session lock; its failures pass through. Defined with speaker focus.
    static void lockedStoreVoiceFocusProfile(const QByteArray &profile, const QString &account);

    // A rotated session the backend handed out.
    struct Rotation {
        QString token;
        double expiresAt = 0; // seconds since 1970
        friend bool operator==(const Rotation &, const Rotation &) = default;
    };
    // True when `token` is non-empty, at most 16384 characters long and free of white space, and
    // `expiresAt` is finite and later than `now` (seconds since 1970).
    [[nodiscard]] static bool validatedRotation(const QString &token, double expiresAt, double now);
    // The rotation in one voice-channel text message: a JSON object {"type": "hello",
    // "sessionToken": string, "expiresAt": number} that passes validatedRotation; else none.
    [[nodiscard]] static std::optional<Rotation> rotation(const QString &helloMessage);

    // Under the lock, rewrites "token" and "expiresAt" of the stored session record, keeping every
    // other member (unknown ones too), but only when the stored token is `oldToken` and `expiresAt`
    // is later than the stored expiry. True when it rewrote the record. Throws
    // SessionTokenError::keychain when the item cannot be read or written. Posts nothing: the
    // caller announces the change.
    static bool lockedRotate(const QString &oldToken, const QString &newToken, double expiresAt);

    // Acts on every response before its status is looked at, for requests that carried
    // "Authorization: Bearer <token>" (nothing otherwise): a 401 clears the stored session when it
    // still holds that token; a 2xx with "X-Velor-Session-Token" and "X-Velor-Session-Expires-At"
    // (seconds since 1970) rotates the stored session. Either change posts
    // credentialsChangedNotification. Never fails; failures are logged.
    static void handleResponse(const std::optional<HTTPResponse> &response, const QNetworkRequest *request);

    // The key of the account a token belongs to, the same for every token of that account: a JWT
    // whose payload names this service ("iss" "velor" or "kelbo") and a non-empty "sub" gives
    // "velor-user:<sub>"; any other token gives "velor-token:" and the SHA-256 of the token in
    // lower-case hex. The key ends up in preference keys and keychain attributes, so the token
    // itself must never appear in it.
    [[nodiscard]] static QString accountKey(const QString &token);

    [[nodiscard]] static KeychainQuery baseQuery(const QString &service, const QString &account)
    {
        return {service, account};
    }
    // The value of a generic-password item; none when there is none. Throws Failure::keychain for
    // any other status. `accessible` is the class the caller wants; the desktop's secret service
    // has no such classes, so there is nothing to bring in line.
    [[nodiscard]] static std::optional<QByteArray> read(const QString &service, const QString &account,
                                                        KeychainAccessibility accessible);

private:
    static std::recursive_mutex &sessionLock();
    static thread_local bool t_holdsLock;

    struct ThreadMark {
        ThreadMark() { t_holdsLock = true; }
        ~ThreadMark() { t_holdsLock = false; }
        ThreadMark(const ThreadMark &) = delete;
        ThreadMark &operator=(const ThreadMark &) = delete;
    };
};
