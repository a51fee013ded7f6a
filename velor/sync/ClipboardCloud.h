#pragma once

#include "account/AccountDataServices.h"
#include "account/SessionTokenStore.h"
#include "account/StoredToken.h"
#include "delivery/ClipboardCloudCapturing.h"
#include "remoteconfig/Entitlements.h"

#include "platform/notifications/NotificationCenter.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class Preferences;

// What the clipboard library works with; shared() fills in the application's own.
struct ClipboardCloudServices {
    Preferences *defaults = nullptr; // the standard preferences
    std::function<void()> runLegacyDefaultsMigration;
    // The signed-in account's limits and switches (the statistics store's account record); none
    // when no record is known.
    std::function<std::optional<Entitlements>()> entitlements;
    // backendBaseURL(): the owner of the library is this backend and the account.
    std::function<QUrl()> baseURL;
    // The session item whose token the requests carry (SessionTokenStore::current()).
    std::optional<SessionTokenStore> tokenStore;
    // The clipboard observer's change count now (the count capture() is given).
    std::function<qint64()> changeCount;
};

// The clipboard library on the signed-in account: texts the user copies anywhere are filtered
// (length, blank, one-time codes and keys, contents their owner marks secret) and queued as
// changes; the queue is pushed to the backend's "me/clipboard" one change per request, oldest
// first, and the list the server answers is cached for display. Everything belongs to an owner
// (the backend and the account) and to a grant (made when that scope, or the settings-sync
// revision, last changed): a new scope drops the old queue and cache, and a request answered
// after a reset or for another owner is dropped, so one account's data never reaches another's.
// Works only with data consent, the server's "settingsSync" and "clipboardSync" switches on, the
// user's settings sync on and a valid session. GUI thread.
class ClipboardCloud final : public QObject, public ClipboardCloudCapturing, public ClipboardCloudResetting {
    Q_OBJECT

public:
    // One record of the library (JSON keys "id", "text", "at"; all required).
    struct Item {
        QString id;
        QString text;
        qint64 at = 0; // milliseconds since 1970
        friend bool operator==(const Item &, const Item &) = default;
    };
    // One queued change: "copy" carries the text, "remove" only the id.
    struct Change {
        QString op;
        qint64 at = 0; // when it was made, milliseconds since 1970
        std::optional<QString> text;
        std::optional<QString> id;
        friend bool operator==(const Change &, const Change &) = default;

        // The JSON object {"op", "at", "text"?, "id"?}, members in that order.
        [[nodiscard]] QByteArray encoded() const;
    };
    // The server's answer {"items": [Item]}.
    struct Response {
        QList<Item> items;
        // Strict: a missing or mistyped key fails (none).
        [[nodiscard]] static std::optional<Response> decode(const QByteArray &body);
    };
    struct Grant {
        QString token;
        QString owner;
    };

    static inline const QString kChangedNotification = QStringLiteral("velor.clipboard.cloud.changed");
    static inline const QString kOwnerKey = QStringLiteral("velor.clipboard.sync.owner");
    static inline const QString kGrantKey = QStringLiteral("velor.clipboard.sync.grant");
    static inline const QString kSettingsRevisionKey = QStringLiteral("velor.clipboard.settingsRevision");
    static inline const QString kStartChangeCountKey = QStringLiteral("velor.clipboard.startChangeCount");
    static inline const QString kPendingKeyPrefix = QStringLiteral("velor.clipboard.pending.");

    static constexpr qint64 kWindowMs = 604'800'000; // 7 days, for shown items and queued changes
    static constexpr qsizetype kMaxTextUnits = 100'000; // UTF-16 code units
    static constexpr qint64 kDefaultItemLimit = 20;
    static constexpr qsizetype kMinimumQueueCap = 64;
    static constexpr double kRequestTimeout = 8; // seconds

    explicit ClipboardCloud(ClipboardCloudServices services, QObject *parent = nullptr);
    ~ClipboardCloud() override;

    // The application's library: the standard preferences, backendBaseURL(), the stored session,
    // the shared clipboard observer's count; the account record comes with
    // setEntitlementsProvider(). A test may install another with setShared().
    [[nodiscard]] static ClipboardCloud &shared();
    static void setShared(ClipboardCloud *cloud);
    void setEntitlementsProvider(std::function<std::optional<Entitlements>()> provider);

    // The grant (session token and owner key), or none when the library cannot work now. A scope
    // that changed (account, backend, settings-sync revision) first resets and records the
    // clipboard's change count, the revision, a fresh grant marker and the owner.
    [[nodiscard]] std::optional<Grant> activeGrant();
    // Records a copied text (see the rules in the source). `markedSecret`: its owner marked the
    // contents secret or transient, which is refused before any other rule.
    void capture(const QString &text, qint64 changeCount, bool markedSecret) override;
    // Queues the removal of the item with this text; the item leaves items() at once.
    void remove(const QString &text);
    // At most the item limit of the cached items of the current owner newer than 7 days, in the
    // server's order; empty without a grant or a list for this owner.
    [[nodiscard]] QList<Item> items();
    // Starts a sync loop, or asks the running one for one more pass.
    void requestSync() override;
    // Forgets the grant, the stored owner's queue and the cache; the change notification follows
    // from a later turn of the event loop.
    void reset() override;

    [[nodiscard]] bool hasActiveGrant() override { return activeGrant().has_value(); }
    [[nodiscard]] qint64 recordedChangeCount() override;

    // The account record's clipboard item cap (20 unless the server sets a positive one).
    [[nodiscard]] qint64 itemLimit() const;
    [[nodiscard]] qsizetype queueCap() const;
    [[nodiscard]] bool featureEnabled() const;
    // The queue of `owner`, oldest first, without changes older than 7 days.
    [[nodiscard]] QList<Change> loadPending(const QString &owner);
    // The session was replaced or removed (sign-in, sign-out): the next grant reads it afresh.
    void sessionChanged();
    // True while a sync loop runs (tests, diagnostics).
    [[nodiscard]] bool isSyncing() const { return m_running; }

    // The lower-case hex SHA-256 of the text's UTF-8 bytes: a change's id.
    [[nodiscard]] static QString sha256Hex(const QString &text);
    // The verification-code, one-time password and private-key pattern, and whether it occurs
    // in a text (case-insensitive, Unicode-aware \b and \s, "^" and "$" at the text's ends).
    [[nodiscard]] static const QString &oneTimeCodePattern();
    [[nodiscard]] static bool containsOneTimeCode(const QString &text);
    // The owner key: SHA-256 hex of "<base URL>|<account key>".
    [[nodiscard]] static QString ownerKey(const QString &baseURL, const QString &accountKey);

private:
    struct PendingEntry {
        Change change;
        QByteArray json; // change.encoded(), kept so a store never encodes the whole queue again
    };
    // The last queue read or written, so a capture with a full queue of long texts neither decodes
    // nor encodes it whole.
    struct PendingMemo {
        QString owner;
        QByteArray stored;
        QList<PendingEntry> entries;
    };

    void enqueue(Change change);
    [[nodiscard]] QList<PendingEntry> loadPendingEntries(const QString &owner);
    void storePending(const QString &owner, const QList<PendingEntry> &entries);
    [[nodiscard]] std::optional<QString> currentGrant();
    [[nodiscard]] std::optional<QString> validToken();
    [[nodiscard]] QString ownerFor(const QString &token);
    void postChanged();
    void touchMigration() const;
    QCoro::Task<> syncLoop();
    QCoro::Task<> syncPass();

    ClipboardCloudServices m_services;
    std::shared_ptr<BackendClient> m_client;
    // From the last accepted pass.
    QList<Item> m_cached;
    std::optional<QString> m_cachedOwner;
    bool m_running = false;
    bool m_rerun = false;
    qint64 m_revision = 0;
    PendingMemo m_pending;
    // The session record as last read (outer none: not read since it last changed), and the
    // owner key of its token.
    std::optional<std::optional<StoredToken>> m_session;
    QString m_ownerToken;
    QString m_ownerBase;
    QString m_owner;
    NotificationObservation m_credentialsObserver;
};
