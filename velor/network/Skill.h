#pragma once

#include "core/Json.h"

#include <QString>

#include <optional>

// A skill as the server sends it; identified by `id`.
struct Skill {
    qint64 id = 0;
    std::optional<QString> ownerUid; // none for the server's built-in skills
    QString name;
    QString description;
    QString body; // the instruction text
    bool enabled = false;
    qint64 sortOrder = 0;
    qint64 createdAt = 0;

    // Strict: keys are the field names; all but "ownerUid" (absent or null for a built-in skill)
    // are required. Throws Json::DecodingError.
    [[nodiscard]] static Skill decode(const Json::Value &json);

    friend bool operator==(const Skill &, const Skill &) = default;
};
