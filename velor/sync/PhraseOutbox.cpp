/*
 * Holds phrase edits from the moment they are recorded until the server has them, turns them into
 * stored JSON and back, and replays them over a phrase list. Operations wait in `open`, move into
 * `sealed` under a mutation id when they are about to be pushed, and leave once the push is
 * settled or another account takes over. Everything sealed is older than everything open, and
 * replaying relies on that order. The outbox methods change memory alone, so a caller has to load,
 * change and save through the store for a change to last.
 */
#include "sync/PhraseOutbox.h"

#include "platform/preferences/Preferences.h"

#include <QHash>
#include <QUuid>

#include <algorithm>

// The keys written for each kind must match what decodeOp requires. A key renamed on one side
// makes the decode throw, and load then answers with an empty outbox, so the unsent edits are
// gone.
Json::Ordered PhraseOutbox::encodeOp(const PhraseOp &op)
{
    Json::Ordered json = Json::Ordered::object();
    switch (op.kind) {
    case PhraseOp::Kind::upsert:
        json["op"] = "upsert";
        json["id"] = Json::utf8(op.id);
        json["name"] = Json::utf8(op.name);
        json["body"] = Json::utf8(op.body);
        break;
    case PhraseOp::Kind::remove:
        json["op"] = "delete";
        json["id"] = Json::utf8(op.id);
        // Left out when absent, so it reads back as no name rather than as an empty one;
        // remapPhraseOps looks the server's phrase up by this name.
        if (op.localName)
            json["localName"] = Json::utf8(*op.localName);
        break;
    case PhraseOp::Kind::reorder: {
        json["op"] = "reorder";
        Json::Ordered ids = Json::Ordered::array();
        for (const QString &id : op.ids)
            ids.push_back(Json::utf8(id));
        json["ids"] = ids;
        break;
    }
    }
    return json;
}

PhraseOp PhraseOutbox::decodeOp(const Json::Value &json)
{
    const QString kind = Json::require<QString>(json, "op");
    if (kind == QLatin1String("upsert"))
        return PhraseOp::upsert(Json::require<QString>(json, "id"), Json::require<QString>(json, "name"),
                                Json::require<QString>(json, "body"));
    if (kind == QLatin1String("delete"))
        return PhraseOp::remove(Json::require<QString>(json, "id"), Json::optional<QString>(json, "localName"));
    if (kind == QLatin1String("reorder"))
        return PhraseOp::reorder(Json::require<QStringList>(json, "ids"));
    // One unknown kind ends the whole decode instead of being skipped: a sequence with a step
    // missing from its middle would replay to a different list.
    throw Json::DecodingError(Json::DecodingError::Kind::dataCorrupted, "unknown phrase op " + kind.toStdString());
}

Json::Ordered PhraseOutbox::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    if (account)
        json["account"] = Json::utf8(*account);
    json["adopted"] = adopted;
    json["localIsForeign"] = localIsForeign;
    json["legacyToppedUp"] = legacyToppedUp;
    Json::Ordered sealedJson = Json::Ordered::array();
    for (const PhraseMutation &mutation : sealed) {
        Json::Ordered ops = Json::Ordered::array();
        for (const PhraseOp &op : mutation.ops)
            ops.push_back(encodeOp(op));
        sealedJson.push_back(Json::Ordered{{"mutationId", Json::utf8(mutation.mutationId)}, {"ops", ops}});
    }
    json["sealed"] = sealedJson;
    Json::Ordered openJson = Json::Ordered::array();
    for (const PhraseOp &op : open)
        openJson.push_back(encodeOp(op));
    json["open"] = openJson;
    return json;
}

PhraseOutbox PhraseOutbox::decode(const Json::Value &json)
{
    if (!json.is_object())
        throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "phrase outbox is not an object");
    PhraseOutbox outbox;
    // A missing account stays unset, which bind takes as an unscoped outbox: the next tag adopts
    // it together with its operations.
    outbox.account = Json::optional<QString>(json, "account");
    // Read as false when missing, which sends the engine's next pass through the first-time merge
    // again.
    outbox.adopted = Json::optional<bool>(json, "adopted").value_or(false);
    outbox.localIsForeign = Json::optional<bool>(json, "localIsForeign").value_or(false);
    outbox.legacyToppedUp = Json::optional<bool>(json, "legacyToppedUp").value_or(false);
    if (json.contains("sealed")) {
        for (const Json::Value &element : json.at("sealed")) {
            PhraseMutation mutation;
            mutation.mutationId = Json::require<QString>(element, "mutationId");
            // An empty array passes here; a missing or differently typed "ops" fails the whole
            // outbox.
            if (!element.contains("ops") || !element.at("ops").is_array())
                throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "phrase mutation without ops");
            for (const Json::Value &op : element.at("ops"))
                mutation.ops.append(decodeOp(op));
            outbox.sealed.append(mutation);
        }
    }
    if (json.contains("open")) {
        if (!json.at("open").is_array())
            throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "phrase outbox open is not an array");
        for (const Json::Value &op : json.at("open"))
            outbox.open.append(decodeOp(op));
    }
    return outbox;
}

// The empty outbox returned on failure has no account, so the next bind scopes it without marking
// the local list foreign.
PhraseOutbox PhraseOutboxStore::load() const
{
    if (!m_defaults)
        return {};
    const std::optional<QByteArray> data = m_defaults->dataValue(kKey);
    if (!data)
        return {};
    const std::optional<Json::Value> json = Json::parse(*data);
    if (!json)
        return {};
    try {
        return PhraseOutbox::decode(*json);
    } catch (const std::exception &) {
        return {};
    }
}

void PhraseOutboxStore::save(const PhraseOutbox &outbox) const
{
    if (!m_defaults)
        return;
    // Edits not yet on the server exist nowhere else: on disk before the caller goes on.
    m_defaults->setValue(kKey, PreferenceValue(Json::encode(outbox.encode())));
    m_defaults->flush();
}

QString PhraseOutbox::newMutationId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

bool PhraseOutbox::bind(const QString &tag)
{
    // The flags and operations stay as they are; edits made before any account was known go to the
    // first one bound.
    if (!account) {
        account = tag;
        return true;
    }
    if (*account == tag)
        return false;
    // Nothing of the previous account may reach the new one. Clearing `adopted` forces a fresh
    // merge with the server's list, and `localIsForeign` keeps that merge from uploading the old
    // account's phrases as missing ones.
    account = tag;
    adopted = false;
    localIsForeign = true;
    legacyToppedUp = false;
    sealed.clear();
    open.clear();
    return true;
}

QList<PhraseOp> PhraseOutbox::pendingOps() const
{
    QList<PhraseOp> ops;
    for (const PhraseMutation &mutation : sealed)
        ops.append(mutation.ops);
    ops.append(open);
    return ops;
}

// The first sealed mutation is returned again on each call until it is removed, so a retry carries
// the same id and operations. With 5 open operations and a limit of 2, the first call seals 2 and
// leaves 3 open; the second call returns those same 2. The outbox changes when something is
// sealed, so the caller saves it before pushing.
std::optional<PhraseMutation> PhraseOutbox::nextMutation(int limit)
{
    if (!sealed.isEmpty())
        return sealed.first();
    if (open.isEmpty())
        return std::nullopt;
    // Without the lower bound a limit of 0 would seal an empty mutation and leave `open` as it
    // was.
    const qsizetype count = std::min<qsizetype>(std::max(limit, 1), open.size());
    PhraseMutation mutation{newMutationId(), open.mid(0, count)};
    open.remove(0, count);
    sealed.append(mutation);
    return mutation;
}

// Five open operations with a limit of 2 become mutations of 2, 2 and 1, behind those already
// sealed. The returned ids cover the earlier ones too, so the caller can later remove exactly this
// set and keep whatever was added meanwhile.
QStringList PhraseOutbox::sealAll(int limit)
{
    // At least 1, or the loop below would take nothing each round and not end.
    const qsizetype size = std::max(limit, 1);
    while (!open.isEmpty()) {
        const qsizetype count = std::min(size, open.size());
        sealed.append({newMutationId(), open.mid(0, count)});
        open.remove(0, count);
    }
    QStringList ids;
    for (const PhraseMutation &mutation : sealed)
        ids.append(mutation.mutationId);
    return ids;
}

void PhraseOutbox::renewMutationId(const QString &mutationId)
{
    for (PhraseMutation &mutation : sealed) {
        if (mutation.mutationId == mutationId) {
            // Place and operations stay the same, so the order of edits is unaffected.
            mutation.mutationId = newMutationId();
            return;
        }
    }
}

void PhraseOutbox::split(const QString &mutationId)
{
    for (qsizetype i = 0; i < sealed.size(); ++i) {
        if (sealed[i].mutationId != mutationId)
            continue;
        // Copied first, because removing the element destroys the list being read.
        const QList<PhraseOp> ops = sealed[i].ops;
        sealed.remove(i);
        // Inserting at i + k keeps the operations in order and ahead of later mutations: [A with 3
        // operations, B] becomes [A1, A2, A3, B]. Each part needs its own id, as it is now a
        // different mutation.
        for (qsizetype k = 0; k < ops.size(); ++k)
            sealed.insert(i + k, PhraseMutation{newMutationId(), {ops[k]}});
        return;
    }
}

void PhraseOutbox::drop(const QString &mutationId)
{
    // Takes every entry with the id, where removeFirst stops after one.
    sealed.removeIf([&](const PhraseMutation &mutation) { return mutation.mutationId == mutationId; });
}

void PhraseOutbox::removeFirst(const QString &mutationId)
{
    for (qsizetype i = 0; i < sealed.size(); ++i) {
        if (sealed[i].mutationId == mutationId) {
            sealed.remove(i);
            return;
        }
    }
}

void PhraseOutbox::prepend(const QList<PhraseOp> &ops, int limit)
{
    if (ops.isEmpty())
        return;
    // With nothing sealed the front of `open` is the front of everything, and the operations can
    // share a mutation with later edits.
    if (sealed.isEmpty()) {
        open = ops + open;
        return;
    }
    // Something sealed goes out before `open`, so these operations need mutations of their own in
    // front. Existing ones are not extended, since their ids may already have been sent. Three
    // operations with a limit of 2 give runs of 2 and 1.
    const qsizetype size = std::max(limit, 1);
    QList<PhraseMutation> runs;
    for (qsizetype start = 0; start < ops.size(); start += size)
        runs.append({newMutationId(), ops.mid(start, size)});
    sealed = runs + sealed;
}

QList<PhraseItem> applyPhraseOps(const QList<PhraseOp> &ops, QList<PhraseItem> items)
{
    // The items' lower-cased ids, kept beside them: each id is lower-cased once, not per operation.
    QStringList keys;
    // `keys` and `items` stay parallel: each branch below has to change both at the same index.
    keys.reserve(items.size());
    for (const PhraseItem &item : items)
        keys.append(item.id.toLower());
    for (const PhraseOp &op : ops) {
        switch (op.kind) {
        case PhraseOp::Kind::upsert: {
            const qsizetype match = keys.indexOf(op.id.toLower());
            if (match >= 0) {
                items[match].name = op.name;
                items[match].body = op.body;
            } else {
                items.append({op.id, op.name, op.body});
                keys.append(op.id.toLower());
            }
            break;
        }
        case PhraseOp::Kind::remove: {
            const QString id = op.id.toLower();
            // Backwards, so that a removal does not shift the indexes still to be visited.
            for (qsizetype i = keys.size() - 1; i >= 0; --i) {
                if (keys[i] == id) {
                    keys.remove(i);
                    items.remove(i);
                }
            }
            break;
        }
        case PhraseOp::Kind::reorder: {
            // Each id's positions in list order, and how many of them are taken: the first untaken
            // item with an id is found by one lookup.
            QHash<QString, std::pair<QList<qsizetype>, qsizetype>> positions;
            positions.reserve(keys.size());
            for (qsizetype i = 0; i < keys.size(); ++i)
                positions[keys[i]].first.append(i);
            QList<bool> taken(items.size(), false);
            QList<PhraseItem> ordered;
            QStringList orderedKeys;
            ordered.reserve(items.size());
            orderedKeys.reserve(items.size());
            for (const QString &wanted : op.ids) {
                const auto found = positions.find(wanted.toLower());
                // Ids without an item, and repeats beyond the number of items with that id, are
                // passed over.
                if (found == positions.end() || found->second == found->first.size())
                    continue;
                const qsizetype i = found->first[found->second++];
                taken[i] = true;
                ordered.append(items[i]);
                orderedKeys.append(keys[i]);
            }
            // Items the reorder does not name follow at the end, so none is lost: A, B, C, D
            // reordered by [C, A] gives C, A, B, D.
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (!taken[i]) {
                    ordered.append(items[i]);
                    orderedKeys.append(keys[i]);
                }
            }
            // Both lists are replaced together, since the next operation looks up positions in the
            // new order.
            items = std::move(ordered);
            keys = std::move(orderedKeys);
            break;
        }
        }
    }
    return items;
}
