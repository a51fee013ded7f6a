#pragma once

#include "core/Json.h"

#include <QtGlobal>

// What a bind would merge into the signed-in account: the other account's counts, from the
// "preview" object of a 409 answer.
struct MergePreview {
    qint64 memories = 0;
    qint64 dictionaryTerms = 0;
    qint64 phrases = 0;

    // Strict: the three integers are required. Throws Json::DecodingError.
    [[nodiscard]] static MergePreview decode(const Json::Value &json);

    friend bool operator==(const MergePreview &, const MergePreview &) = default;
};
