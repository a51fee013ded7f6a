#pragma once

#include "history/HistorySyncLedger.h"
#include "history/ServerInteractionLog.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The decisions of a history sync pass, as pure functions of the server's listing, the local
// entries and the ledger.
namespace HistoryMerge {

// The kinds whose local entries a missing server record removes.
[[nodiscard]] const QSet<QString> &remoteDeletionKinds();

// The request ids of local entries the server no longer holds: entries that are not failed, of
// one of `kinds`, with a request id the listing lacks, created strictly inside the listing's
// window (oldest record + 600 s … min(newest record, now) − 600 s) and not before the protect
// mark. Nothing when no record says whether it is a history entry (an empty listing included).
[[nodiscard]] QSet<QString> remotelyDeletedRequestIds(const QList<ServerInteractionLog> &serverLogs,
                                                      const QList<HistorySyncLocalEntry> &localEntries,
                                                      std::optional<double> protectBeforeMs, const QSet<QString> &kinds,
                                                      const QDateTime &now);

// The server records to import, in the order received: history entries with a request id and an
// output text, of a known kind, neither held locally nor deleted here, the first of each id,
// after the clear mark, inside the retention window, and not a copy of a local entry without a
// request id (same kind and text within 120 s). Nothing with retention off.
[[nodiscard]] QList<ServerInteractionLog> importableServerLogs(const QList<ServerInteractionLog> &serverLogs,
                                                               const QList<HistorySyncLocalEntry> &localEntries,
                                                               const HistorySyncLedger &ledger,
                                                               const std::optional<QDateTime> &retentionCutoff, bool retentionOff);

} // namespace HistoryMerge
