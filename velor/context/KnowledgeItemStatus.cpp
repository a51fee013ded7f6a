#include "context/KnowledgeItemStatus.h"

#include "core/Text.h"

#include <cmath>
#include <limits>

namespace {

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
    if (const auto integer = Json::as<qint64>(value))
        return integer;
    const auto number = Json::as<double>(value);
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    const double whole = std::trunc(*number);
    if (whole < -9.2233720368547758e18 || whole >= 9.2233720368547758e18)
        return std::nullopt;
    return qint64(whole);
}

} // namespace

std::optional<std::pair<QString, KnowledgeItemStatus>> KnowledgeItemStatus::parseItem(const Json::Value &json)
{
    const auto rawId = Json::lenient<QString>(json, "id");
    if (!rawId)
        return std::nullopt;
    const QString id = Text::trimmed(*rawId).toLower();
    if (id.isEmpty())
        return std::nullopt;
    KnowledgeItemStatus status;
    status.enabled = Json::lenient<bool>(json, "enabled");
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
    const auto items = Json::lenient<Json::Value>(*json, "items");
    if (!items || !items->is_array())
        return std::nullopt;
    QMap<QString, KnowledgeItemStatus> statuses;
    for (const Json::Value &element : *items) {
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
    const auto parsed = parseItem(*item);
    if (!parsed)
        return std::nullopt;
    return parsed->second;
}
