#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

// The server's state of one knowledge item: switched on or off, and how far its indexing got.
struct KnowledgeItemStatus {
    enum class IndexStatus { pending, ready, failed };

    std::optional<bool> enabled;
    std::optional<IndexStatus> indexStatus;
    std::optional<qint64> indexChars;

    // One item object of a knowledge answer: "id" (a string, trimmed and lower-cased, must not be
    // empty), "enabled" (a Boolean, else absent), "index" {"status": "pending" | "ready" |
    // "failed" (else absent), "chars": a number, its whole part}. None when the id is unusable.
    [[nodiscard]] static std::optional<std::pair<QString, KnowledgeItemStatus>> parseItem(const Json::Value &json);
    // {"items": [...]}: the readable items by id (a later duplicate wins); none when the body is
    // not JSON or holds no "items" array.
    [[nodiscard]] static std::optional<QMap<QString, KnowledgeItemStatus>> parseItemsResponse(const QByteArray &body);
    // {"item": {...}}: that item's status; none when the body holds no readable item.
    [[nodiscard]] static std::optional<KnowledgeItemStatus> parseItemResponse(const QByteArray &body);

    friend bool operator==(const KnowledgeItemStatus &, const KnowledgeItemStatus &) = default;
};
