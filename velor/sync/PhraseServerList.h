#pragma once

#include "core/Json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The server's phrase list: the answer of GET me/phrases and of a successful mutation push.
struct PhraseServerList {
    struct Item {
        std::optional<QString> id;
        QString name;
        QString body;

        // "name" and "body" required strings, "id" an optional string. Throws Json::DecodingError.
        [[nodiscard]] static Item decode(const Json::Value &json);
        friend bool operator==(const Item &, const Item &) = default;
    };

    QList<Item> items;       // "phrases"
    std::optional<qint64> rev; // present: the server takes item-by-item mutations

    // "phrases" is required and must be an array (else Json::DecodingError); each element is read
    // on its own and one that does not read is skipped. "rev" reads as absent unless it is an
    // integer.
    [[nodiscard]] static PhraseServerList decode(const Json::Value &json);
    // ... from a response body; a body that is not JSON throws too.
    [[nodiscard]] static PhraseServerList decode(const QByteArray &body);

    friend bool operator==(const PhraseServerList &, const PhraseServerList &) = default;
};
