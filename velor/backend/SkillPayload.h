#pragma once

#include "core/Json.h"

#include <QString>

// The body of creating and of updating a skill.
struct SkillPayload {
    QString name;
    QString description; // the service judges from it when the skill applies
    QString body;        // the instructions that take effect then

    // {"name", "description", "body"}, all three always.
    [[nodiscard]] Json::Value encode() const;

    friend bool operator==(const SkillPayload &, const SkillPayload &) = default;
};
