#pragma once

#include "core/Json.h"

#include <QString>

#include <optional>

// One glow colour per action for the capsule, plus "expand" for any other mode. The texts are
// kept as received; the palette lookup validates them, and the text "none" means no glow.
struct RemoteCapsuleGlow {
    std::optional<QString> dictate;
    std::optional<QString> translate;
    std::optional<QString> expand;
    std::optional<QString> ask;
    std::optional<QString> refine;

    // The standard keys (the five field names), strictly: the value must be an object and each
    // present, non-null key a text. Throws Json::DecodingError otherwise; the enclosing record then
    // treats the capsule glow as absent.
    [[nodiscard]] static RemoteCapsuleGlow decode(const Json::Value &json);
    // The capsule under `key` of `parent`; none when the key is absent or null, or its record
    // does not decode (a bad capsule never rejects the record around it).
    [[nodiscard]] static std::optional<RemoteCapsuleGlow> decodeMember(const Json::Value &parent, const char *key);
    // The desktop capsule's keys: only "dictate", "translate", "ask" and "refine", each read on its
    // own (a value that is not a text leaves that field absent); `expand` is always absent. Never
    // fails: a value that is not an object (null included) gives every field absent.
    [[nodiscard]] static RemoteCapsuleGlow desktopFrom(const Json::Value &json);
    // Always the standard keys, present fields only.
    [[nodiscard]] Json::Ordered encode() const;

    // "dictate", "translate", "ask", "refine" give their field (exact names); anything else,
    // "expand" and the empty text included, gives `expand`.
    [[nodiscard]] const std::optional<QString> &colorForMode(const QString &mode) const;

    friend bool operator==(const RemoteCapsuleGlow &, const RemoteCapsuleGlow &) = default;
};
