#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

class Preferences;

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

    // The stored map of item id (lower-cased UUID text) to status, a JSON data value under `key`:
    // {"enabled": Boolean, "indexStatus": "pending" | "ready" | "failed", "indexChars": integer},
    // absent fields left out. Any reading failure (no preferences, no value, an unknown status
    // text, a wrong type) gives the empty map.
    [[nodiscard]] static QMap<QString, KnowledgeItemStatus> loadAll(const Preferences *preferences, const QString &key);
    // Writes the map under `key`; without preferences nothing is written.
    static void saveAll(const QMap<QString, KnowledgeItemStatus> &statuses, Preferences *preferences, const QString &key);
    // Sets (or, with none, clears) the switch of one item in the stored map, keeping its index
    // state; an item without entry gets one.
    static void setEnabled(std::optional<bool> enabled, const QUuid &item, Preferences &preferences, const QString &key);

    // The state shown next to a knowledge item: "处理中", "{0} 字" for a ready item with a
    // positive count (grouped as the interface language groups digits), "处理失败，可重试" for a
    // failed item that can be fetched again (a web link), "处理失败" otherwise; none for a ready
    // item without count and for an unknown state. In the interface language.
    [[nodiscard]] std::optional<QString> displayLabel(bool canRefetch) const;

    friend bool operator==(const KnowledgeItemStatus &, const KnowledgeItemStatus &) = default;
};
