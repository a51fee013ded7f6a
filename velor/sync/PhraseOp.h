#pragma once

#include "core/Json.h"

#include <QString>
#include <QStringList>

#include <optional>

// One edit of the phrase list, as the phrase outbox records it and the phrase endpoints send it.
struct PhraseOp {
    enum class Kind { upsert, remove, reorder }; // `remove` is the operation named "delete"

    Kind kind = Kind::upsert;
    QString id;                        // upsert, delete
    QString name;                      // upsert
    QString body;                      // upsert
    std::optional<QString> localName;  // delete: the name the phrase had here; never sent
    QStringList ids;                   // reorder, in the new order

    [[nodiscard]] static PhraseOp upsert(QString id, QString name, QString body);
    [[nodiscard]] static PhraseOp remove(QString id, std::optional<QString> localName = std::nullopt);
    [[nodiscard]] static PhraseOp reorder(QStringList ids);

    // The form sent to the server: {"op": "upsert", "id", "name", "body"}, {"op": "delete", "id"}
    // or {"op": "reorder", "ids"}.
    [[nodiscard]] Json::Ordered wireJson() const;

    friend bool operator==(const PhraseOp &, const PhraseOp &) = default;
};
