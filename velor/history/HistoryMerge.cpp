/*
 * Compares a list of server logs with the local history entries and works out what sync should
 * change, without changing anything itself. remotelyDeletedRequestIds finds local entries the
 * server no longer lists, and importableServerLogs finds server logs that have no local
 * counterpart. Times arrive in milliseconds and are mostly compared in seconds.
 */
#include "history/HistoryMerge.h"

#include "core/Text.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace HistoryMerge {

namespace {

constexpr double kWindowMarginSeconds = 600;
constexpr double kNearDuplicateSeconds = 120;

// "dictate" → "dictate"; "ask" and "variants" → "ask"; anything else none.
std::optional<QString> mappedKind(const QString &kind)
{
    if (kind == QLatin1String("dictate"))
        return kind;
    if (kind == QLatin1String("ask") || kind == QLatin1String("variants"))
        return QStringLiteral("ask");
    return std::nullopt;
}

} // namespace

const QSet<QString> &remoteDeletionKinds()
{
    static const QSet<QString> kinds = {QStringLiteral("dictate"), QStringLiteral("ask")};
    return kinds;
}

QSet<QString> remotelyDeletedRequestIds(const QList<ServerInteractionLog> &serverLogs, const QList<HistorySyncLocalEntry> &localEntries,
                                        std::optional<double> protectBeforeMs, const QSet<QString> &kinds, const QDateTime &now)
{
    // When no log carries the historyEntry field, absence from the list is not taken as a
    // deletion. The test is also false for an empty list, which makes the first() call below
    // valid.
    const bool saysHistoryEntry = std::any_of(serverLogs.begin(), serverLogs.end(),
                                              [](const ServerInteractionLog &log) { return log.historyEntry.has_value(); });
    if (!saysHistoryEntry)
        return {};
    double oldest = serverLogs.first().createdAt;
    double newest = oldest;
    QSet<QString> listed;
    for (const ServerInteractionLog &log : serverLogs) {
        oldest = std::min(oldest, log.createdAt);
        newest = std::max(newest, log.createdAt);
        // Ids count as listed whatever the log's kind or historyEntry value, so an entry is kept
        // as long as any log mentions it.
        if (log.clientRequestId)
            listed.insert(*log.clientRequestId);
    }
    // Only entries well inside the span the list covers can be judged missing. With logs from
    // 10000 s to 20000 s and now at 15000 s, the bounds are 10600 and 14400, both exclusive; a
    // span of 1200 s or less removes nothing.
    const double lower = oldest / 1000.0 + kWindowMarginSeconds;
    const double upper = std::min(newest / 1000.0, double(now.toMSecsSinceEpoch()) / 1000.0) - kWindowMarginSeconds;
    const std::optional<double> protectSeconds = protectBeforeMs ? std::optional(*protectBeforeMs / 1000.0) : std::nullopt;

    QSet<QString> removed;
    for (const HistorySyncLocalEntry &entry : localEntries) {
        if (entry.isFailed || !kinds.contains(entry.kind))
            continue;
        if (!entry.requestId || entry.requestId->isEmpty() || listed.contains(*entry.requestId))
            continue;
        const double created = entry.createdAtSeconds();
        if (!(created > lower && created < upper))
            continue;
        if (protectSeconds && created < *protectSeconds)
            continue;
        removed.insert(*entry.requestId);
    }
    return removed;
}

QList<ServerInteractionLog> importableServerLogs(const QList<ServerInteractionLog> &serverLogs,
                                                 const QList<HistorySyncLocalEntry> &localEntries, const HistorySyncLedger &ledger,
                                                 const std::optional<QDateTime> &retentionCutoff, bool retentionOff)
{
    if (retentionOff)
        return {};
    QSet<QString> held;
    // Entries without a request id by kind and trimmed text: their creation times in seconds.
    QHash<QString, QList<double>> unkeyed;
    for (const HistorySyncLocalEntry &entry : localEntries) {
        // A failed entry does not hold its id, so the server's log of the same request can still
        // be imported.
        if (entry.requestId && !entry.isFailed)
            held.insert(*entry.requestId);
        // The key must be built exactly as in the twins lookup below: kind, newline, trimmed text.
        if (!entry.requestId)
            unkeyed[entry.kind + QLatin1Char('\n') + Text::trimmed(entry.text)].append(entry.createdAtSeconds());
    }
    const QSet<QString> pending(ledger.pendingDeletes.begin(), ledger.pendingDeletes.end());
    const std::optional<double> cutoffSeconds =
        retentionCutoff ? std::optional(double(retentionCutoff->toMSecsSinceEpoch()) / 1000.0) : std::nullopt;

    QSet<QString> seen;
    QList<ServerInteractionLog> result;
    for (const ServerInteractionLog &log : serverLogs) {
        // The field is optional, so this skips logs where it is absent as well as those where it
        // is false.
        if (log.historyEntry != true)
            continue;
        if (!log.clientRequestId || log.clientRequestId->isEmpty())
            continue;
        if (!log.outputText)
            continue;
        const QString output = Text::trimmed(*log.outputText);
        if (output.isEmpty())
            continue;
        const std::optional<QString> kind = mappedKind(log.kind);
        if (!kind)
            continue;
        const QString &id = *log.clientRequestId;
        if (held.contains(id) || pending.contains(id))
            continue;
        if (seen.contains(id))
            continue;
        // The id is marked before the time and twin checks, so the first log to get this far
        // decides for its id, even if it is then rejected.
        seen.insert(id);
        // Both sides are in milliseconds here, and a log made at the very moment of the clearing
        // counts as cleared.
        if (ledger.clearedAtMs && log.createdAt <= *ledger.clearedAtMs)
            continue;
        const double created = log.createdAt / 1000.0;
        if (cutoffSeconds && created < *cutoffSeconds)
            continue;
        const auto twins = unkeyed.constFind(*kind + QLatin1Char('\n') + output);
        // A local entry without a request id can only be recognised by kind, text and time. For
        // one created at 1000 s, a log with the same text at 1120 s is a duplicate, while one at
        // 1121 s is imported.
        if (twins != unkeyed.constEnd()
            && std::any_of(twins->begin(), twins->end(),
                           [created](double local) { return std::abs(local - created) <= kNearDuplicateSeconds; }))
            continue;
        result.append(log);
    }
    return result;
}

} // namespace HistoryMerge
