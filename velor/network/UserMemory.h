#pragma once

#include "core/Json.h"

#include <QString>

// A memory the assistant keeps about the user; identified by `id`.
struct UserMemory {
    qint64 id = 0;
    QString content;
    qint64 createdAt = 0;

    // Strict: "id", "content", "createdAt" all required. Throws Json::DecodingError.
    [[nodiscard]] static UserMemory decode(const Json::Value &json);
    // The same three keys.
    [[nodiscard]] Json::Value encode() const;

    friend bool operator==(const UserMemory &, const UserMemory &) = default;
};
