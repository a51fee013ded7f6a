/*
 * Turns a snippet into its JSON object and back, refusing an id that is not a plain UUID text.
 */
#include "context/Snippet.h"

Json::Ordered Snippet::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    json["id"] = Json::utf8(id.toString(QUuid::WithoutBraces).toUpper());
    json["name"] = Json::utf8(name);
    json["body"] = Json::utf8(body);
    return json;
}

Snippet Snippet::decode(const Json::Value &json)
{
    const QString idText = Json::require<QString>(json, "id");
    const QUuid uuid = QUuid::fromString(idText);
    // fromString() returns the null UUID for unreadable text, so a genuine all-zero id is
    // recognised by its text. The length rules out the braced form, which has 38 characters.
    if (idText.size() != 36 || (uuid.isNull() && idText != QStringLiteral("00000000-0000-0000-0000-000000000000")))
        throw Json::DecodingError(Json::DecodingError::Kind::dataCorrupted, "id");
    return {uuid, Json::require<QString>(json, "name"), Json::require<QString>(json, "body")};
}
