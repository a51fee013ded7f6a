#pragma once

#include <QString>
#include <QStringList>

#include <QList>

#include <optional>
#include <vector>

// Where a dictionary word came from.
enum class DictionaryTermSource { manual, autoLearned }; // raw values "manual", "auto"

namespace DictionaryTermSources {
[[nodiscard]] QString rawValue(DictionaryTermSource source);
// The source of exactly "manual" or "auto"; none for anything else.
[[nodiscard]] std::optional<DictionaryTermSource> fromRawValue(const QString &text);
} // namespace DictionaryTermSources

// The three views of the dictionary list.
enum class DictionaryFilter { all, autoLearned, manual }; // raw values "all", "auto", "manual"

namespace DictionaryFilters {
[[nodiscard]] QString rawValue(DictionaryFilter filter);
[[nodiscard]] std::optional<DictionaryFilter> fromRawValue(const QString &text);
inline constexpr DictionaryFilter kAllCases[] = {DictionaryFilter::all, DictionaryFilter::autoLearned,
                                                 DictionaryFilter::manual};
// The text shown in place of an empty filtered list, in the interface language.
[[nodiscard]] QString emptyStateText(DictionaryFilter filter);
} // namespace DictionaryFilters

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

    // The stored indices of the words that pass `filter` and contain the trimmed `query` (ignoring
    // case, diacritics and width), newest (last stored) first. A blank query matches every word.
    [[nodiscard]] static QList<qsizetype> matchingIndices(const QList<DictionaryTerm> &terms, DictionaryFilter filter,
                                                          const QString &query);
    // The matching terms themselves, newest first: the list the library page shows.
    [[nodiscard]] static QList<DictionaryTerm> filtered(const QList<DictionaryTerm> &terms, DictionaryFilter filter,
                                                        const QString &query);
    // The stored index of the word shown in `row` of the filtered list; none for a row that does
    // not exist.
    [[nodiscard]] static std::optional<qsizetype> sourceIndex(qsizetype row, const QList<DictionaryTerm> &terms,
                                                              const QString &query, DictionaryFilter filter);
};

// The dictionary list prepared for searching: each word folded once when the list changes, so a
// keystroke in the search field only folds the query.
class DictionarySearchList {
public:
    DictionarySearchList() = default;
    explicit DictionarySearchList(const QList<DictionaryTerm> &terms);

    [[nodiscard]] const QList<DictionaryTerm> &terms() const { return m_terms; }
    [[nodiscard]] QList<qsizetype> matchingIndices(DictionaryFilter filter, const QString &query) const;
    [[nodiscard]] QList<DictionaryTerm> filtered(DictionaryFilter filter, const QString &query) const;
    [[nodiscard]] std::optional<qsizetype> sourceIndex(qsizetype row, const QString &query, DictionaryFilter filter) const;

private:
    QList<DictionaryTerm> m_terms;
    std::vector<QString> m_folded;
};

// The search rule shared by the library lists: true when the trimmed query is blank or any present
// field contains it, ignoring letter case, diacritics and character width, with no locale.
[[nodiscard]] bool matchesSearch(const QString &query, const QList<std::optional<QString>> &fields);

namespace SearchFolding {
// The form two texts are compared in: width forms to their plain letters, canonical decomposition
// without combining marks, full case folding. "ＡＢＣ", "ÀBC" and "abc" fold alike.
[[nodiscard]] QString fold(const QString &text);
} // namespace SearchFolding
