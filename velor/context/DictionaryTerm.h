#pragma once

#include <QString>

#include <optional>

// Where a dictionary word came from.
enum class DictionaryTermSource { manual, autoLearned }; // raw values "manual", "auto"

namespace DictionaryTermSources {
[[nodiscard]] QString rawValue(DictionaryTermSource source);
// The source of exactly "manual" or "auto"; none for anything else.
[[nodiscard]] std::optional<DictionaryTermSource> fromRawValue(const QString &text);
} // namespace DictionaryTermSources

// One dictionary word with its origin. A word is its own identity: two terms are equal when their
// words are, whatever their sources.
struct DictionaryTerm {
    QString term;
    DictionaryTermSource source = DictionaryTermSource::manual;

    friend bool operator==(const DictionaryTerm &a, const DictionaryTerm &b) { return a.term == b.term; }
};
