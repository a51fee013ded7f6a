/*
 * Turns the sync ledger into JSON bytes and back, and reduces a history log to the fields compared
 * with server entries. The two clear times are optional in both directions, so an unset one leaves
 * no key and reads back as unset.
 */
#include "history/HistorySyncLedger.h"

#include "core/Json.h"
#include "history/InteractionLog.h"

#include <cmath>

void HistorySyncLedger::addPendingDelete(const QString &requestId)
{
    if (!pendingDeletes.contains(requestId))
        pendingDeletes.append(requestId);
    // An id already listed keeps its old place, so adding it again does not save it from this
    // trim. With 501 ids the first one goes.
    if (pendingDeletes.size() > kMaxPendingDeletes)
        pendingDeletes.remove(0, pendingDeletes.size() - kMaxPendingDeletes);
}

std::optional<QByteArray> HistorySyncLedger::encode() const
{
    Json::Value json = Json::Value::object();
    Json::Value deletes = Json::Value::array();
    for (const QString &id : pendingDeletes)
        deletes.push_back(Json::utf8(id));
    json["pendingDeletes"] = std::move(deletes);
    json["pendingClearAll"] = pendingClearAll;
    for (const auto &[key, value] : {std::pair{"clearedAtMs", clearedAtMs}, std::pair{"protectBeforeMs", protectBeforeMs}}) {
        if (!value)
            continue;
        // JSON has no form for NaN or infinity, so one such time gives up the whole ledger, and
        // saveSyncLedger() then removes the stored copy.
        if (!std::isfinite(*value))
            return std::nullopt;
        json[key] = *value;
    }
    return Json::encode(json);
}

std::optional<HistorySyncLedger> HistorySyncLedger::decode(const QByteArray &bytes)
{
    const auto json = Json::parse(bytes);
    if (!json || !json->is_object())
        return std::nullopt;
    HistorySyncLedger ledger;
    ledger.pendingDeletes = Json::lenient<QStringList>(*json, "pendingDeletes").value_or(QStringList());
    ledger.clearedAtMs = Json::lenient<double>(*json, "clearedAtMs");
    ledger.pendingClearAll = Json::lenient<bool>(*json, "pendingClearAll").value_or(false);
    ledger.protectBeforeMs = Json::lenient<double>(*json, "protectBeforeMs");
    return ledger;
}

// The date is rounded to whole milliseconds while the seconds keep the fraction: 1500.6 gives 1501
// ms but 1.5006 s.
HistorySyncLocalEntry::HistorySyncLocalEntry(const InteractionLog &log)
    : requestId(log.requestId),
      kind(log.kind == InteractionKind::dictate ? QStringLiteral("dictate") : QStringLiteral("ask")),
      text(log.outputText.value_or(QString())),
      createdAt(QDateTime::fromMSecsSinceEpoch(qint64(std::llround(log.createdAt)), Qt::UTC)),
      isFailed(log.status == QStringLiteral("failed")),
      m_createdAtSeconds(log.createdAt / 1000.0)
{
}
