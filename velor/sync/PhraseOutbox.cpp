#include "sync/PhraseOutbox.h"

#include "platform/preferences/Preferences.h"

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
    outbox.account = Json::optional<QString>(json, "account");
    outbox.adopted = Json::optional<bool>(json, "adopted").value_or(false);
    outbox.localIsForeign = Json::optional<bool>(json, "localIsForeign").value_or(false);
    outbox.legacyToppedUp = Json::optional<bool>(json, "legacyToppedUp").value_or(false);
    if (json.contains("sealed")) {
        for (const Json::Value &element : json.at("sealed")) {
            PhraseMutation mutation;
            mutation.mutationId = Json::require<QString>(element, "mutationId");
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
    if (m_defaults)
        m_defaults->setValue(kKey, PreferenceValue(Json::encode(outbox.encode())));
}
