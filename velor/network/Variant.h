#pragma once

#include "core/Json.h"

#include <QString>

// One alternative version of an answer; the label may be blank.
struct Variant {
    QString label;
    QString text;

    // Strict: "label" and "text", both required strings. Throws Json::DecodingError.
    [[nodiscard]] static Variant decode(const Json::Value &json);

    friend bool operator==(const Variant &, const Variant &) = default;
};
