/*
 * Reads the server's phrase list from JSON, strict about the outer shape but tolerant of single
 * bad elements.
 */
#include "sync/PhraseServerList.h"

PhraseServerList::Item PhraseServerList::Item::decode(const Json::Value &json)
{
    Item item;
    // May be absent; phraseItems then finds or derives an id.
    item.id = Json::optional<QString>(json, "id");
    item.name = Json::require<QString>(json, "name");
    item.body = Json::require<QString>(json, "body");
    return item;
}

PhraseServerList PhraseServerList::decode(const Json::Value &json)
{
    const Json::Value &phrases = Json::require<Json::Value>(json, "phrases");
    if (!phrases.is_array())
        throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "phrases");
    PhraseServerList list;
    for (const Json::Value &element : phrases) {
        try {
            list.items.append(Item::decode(element));
        } catch (const Json::DecodingError &) {
            // one unreadable phrase does not cost the others
        }
    }
    // A missing or mistyped "rev" does not fail the list, but the engine then treats the server as
    // one that takes whole lists.
    list.rev = Json::lenient<qint64>(json, "rev");
    return list;
}

PhraseServerList PhraseServerList::decode(const QByteArray &body)
{
    return decode(Json::parseOrThrow(body));
}
