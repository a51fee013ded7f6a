/*
 * Converts the sync ledger to and from JSON and folds a push answer into it. The written form
 * leaves out absent optional members, and decoding accepts that form back but throws on a member
 * of the wrong kind. After a push, the base map takes the answered changes, which later merges
 * compare against.
 */
#include "settings/SettingsSyncLedger.h"

#include <QSet>

Json::Value SettingsSyncLedger::toJson() const
{
    Json::Value baseObject = Json::Value::object();
    for (const auto &[key, value] : base)
        baseObject[Json::utf8(key)] = value.toJson();
    Json::Value json{{"base", std::move(baseObject)}};
    if (account)
        json["account"] = Json::utf8(*account);
    if (rev)
        json["rev"] = std::int64_t(*rev);
    if (pending)
        json["pending"] = pending->toJson();
    return json;
}

SettingsSyncLedger SettingsSyncLedger::decode(const Json::Value &json)
{
    SettingsSyncLedger ledger;
    const Json::Value &baseObject = Json::require<Json::Value>(json, "base");
    if (!baseObject.is_object())
        throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "base");
    for (auto it = baseObject.begin(); it != baseObject.end(); ++it)
        ledger.base.insert_or_assign(Json::text(it.key()), SettingValue::decode(it.value()));
    ledger.account = Json::optional<QString>(json, "account");
    ledger.rev = Json::optional<qint64>(json, "rev");
    // A null "pending" counts as absent; anything else must decode as a mutation or the whole
    // decode throws.
    if (const auto pending = json.find("pending"); pending != json.end() && !pending->is_null())
        ledger.pending = SettingsMutation::decode(*pending);
    return ledger;
}

void SettingsSyncLedger::recordPush(const QString &mutationId, const QList<SettingsMutation::Change> &changes,
                                    const SettingsPushResult &result)
{
    QSet<QString> answered;
    for (const auto &applied : result.applied)
        answered.insert(applied.key);
    for (const auto &rejected : result.rejected)
        answered.insert(rejected.key);
    for (const SettingsMutation::Change &change : changes) {
        // The value stored is the one that was sent, not the setting's present local value, so an
        // edit made during the push still differs from the base.
        if (answered.contains(change.key))
            base.insert_or_assign(change.key, change.value);
    }
    if (pending && pending->mutationId == mutationId)
        pending.reset();
    // With 7 stored, an answer of 5 leaves 7.
    rev = std::max(rev.value_or(0), result.rev);
}
