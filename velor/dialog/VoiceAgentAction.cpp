/*
 * Converts agent actions to and from flat JSON. One switch supplies the kind strings for both
 * directions: encode() writes the string together with the payload members of that kind, and
 * decode() finds the kind through the same switch before it requires those same members. Fields
 * that do not belong to the kind are not written, so a stray value in them is lost on the way
 * through JSON.
 */
#include "dialog/VoiceAgentAction.h"

namespace {

// kindFromRawValue() searches this table, so a kind added to the enum but not here could be
// encoded yet would be refused by decode().
constexpr VoiceAgentAction::Kind kKinds[] = {
    VoiceAgentAction::Kind::insert, VoiceAgentAction::Kind::copyBlock, VoiceAgentAction::Kind::snippet,
    VoiceAgentAction::Kind::calendar, VoiceAgentAction::Kind::options, VoiceAgentAction::Kind::optionsPending,
    VoiceAgentAction::Kind::text, VoiceAgentAction::Kind::send, VoiceAgentAction::Kind::clearInput,
};

std::string utf8(const QString &text) { return text.toStdString(); }

} // namespace

QString VoiceAgentAction::kindRawValue(Kind kind)
{
    switch (kind) {
    case Kind::insert: return QStringLiteral("insert");
    case Kind::copyBlock: return QStringLiteral("copyBlock");
    case Kind::snippet: return QStringLiteral("snippet");
    case Kind::calendar: return QStringLiteral("calendar");
    case Kind::options: return QStringLiteral("options");
    case Kind::optionsPending: return QStringLiteral("optionsPending");
    case Kind::text: return QStringLiteral("text");
    case Kind::send: return QStringLiteral("send");
    case Kind::clearInput: return QStringLiteral("clearInput");
    }
    // Reached only with a value outside the enumerators, since each of them returns above.
    return {};
}

std::optional<VoiceAgentAction::Kind> VoiceAgentAction::kindFromRawValue(const QString &raw)
{
    // Comparing with kindRawValue() avoids a second list of strings. The comparison is
    // case-sensitive: "copyBlock" is found, "copyblock" gives nullopt.
    for (Kind kind : kKinds) {
        if (kindRawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

Json::Ordered VoiceAgentAction::encode() const
{
    Json::Ordered object = Json::Ordered::object();
    object["kind"] = utf8(kindRawValue(kind));
    switch (kind) {
    case Kind::insert:
    case Kind::copyBlock:
    case Kind::text:
        object["text"] = utf8(text);
        break;
    case Kind::snippet:
        object["name"] = utf8(name);
        break;
    case Kind::calendar:
        object["json"] = utf8(json);
        break;
    case Kind::options: {
        // Made as an array from the start, so an empty list is still written as [] and the member
        // that decode() requires is present.
        Json::Ordered array = Json::Ordered::array();
        for (const QString &item : items)
            array.push_back(utf8(item));
        object["items"] = std::move(array);
        break;
    }
    case Kind::clearInput:
        object["before"] = utf8(before);
        object["after"] = utf8(after);
        break;
    case Kind::optionsPending:
    case Kind::send:
        break;
    }
    return object;
}

VoiceAgentAction VoiceAgentAction::decode(const Json::Value &json)
{
    const QString raw = Json::require<QString>(json, "kind");
    const auto kind = kindFromRawValue(raw);
    // A string that names no kind ends here as dataCorrupted, before any payload member is looked
    // at.
    if (!kind)
        throw Json::DecodingError(Json::DecodingError::Kind::dataCorrupted, "kind");
    switch (*kind) {
    case Kind::insert: return insert(Json::require<QString>(json, "text"));
    case Kind::copyBlock: return copyBlock(Json::require<QString>(json, "text"));
    case Kind::text: return plainText(Json::require<QString>(json, "text"));
    case Kind::snippet: return snippet(Json::require<QString>(json, "name"));
    case Kind::calendar: return calendar(Json::require<QString>(json, "json"));
    case Kind::options: return options(Json::require<QStringList>(json, "items"));
    case Kind::clearInput:
        return clearInput(Json::require<QString>(json, "before"), Json::require<QString>(json, "after"));
    case Kind::optionsPending: return optionsPending();
    case Kind::send: return send();
    }
    return send();
}
