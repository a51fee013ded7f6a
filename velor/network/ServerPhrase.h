#pragma once

#include "core/Json.h"

#include <QString>

// One phrase as the phrase endpoints carry it.
struct ServerPhrase {
    QString name;
    QString body;

    // Strict: "name" and "body" required strings. Throws Json::DecodingError.
    [[nodiscard]] static ServerPhrase decode(const Json::Value &json);
    // Both keys, always.
    [[nodiscard]] Json::Value encode() const;

    friend bool operator==(const ServerPhrase &, const ServerPhrase &) = default;
};
