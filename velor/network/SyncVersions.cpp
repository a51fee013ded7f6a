/*
 * Compares the data versions a response announces with those already applied and asks the
 * registered handler to fetch what changed. ingest parses the header, stores differing versions as
 * pending, marks each chosen server and domain as in flight and calls the handler once the lock is
 * free. The holder of a Refresh must end it with complete, or that pair stays blocked until reset.
 * recordApplied is the shortcut for data that came with the response itself. Version records and
 * attempt times go to Preferences, while the registration and the in-flight marks live in memory.
 */
#include "network/SyncVersions.h"

#include "core/Log.h"

#include "platform/preferences/Preferences.h"

#include <QRegularExpression>

#include <vector>

namespace {

const QString kAppliedKey = QStringLiteral("velor.sync.applied");
const QString kPendingKey = QStringLiteral("velor.sync.pending");
const QString kAttemptsKeyPrefix = QStringLiteral("velor.sync.attempts.");
constexpr double kAttemptWindowSeconds = 60;

struct State {
    Preferences *storage = nullptr;
    SyncVersions::StorageTag tag = SyncVersions::StorageTag::app;
    QSet<QString> watched{SyncVersions::scopes.begin(), SyncVersions::scopes.end()};
    SyncVersions::Handler handler;
    std::optional<QDateTime> lastHeaderDate;
    QSet<QString> inFlight; // "<host key>|<domain>"
};

// Everything below runs with SyncVersions::lock() held.
State &state()
{
    static State instance;
    return instance;
}

bool isRegistered(const State &s) { return s.storage && s.handler; }

Preferences &bookkeeping(const State &s) { return isRegistered(s) ? *s.storage : Preferences::group(); }

// The tag separates only the attempt times, so app and keyboard do not hold each other back;
// applied and pending use the same keys for both.
QString attemptsKey(SyncVersions::StorageTag tag)
{
    return kAttemptsKeyPrefix + (tag == SyncVersions::StorageTag::app ? QStringLiteral("app") : QStringLiteral("keyboard"));
}

// One string serves as the in-flight mark and as the key in the attempts record, e.g.
// "host:8443|me".
QString markOf(const QString &host, const QString &domain) { return host + QLatin1Char('|') + domain; }

// {host: {domain: version}} records.
std::optional<QString> versionIn(const Preferences &preferences, const QString &key, const QString &host, const QString &domain)
{
    const auto hosts = preferences.dictionaryValue(key);
    if (!hosts)
        return std::nullopt;
    const auto hostEntry = hosts->find(host);
    // An entry of the wrong shape reads as no version, so the next announcement simply counts as a
    // change.
    if (hostEntry == hosts->end() || !hostEntry->second.toDictionary())
        return std::nullopt;
    const PreferenceValue::Dictionary &domains = *hostEntry->second.toDictionary();
    const auto domainEntry = domains.find(domain);
    if (domainEntry == domains.end())
        return std::nullopt;
    return domainEntry->second.toString();
}

// Reads the whole record, changes one entry and writes the record back, so callers must hold the
// lock across it. No version means removal.
void setVersionIn(Preferences &preferences, const QString &key, const QString &host, const QString &domain,
                  const std::optional<QString> &version)
{
    PreferenceValue::Dictionary hosts = preferences.dictionaryValue(key).value_or(PreferenceValue::Dictionary());
    PreferenceValue::Dictionary domains;
    if (const auto it = hosts.find(host); it != hosts.end() && it->second.toDictionary())
        domains = *it->second.toDictionary();
    if (version)
        domains.insert_or_assign(domain, PreferenceValue(*version));
    else
        domains.erase(domain);
    // Empty levels are not kept: removing "me" from {host: {me: 7}} drops the host, and with no
    // host left the key itself.
    if (domains.empty())
        hosts.erase(host);
    else
        hosts.insert_or_assign(host, PreferenceValue(std::move(domains)));
    if (hosts.empty())
        preferences.remove(key);
    else
        preferences.setValue(key, PreferenceValue(std::move(hosts)));
}

// The pending entry of a server and domain goes once that version is applied.
void clearPendingIfApplied(Preferences &preferences, const QString &host, const QString &domain)
{
    // Only an equal version is cleared. With 42 applied and 43 pending, the pending entry stays,
    // because 43 is still to be fetched.
    const std::optional<QString> applied = versionIn(preferences, kAppliedKey, host, domain);
    if (applied && versionIn(preferences, kPendingKey, host, domain) == applied)
        setVersionIn(preferences, kPendingKey, host, domain, std::nullopt);
}

bool isToken(const QString &text)
{
    // Separators inside a version mark a malformed pair: "me=7=8" is split at the first "=", and
    // the remaining "7=8" is refused here.
    static const QRegularExpression separatorOrSpace(QStringLiteral("[\\s=,;]"));
    return !text.isEmpty() && !text.contains(separatorOrSpace);
}

} // namespace

std::recursive_mutex &SyncVersions::lock()
{
    static std::recursive_mutex instance;
    return instance;
}

std::optional<QDateTime> SyncVersions::lastHeaderDate()
{
    std::lock_guard locker(lock());
    return state().lastHeaderDate;
}

void SyncVersions::setLastHeaderDate(std::optional<QDateTime> date)
{
    std::lock_guard locker(lock());
    state().lastHeaderDate = std::move(date);
}

void SyncVersions::setRegistration(Preferences *storage, StorageTag tag, QSet<QString> watched, Handler handler)
{
    std::lock_guard locker(lock());
    State &s = state();
    // In-flight marks and the header date survive a new registration, and records in the previous
    // storage are not carried over to the new one.
    s.storage = storage;
    s.tag = tag;
    s.watched = std::move(watched);
    s.handler = std::move(handler);
}

void SyncVersions::reset()
{
    std::lock_guard locker(lock());
    // Stored records are untouched, so a recent attempt still holds back a refresh after a reset.
    state() = State();
}

std::map<QString, QString> SyncVersions::parseHeader(const QString &value)
{
    static const QRegularExpression pairSeparator(QStringLiteral("[,;]"));
    std::map<QString, QString> versions;
    for (const QString &pair : value.split(pairSeparator, Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString domain = pair.left(equals).trimmed();
        const QString version = pair.mid(equals + 1).trimmed();
        // Names match case-sensitively. Of two valid pairs for one domain the later wins:
        // "me=7,me=8" gives 8.
        if (scopes.contains(domain) && isToken(version))
            versions.insert_or_assign(domain, version);
    }
    return versions;
}

std::optional<QString> SyncVersions::hostKey(const std::optional<QUrl> &url)
{
    if (!url)
        return std::nullopt;
    const QString host = url->host().toLower();
    if (host.isEmpty())
        return std::nullopt;
    // QUrl reports -1 when no port is written. An explicit default port is kept, so "host:443" and
    // "host" are separate servers here.
    if (url->port() >= 0)
        return host + QLatin1Char(':') + QString::number(url->port());
    return host;
}

void SyncVersions::ingest(const std::optional<HTTPResponse> &response, const QDateTime &receivedAt)
{
    if (!response)
        return;
    const std::optional<QString> header = response->value("X-Velor-Sync");
    const std::optional<QString> host = hostKey(response->url());
    if (!header || !host)
        return;
    const std::map<QString, QString> announced = parseHeader(*header);
    if (announced.empty())
        return;

    // Milliseconds are kept as a fraction. The window is measured with the caller's receivedAt,
    // not with a clock read here.
    const double now = double(receivedAt.toMSecsSinceEpoch()) / 1000.0;
    std::vector<Refresh> refreshes;
    Handler handler;
    {
        std::lock_guard locker(lock());
        State &s = state();
        s.lastHeaderDate = receivedAt;
        Preferences &store = bookkeeping(s);
        const bool registered = isRegistered(s);
        // Edited as a local copy and written back once after the loop, and only when an attempt
        // was added.
        PreferenceValue::Dictionary attempts =
            store.dictionaryValue(attemptsKey(s.tag)).value_or(PreferenceValue::Dictionary());
        bool attemptsChanged = false;

        // Walking scopes rather than the sorted map keeps the refreshes in the order config, me,
        // dict.
        for (const QString &domain : scopes) {
            const auto it = announced.find(domain);
            if (it == announced.end())
                continue;
            const QString &version = it->second;
            const std::optional<QString> applied = versionIn(store, kAppliedKey, *host, domain);
            // Versions are compared for equality only, since they are opaque tokens: an announced
            // 41 after an applied 42 is a change too. With nothing applied the comparison is
            // false.
            if (applied == version) {
                setVersionIn(store, kPendingKey, *host, domain, std::nullopt);
                continue;
            }
            // Stored before the checks below, so an announcement that leads to no refresh is still
            // remembered.
            setVersionIn(store, kPendingKey, *host, domain, version);
            if (!registered || !s.watched.contains(domain))
                continue;
            const QString mark = markOf(*host, domain);
            // A newer version announced during a refresh only becomes pending; complete does not
            // start it, a later ingest does.
            if (s.inFlight.contains(mark))
                continue;
            if (const auto attempt = attempts.find(mark); attempt != attempts.end()) {
                // A time in the future (the clock went back) counts as no attempt.
                const std::optional<double> at = attempt->second.toNumber();
                // With an attempt at 1000.0, a response at 1059.9 is skipped and one at 1060.0
                // goes through.
                if (at && *at <= now && now - *at < kAttemptWindowSeconds)
                    continue;
            }
            // Marked under the lock, before the handler runs, so a response ingested meanwhile
            // cannot produce a second Refresh for the pair.
            s.inFlight.insert(mark);
            // The time is that of the start, whatever the outcome, so a failed refresh also waits
            // out the window.
            attempts.insert_or_assign(mark, PreferenceValue(now));
            attemptsChanged = true;
            refreshes.push_back({domain, version, *host, applied});
        }
        if (attemptsChanged)
            store.setValue(attemptsKey(s.tag), PreferenceValue(std::move(attempts)));
        // Copied under the lock, so replacing the registration during the calls below cannot
        // change the function being called.
        handler = s.handler;
    }
    for (const Refresh &refresh : refreshes) {
        qCInfo(lcSync).noquote() << QStringLiteral("MAC-SYNC refresh domain=%1 version=%2 host=%3")
                                         .arg(refresh.domain, refresh.version, refresh.host);
        // Refreshes are collected only while registered, so the copied handler is set whenever
        // this loop runs.
        handler(refresh);
    }
}

bool SyncVersions::isApplied(const Refresh &refresh)
{
    std::lock_guard locker(lock());
    return versionIn(bookkeeping(state()), kAppliedKey, refresh.host, refresh.domain) == refresh.version;
}

void SyncVersions::complete(const Refresh &refresh, bool success)
{
    std::lock_guard locker(lock());
    State &s = state();
    // Removed on failure as well, otherwise the pair could never be tried again.
    s.inFlight.remove(markOf(refresh.host, refresh.domain));
    Preferences &store = bookkeeping(s);
    if (success)
        setVersionIn(store, kAppliedKey, refresh.host, refresh.domain, refresh.version);
    // Must follow the write above to see the new version. After a failure the pending entry
    // normally stays, unless the same version was recorded as applied by another path.
    clearPendingIfApplied(store, refresh.host, refresh.domain);
}

bool SyncVersions::recordApplied(const std::optional<HTTPResponse> &response, const QString &scope)
{
    if (!response)
        return false;
    const std::optional<QString> host = hostKey(response->url());
    const std::optional<QString> header = response->value("X-Velor-Sync");
    if (!host || !header)
        return false;
    // parseHeader drops unknown domains, so a scope outside scopes ends in false below.
    const std::map<QString, QString> announced = parseHeader(*header);
    const auto it = announced.find(scope);
    if (it == announced.end())
        return false;
    std::lock_guard locker(lock());
    Preferences &store = bookkeeping(state());
    // In-flight marks and attempt times are left alone; a Refresh already running for this domain
    // still needs its complete.
    setVersionIn(store, kAppliedKey, *host, scope, it->second);
    clearPendingIfApplied(store, *host, scope);
    return true;
}
