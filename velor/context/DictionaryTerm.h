#pragma once

#include <QString>
#include <QStringList>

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

    // The hint phrases on-device recognition gets from the user's dictionary words: the latest
    // words first, trimmed, each at most 100 UTF-16 units and on one line, duplicates under case
    // and width folding dropped, at most 100 phrases.
    [[nodiscard]] static QStringList contextualStrings(const QStringList &words);
};
