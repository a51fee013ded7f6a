#include "sync/ClipboardCloud.h"

#include "app/AppConfiguration.h"
#include "app/LegacyDefaultsMigration.h"
#include "backend/BackendClient.h"
#include "backend/URLRequest.h"
#include "core/Async.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/VelorError.h"
#include "core/Text.h"
#include "delivery/ClipboardObserver.h"
#include "network/SessionKeychain.h"
#include "network/SharedURLSession.h"
#include "settings/SettingsSyncSwitch.h"
#include "sync/CloudSyncService.h"

#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include <QCryptographicHash>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<ClipboardCloud *> installedCloud{nullptr};

const QString kCopy = QStringLiteral("copy");
const QString kRemove = QStringLiteral("remove");

// Why a copy was not recorded, for the log (never the text itself).
void logCapture(const char *outcome, const QString &text)
{
    qCInfo(lcSync).noquote() << QStringLiteral("CLIPBOARD capture %1").arg(QLatin1String(outcome)) << LoggedLength(text);
}

std::optional<ClipboardCloud::Change> decodeChange(const Json::Value &value)
{
    if (!value.is_object())
        return std::nullopt;
    ClipboardCloud::Change change;
    change.op = Json::require<QString>(value, "op");
    change.at = Json::require<qint64>(value, "at");
    change.text = Json::optional<QString>(value, "text");
    change.id = Json::optional<QString>(value, "id");
    return change;
}

} // namespace

// ---- records

QByteArray ClipboardCloud::Change::encoded() const
{
    Json::Ordered object = Json::Ordered::object();
    object["op"] = Json::utf8(op);
    object["at"] = at;
    if (text)
        object["text"] = Json::utf8(*text);
    if (id)
        object["id"] = Json::utf8(*id);
    return Json::encode(object);
}

std::optional<ClipboardCloud::Response> ClipboardCloud::Response::decode(const QByteArray &body)
{
    const std::optional<Json::Value> json = Json::parse(body);
    if (!json || !json->is_object())
        return std::nullopt;
    try {
        const Json::Value &items = Json::require<Json::Value>(*json, "items");
        if (!items.is_array())
            return std::nullopt;
        Response response;
        response.items.reserve(qsizetype(items.size()));
        for (const Json::Value &item : items) {
            if (!item.is_object())
                return std::nullopt;
            response.items.append(
                {Json::require<QString>(item, "id"), Json::require<QString>(item, "text"), Json::require<qint64>(item, "at")});
        }
        return response;
    } catch (const Json::DecodingError &) {
        return std::nullopt;
    }
}

// ---- the instance

ClipboardCloud::ClipboardCloud(ClipboardCloudServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (!m_services.defaults)
        m_services.defaults = &Preferences::standard();
    if (!m_services.baseURL)
        m_services.baseURL = [] { return backendBaseURL(); };
    if (!m_services.tokenStore)
        m_services.tokenStore = SessionTokenStore::current();
    if (!m_services.changeCount)
        m_services.changeCount = [] { return ClipboardObserver::shared().changeCount(); };
    m_client = std::make_shared<BackendClient>(
        m_services.baseURL, [] { return QString(); }, SharedURLSession::shared());
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // A rotated or cleared session is read again.
    m_credentialsObserver = NotificationObservation(
        center, center.addObserver(SessionKeychain::credentialsChangedNotification, this, [this](const Notification &) { sessionChanged(); }));
}

ClipboardCloud::~ClipboardCloud() = default;

ClipboardCloud &ClipboardCloud::shared()
{
    if (ClipboardCloud *cloud = installedCloud.load())
        return *cloud;
    static ClipboardCloud *cloud = [] {
        ClipboardCloudServices services;
        services.runLegacyDefaultsMigration = [] { touchLegacyDefaultsMigration(); };
        return new ClipboardCloud(std::move(services)); // lives for the process
    }();
    return *cloud;
}

void ClipboardCloud::setShared(ClipboardCloud *cloud) { installedCloud.store(cloud); }

void ClipboardCloud::setEntitlementsProvider(std::function<std::optional<Entitlements>()> provider)
{
    m_services.entitlements = std::move(provider);
}

void ClipboardCloud::touchMigration() const
{
    if (m_services.runLegacyDefaultsMigration)
        m_services.runLegacyDefaultsMigration();
}

void ClipboardCloud::sessionChanged()
{
    m_session.reset();
}

QString ClipboardCloud::sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString ClipboardCloud::ownerKey(const QString &baseURL, const QString &accountKey)
{
    return sha256Hex(baseURL + QLatin1Char('|') + accountKey);
}

const QString &ClipboardCloud::oneTimeCodePattern()
{
    static const QString pattern = QStringLiteral(
        R"(验证码|驗證碼|动态密码|動態密碼|校验码|校驗碼|一次性密[码碼]|認証コード|確認コード|인증\s*번호|인증\s*코드|mã\s+(?:xác\s+minh|xác\s+thực)|\b(?:otp|pin|verification[ -]code|one[ -]time[ -](?:password|code)|security[ -]code)\b|PIN[码碼]|^\s*[0-9]{4,8}\s*$|-----BEGIN [^-]*PRIVATE KEY-----)"); // l10n-ignore
    return pattern;
}

bool ClipboardCloud::containsOneTimeCode(const QString &text)
{
    static const QRegularExpression expression = [] {
        QRegularExpression compiled(oneTimeCodePattern(),
                                    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        compiled.optimize();
        return compiled;
    }();
    return expression.match(text).hasMatch();
}

// ---- scope and grant

bool ClipboardCloud::featureEnabled() const
{
    const std::optional<Entitlements> entitlements = m_services.entitlements ? m_services.entitlements() : std::nullopt;
    return Entitlements::featureState(ServerFeature::settingsSync, entitlements) == ServerFeatureState::on
        && Entitlements::featureState(ServerFeature::clipboardSync, entitlements) == ServerFeatureState::on;
}

qint64 ClipboardCloud::itemLimit() const
{
    const std::optional<Entitlements> entitlements = m_services.entitlements ? m_services.entitlements() : std::nullopt;
    if (entitlements && entitlements->clipboardMaxItems && *entitlements->clipboardMaxItems > 0)
        return *entitlements->clipboardMaxItems;
    return kDefaultItemLimit;
}

qsizetype ClipboardCloud::queueCap() const
{
    return qsizetype(std::max<qint64>(kMinimumQueueCap, itemLimit()));
}

std::optional<QString> ClipboardCloud::validToken()
{
    // Read once and kept until the session changes: a copy never waits for the keyring.
    if (!m_session) {
        try {
            m_session = SessionKeychain::lockedRead(*m_services.tokenStore);
        } catch (...) {
            return std::nullopt; // unreadable now; asked again next time
        }
    }
    const std::optional<StoredToken> &record = *m_session;
    if (!record || !record->isValid(Clock::shared().nowSecondsSince1970()))
        return std::nullopt;
    return record->token;
}

QString ClipboardCloud::ownerFor(const QString &token)
{
    const QString base = m_services.baseURL().toString(QUrl::FullyEncoded);
    if (m_owner.isEmpty() || token != m_ownerToken || base != m_ownerBase) {
        m_ownerToken = token;
        m_ownerBase = base;
        m_owner = ownerKey(base, SessionKeychain::accountKey(token));
    }
    return m_owner;
}

std::optional<ClipboardCloud::Grant> ClipboardCloud::activeGrant()
{
    touchMigration();
    Preferences &defaults = *m_services.defaults;
    // Nothing is read or sent before the user accepted data consent.
    if (defaults.boolValue(CloudSyncService::kConsentKey) != true)
        return std::nullopt;
    if (!featureEnabled())
        return std::nullopt;
    const std::optional<qint64> revision = settingsSyncRevision(&defaults);
    if (!revision)
        return std::nullopt;
    const std::optional<QString> token = validToken();
    if (!token)
        return std::nullopt;
    const QString owner = ownerFor(*token);
    if (defaults.stringValue(kOwnerKey) == owner && defaults.intValue(kSettingsRevisionKey).value_or(0) == *revision
        && defaults.stringValue(kGrantKey)) {
        return Grant{*token, owner};
    }
    reset();
    defaults.setValue(kStartChangeCountKey, m_services.changeCount());
    defaults.setValue(kSettingsRevisionKey, *revision);
    defaults.setValue(kGrantKey, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    defaults.setValue(kOwnerKey, owner);
    return Grant{*token, owner};
}

std::optional<QString> ClipboardCloud::currentGrant()
{
    if (!activeGrant())
        return std::nullopt;
    return m_services.defaults->stringValue(kGrantKey);
}

qint64 ClipboardCloud::recordedChangeCount()
{
    touchMigration();
    return m_services.defaults->intValue(kStartChangeCountKey).value_or(0);
}

// ---- capture and queue

void ClipboardCloud::capture(const QString &text, qint64 changeCount, bool markedSecret)
{
    // A secret never goes further, whatever the other rules would say.
    if (markedSecret) {
        logCapture("skipped=secret", text);
        return;
    }
    if (!activeGrant())
        return;
    touchMigration();
    if (m_services.defaults->intValue(kStartChangeCountKey) == changeCount) {
        logCapture("skipped=grantStart", text);
        return;
    }
    if (text.size() > kMaxTextUnits) {
        logCapture("skipped=tooLong", text);
        return;
    }
    if (Text::isBlank(text)) {
        logCapture("skipped=blank", text);
        return;
    }
    // The cheaper rules first: the pattern runs only on texts that passed them.
    if (containsOneTimeCode(text)) {
        logCapture("skipped=oneTimeCode", text);
        return;
    }
    logCapture("queued", text);
    enqueue(Change{kCopy, Clock::shared().nowMs(), text, sha256Hex(text)});
}

void ClipboardCloud::remove(const QString &text)
{
    enqueue(Change{kRemove, Clock::shared().nowMs(), std::nullopt, sha256Hex(text)});
}

void ClipboardCloud::enqueue(Change change)
{
    const std::optional<Grant> grant = activeGrant();
    if (!grant)
        return;
    QList<PendingEntry> pending = loadPendingEntries(grant->owner);
    pending.removeIf([&](const PendingEntry &entry) { return entry.change.id == change.id; });
    m_cached.removeIf([&](const Item &item) { return item.id == change.id; });
    QByteArray json = change.encoded();
    pending.append(PendingEntry{std::move(change), std::move(json)});
    const qsizetype cap = queueCap();
    if (pending.size() > cap)
        pending.remove(0, pending.size() - cap);
    storePending(grant->owner, pending);
    postChanged();
    requestSync();
}

QList<ClipboardCloud::PendingEntry> ClipboardCloud::loadPendingEntries(const QString &owner)
{
    touchMigration();
    const std::optional<QByteArray> stored = m_services.defaults->dataValue(kPendingKeyPrefix + owner);
    if (!stored)
        return {};
    if (m_pending.owner != owner || !(m_pending.stored.isSharedWith(*stored) || m_pending.stored == *stored)) {
        QList<PendingEntry> entries;
        const std::optional<Json::Value> json = Json::parse(*stored);
        if (json && json->is_array()) {
            try {
                for (const Json::Value &value : *json) {
                    std::optional<Change> change = decodeChange(value);
                    if (!change) {
                        entries.clear();
                        break;
                    }
                    QByteArray encoded = change->encoded();
                    entries.append(PendingEntry{std::move(*change), std::move(encoded)});
                }
            } catch (const Json::DecodingError &) {
                entries.clear(); // one unreadable change: the queue reads as empty
            }
        }
        m_pending = PendingMemo{owner, *stored, std::move(entries)};
    }
    const qint64 since = Clock::shared().nowMs() - kWindowMs;
    QList<PendingEntry> recent;
    recent.reserve(m_pending.entries.size());
    for (const PendingEntry &entry : std::as_const(m_pending.entries)) {
        if (entry.change.at > since)
            recent.append(entry);
    }
    return recent;
}

QList<ClipboardCloud::Change> ClipboardCloud::loadPending(const QString &owner)
{
    QList<Change> changes;
    for (const PendingEntry &entry : loadPendingEntries(owner))
        changes.append(entry.change);
    return changes;
}

void ClipboardCloud::storePending(const QString &owner, const QList<PendingEntry> &entries)
{
    qsizetype size = 2;
    for (const PendingEntry &entry : entries)
        size += entry.json.size() + 1;
    QByteArray bytes;
    bytes.reserve(size);
    bytes.append('[');
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i > 0)
            bytes.append(',');
        bytes.append(entries[i].json);
    }
    bytes.append(']');
    touchMigration();
    m_services.defaults->setValue(kPendingKeyPrefix + owner, bytes);
    m_pending = PendingMemo{owner, bytes, entries};
}

QList<ClipboardCloud::Item> ClipboardCloud::items()
{
    const std::optional<Grant> grant = activeGrant();
    if (!grant || m_cachedOwner != grant->owner)
        return {};
    const qint64 limit = itemLimit();
    const qint64 since = Clock::shared().nowMs() - kWindowMs;
    QList<Item> shown;
    for (const Item &item : std::as_const(m_cached)) {
        if (qint64(shown.size()) >= limit)
            break;
        if (item.at > since)
            shown.append(item);
    }
    return shown;
}

void ClipboardCloud::postChanged()
{
    NotificationCenter::defaultCenter().post(kChangedNotification);
}

void ClipboardCloud::reset()
{
    ++m_revision;
    touchMigration();
    Preferences &defaults = *m_services.defaults;
    defaults.remove(kGrantKey);
    if (const std::optional<QString> owner = defaults.stringValue(kOwnerKey))
        defaults.remove(kPendingKeyPrefix + *owner);
    defaults.remove(kOwnerKey);
    m_cached.clear();
    m_cachedOwner.reset();
    m_pending = {};
    // After the caller's turn: a reset inside activeGrant() never reloads a page in the middle.
    QMetaObject::invokeMethod(this, [this] { postChanged(); }, Qt::QueuedConnection);
}

// ---- sync

void ClipboardCloud::requestSync()
{
    if (!activeGrant())
        return;
    if (m_running) {
        m_rerun = true;
        return;
    }
    m_running = true;
    Async::spawn(syncLoop(), "clipboard sync");
}

QCoro::Task<> ClipboardCloud::syncLoop()
{
    const QPointer<ClipboardCloud> self(this);
    do {
        m_rerun = false;
        try {
            co_await syncPass();
        } catch (const std::exception &error) {
            qCWarning(lcSync).noquote() << QStringLiteral("CLIPBOARD sync pass failed: %1").arg(logDescription(error));
        }
        if (!self)
            co_return;
    } while (m_rerun);
    m_running = false;
}

QCoro::Task<> ClipboardCloud::syncPass()
{
    const std::optional<Grant> grant = activeGrant();
    if (!grant)
        co_return;
    const qint64 revision = m_revision;
    const std::optional<QString> marker = currentGrant();
    if (!marker)
        co_return;
    const QPointer<ClipboardCloud> self(this);
    // The client outlives this instance while a request is out.
    const std::shared_ptr<BackendClient> client = m_client;
    const QList<PendingEntry> queue = loadPendingEntries(grant->owner);
    std::optional<PendingEntry> sending = queue.isEmpty() ? std::nullopt : std::optional<PendingEntry>(queue.first());
    while (true) {
        URLRequest request;
        try {
            request = client->makeRequest(QStringLiteral("me/clipboard"), sending ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET"));
        } catch (const std::exception &) {
            co_return; // no usable backend address
        }
        BackendClient::authorize(request, grant->token);
        request.setValue("X-Velor-Client", BackendClient::clientHeaderValue().toUtf8());
        request.networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        request.timeoutInterval = kRequestTimeout;
        if (sending) {
            request.setValue("Content-Type", "application/json");
            request.httpBody = sending->json;
        }
        BackendClient::Response response;
        bool sent = true;
        try {
            response = co_await client->perform(std::move(request));
        } catch (const std::exception &) {
            sent = false; // no connection, time-out: the queue stays for the next pass
        }
        if (!sent || !self)
            co_return;
        // An answer that arrived after a reset, a new grant or for another owner is not ours.
        if (m_revision != revision)
            co_return;
        if (currentGrant() != marker)
            co_return;
        const std::optional<Grant> now = activeGrant();
        if (!now || now->owner != grant->owner)
            co_return;
        if (!response.response || response.response->statusCode() != 200) {
            qCInfo(lcSync).noquote() << QStringLiteral("CLIPBOARD sync status=%1")
                                            .arg(response.response ? response.response->statusCode() : 0);
            co_return;
        }
        std::optional<Response> answer = Response::decode(response.body);
        if (!answer)
            co_return;
        if (sending) {
            // Captures made meanwhile are in the stored queue: it is read again, never overwritten.
            QList<PendingEntry> pending = loadPendingEntries(grant->owner);
            const Change sentChange = sending->change;
            pending.removeIf([&](const PendingEntry &entry) { return entry.change == sentChange; });
            storePending(grant->owner, pending);
            if (!pending.isEmpty()) {
                sending = pending.first();
                continue;
            }
        }
        m_cachedOwner = grant->owner;
        m_cached = std::move(answer->items);
        postChanged();
        co_return;
    }
}
