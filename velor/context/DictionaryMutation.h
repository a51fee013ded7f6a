#pragma once

#include <QString>
#include <QStringList>

#include "core/Json.h"

#include <optional>

// One pending change of the dictionary journal, sent to the server as one mutation.
struct DictionaryMutation {
    QString mutationId; // a random UUID, upper-case text
    QStringList addedTerms;
    QStringList deletedTerms;

    // `words` without every deleted word (exact text, all occurrences), then each added word that
    // is not yet there appended in order.
    [[nodiscard]] QStringList apply(const QStringList &words) const;
    // The words of `newWords` missing from `oldWords` as added (repeats kept), the words of
    // `oldWords` missing from `newWords` as deleted, under a new id; none when both are empty (a
    // change of order alone is no change).
    [[nodiscard]] static std::optional<DictionaryMutation> diff(const QStringList &oldWords, const QStringList &newWords);

    // {"mutationId", "addedTerms", "deletedTerms"}: all three written, all three required.
    [[nodiscard]] Json::Ordered encode() const;
    // Throws Json::DecodingError.
    [[nodiscard]] static DictionaryMutation decode(const Json::Value &json);

    friend bool operator==(const DictionaryMutation &, const DictionaryMutation &) = default;
};
