/*
 * Moves knowledge item states between three forms: server answers, one stored preference value and
 * a display label. Server answers are read leniently, so a bad field or item drops out alone; the
 * stored map is read strictly, so one bad entry empties the whole result. Both readers share
 * indexStatusOf for the status words. parseItem and setEnabled lower-case the id, so that a server
 * item and its stored entry meet under one key. Changing one switch reads the whole map, edits it
 * and writes it back.
 */
#include "context/KnowledgeItemStatus.h"

#include "app/L10n.h"
#include "core/Text.h"
#include "platform/preferences/Preferences.h"

#include <cmath>
#include <limits>

namespace {

// Matches exactly, case included. The callers decide what an unknown word means: decodeStored
// throws, parseItem leaves the status absent.
std::optional<KnowledgeItemStatus::IndexStatus> indexStatusOf(const QString &text)
{
    using IndexStatus = KnowledgeItemStatus::IndexStatus;
    if (text == QStringLiteral("pending"))
        return IndexStatus::pending;
    if (text == QStringLiteral("ready"))
        return IndexStatus::ready;
    if (text == QStringLiteral("failed"))
        return IndexStatus::failed;
    return std::nullopt;
}

// The whole part of a number, when it fits a 64-bit integer.
std::optional<qint64> wholePart(const Json::Value &value)
{
    // The integer reading comes first because a double holds whole numbers exactly only up to
    // 2^53; a larger count would be rounded on the way through it.
    if (const auto integer = Json::as<qint64>(value))
        return integer;
    const auto number = Json::as<double>(value);
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    const double whole = std::trunc(*number);
    // The limits are -2^63 and 2^63, both exact as doubles. The upper one is excluded because the
    // largest qint64 is 2^63 - 1, and converting a double outside the range is undefined. So
    // 1234.9 gives 1234, -0.5 gives 0 and 1e19 gives none.
    if (whole < -9.2233720368547758e18 || whole >= 9.2233720368547758e18)
        return std::nullopt;
    return qint64(whole);
}

// The inverse of indexStatusOf. The words must agree in both, or a map written by saveAll would
// come back empty from loadAll.
const char *textOf(KnowledgeItemStatus::IndexStatus status)
{
    switch (status) {
    case KnowledgeItemStatus::IndexStatus::pending:
        return "pending";
    case KnowledgeItemStatus::IndexStatus::ready:
        return "ready";
    case KnowledgeItemStatus::IndexStatus::failed:
        return "failed";
    }
    return "pending";
}

// One stored status; throws Json::DecodingError when a member has the wrong type or the status
// text is unknown.
KnowledgeItemStatus decodeStored(const Json::Value &json)
{
    KnowledgeItemStatus status;
    status.enabled = Json::optional<bool>(json, "enabled");
    status.indexChars = Json::optional<qint64>(json, "indexChars");
    if (const auto text = Json::optional<QString>(json, "indexStatus")) {
        // An absent word is accepted and stays absent; a present but unknown one is an error here,
        // unlike in parseItem.
        status.indexStatus = indexStatusOf(*text);
        if (!status.indexStatus)
            throw Json::DecodingError(Json::DecodingError::Kind::dataCorrupted, "indexStatus");
    }
    return status;
}

} // namespace

QMap<QString, KnowledgeItemStatus> KnowledgeItemStatus::loadAll(const Preferences *preferences, const QString &key)
{
    if (!preferences)
        return {};
    const std::optional<QByteArray> data = preferences->dataValue(key);
    if (!data)
        return {};
    const std::optional<Json::Value> json = Json::parse(*data);
    if (!json || !json->is_object())
        return {};
    QMap<QString, KnowledgeItemStatus> statuses;
    // The whole loop sits in one try block, so entries already inserted are given up with the bad
    // one: one unknown status word among ten entries gives an empty map, not nine entries.
    try {
        for (auto it = json->begin(); it != json->end(); ++it)
            statuses.insert(Json::text(it.key()), decodeStored(it.value()));
    } catch (const Json::DecodingError &) {
        return {};
    }
    return statuses;
}

void KnowledgeItemStatus::saveAll(const QMap<QString, KnowledgeItemStatus> &statuses, Preferences *preferences, const QString &key)
{
    if (!preferences)
        return;
    Json::Value map = Json::Value::object();
    for (auto it = statuses.begin(); it != statuses.end(); ++it) {
        Json::Value stored = Json::Value::object();
        // An absent field writes no key, which keeps "not known" apart from false or zero after
        // the next load.
        if (it->enabled)
            stored["enabled"] = *it->enabled;
        if (it->indexStatus)
            stored["indexStatus"] = textOf(*it->indexStatus);
        if (it->indexChars)
            stored["indexChars"] = *it->indexChars;
        map[Json::utf8(it.key())] = std::move(stored);
    }
    preferences->setValue(key, Json::encode(map));
}

void KnowledgeItemStatus::setEnabled(std::optional<bool> enabled, const QUuid &item, Preferences &preferences, const QString &key)
{
    // All items share one preference value, so the others must be loaded and written back along
    // with the changed one.
    QMap<QString, KnowledgeItemStatus> statuses = loadAll(&preferences, key);
    // This must stay the form parseItem produces, lower-case and without braces, or the lookup
    // would miss the entry.
    const QString id = item.toString(QUuid::WithoutBraces).toLower();
    // An unknown id yields a status with every field absent; a known one brings its index state
    // along, and only the switch is replaced below.
    KnowledgeItemStatus status = statuses.value(id);
    status.enabled = enabled;
    statuses.insert(id, status);
    saveAll(statuses, &preferences, key);
}

std::optional<QString> KnowledgeItemStatus::displayLabel(bool canRefetch) const
{
    if (!indexStatus)
        return std::nullopt;
    switch (*indexStatus) {
    case IndexStatus::pending:
        return L10n::format(QStringLiteral("处理中"));
    case IndexStatus::ready:
        // A count of zero gets no label, the same as a missing count.
        if (!indexChars || *indexChars <= 0)
            return std::nullopt;
        return L10n::format(QStringLiteral("{0} 字"), {L10n::formatNumber(*indexChars)});
    case IndexStatus::failed:
        return L10n::format(canRefetch ? QStringLiteral("处理失败，可重试") : QStringLiteral("处理失败"));
    }
    return std::nullopt;
}

std::optional<std::pair<QString, KnowledgeItemStatus>> KnowledgeItemStatus::parseItem(const Json::Value &json)
{
    const auto rawId = Json::lenient<QString>(json, "id");
    if (!rawId)
        return std::nullopt;
    // The id is normalised but not checked to be a UUID: " 3F2A " becomes "3f2a" and is accepted.
    const QString id = Text::trimmed(*rawId).toLower();
    if (id.isEmpty())
        return std::nullopt;
    KnowledgeItemStatus status;
    status.enabled = Json::lenient<bool>(json, "enabled");
    // Without a usable "index" object the item still counts; it merely has no index state.
    if (const auto index = Json::lenient<Json::Value>(json, "index"); index && index->is_object()) {
        if (const auto text = Json::lenient<QString>(*index, "status"))
            status.indexStatus = indexStatusOf(*text);
        if (const auto chars = Json::lenient<Json::Value>(*index, "chars"))
            status.indexChars = wholePart(*chars);
    }
    return std::make_pair(id, status);
}

std::optional<QMap<QString, KnowledgeItemStatus>> KnowledgeItemStatus::parseItemsResponse(const QByteArray &body)
{
    const auto json = Json::parse(body);
    if (!json)
        return std::nullopt;
    // An empty "items" array passes and gives an empty map, which callers can tell from none, the
    // sign of an unreadable body.
    const auto items = Json::lenient<Json::Value>(*json, "items");
    if (!items || !items->is_array())
        return std::nullopt;
    QMap<QString, KnowledgeItemStatus> statuses;
    for (const Json::Value &element : *items) {
        // Duplicates are found after the id is normalised, so "AB" and "ab" are one item. The
        // later status replaces the earlier one whole; their fields are not merged.
        if (const auto parsed = parseItem(element))
            statuses.insert(parsed->first, parsed->second);
    }
    return statuses;
}

std::optional<KnowledgeItemStatus> KnowledgeItemStatus::parseItemResponse(const QByteArray &body)
{
    const auto json = Json::parse(body);
    if (!json)
        return std::nullopt;
    const auto item = Json::lenient<Json::Value>(*json, "item");
    if (!item)
        return std::nullopt;
    // The id is dropped from the result but still required: an item without a usable one counts as
    // unreadable.
    const auto parsed = parseItem(*item);
    if (!parsed)
        return std::nullopt;
    return parsed->second;
}
