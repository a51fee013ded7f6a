#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The rules for dictionary words typed or pasted in a batch, and for one edit of a stored word.
// Characters are grapheme clusters; lengths are UTF-16 units; a word holds at most 100 units.
// Texts are cut to a length with Text::prefixUtf16.

inline constexpr qsizetype kDictionaryTermMaxLength = 100;
inline constexpr qsizetype kDictionaryBatchMaxTerms = 1000;

// True when a character of `text` is a term separator ("，" "," "、" ";" "；") or a line break
// (a character starting with U+000A..U+000D, U+0085, U+2028 or U+2029; CR LF is one character).
[[nodiscard]] bool containsTermSeparator(const QString &text);

// A pasted batch as clean words: in a text holding a separator or a line break anywhere, only those
// split and spaces stay inside words; otherwise white space splits. Each piece is trimmed; empty
// pieces and pieces over 100 units are dropped whole; first occurrences only (canonically
// equivalent texts are one word); at most 1000 words, the rest of the text ignored.
[[nodiscard]] QStringList splitTerms(const QString &text);

namespace DictionaryEntryEdit {

// The word an edit sheet works on, as it was when the sheet opened.
struct Target {
    QString term;
    qsizetype index = 0;

    // The decimal index, "#", the word.
    [[nodiscard]] QString id() const { return QString::number(index) + QLatin1Char('#') + term; }
    // Where the word stands now: its old index when the word is still there, else its last
    // occurrence; none when it is gone.
    [[nodiscard]] std::optional<qsizetype> resolvedIndex(const QStringList &entries) const;

    friend bool operator==(const Target &, const Target &) = default;
};

// The result of checking one edit.
struct Outcome {
    enum class Kind { replaced, duplicate, unchanged, empty, hasSeparator, tooLong, outOfRange };

    Kind kind = Kind::unchanged;
    QStringList entries; // replaced: the complete new word list
    QString term;        // duplicate: the trimmed new text

    [[nodiscard]] static Outcome replaced(QStringList entries) { return {Kind::replaced, std::move(entries), {}}; }
    [[nodiscard]] static Outcome duplicate(QString term) { return {Kind::duplicate, {}, std::move(term)}; }
    [[nodiscard]] static Outcome of(Kind kind) { return {kind, {}, {}}; }

    friend bool operator==(const Outcome &, const Outcome &) = default;
};

// Checks replacing the word at `index` of `entries` by `newText` (trimmed). A valid edit removes
// the old word and appends the new one, so it becomes the newest.
[[nodiscard]] Outcome apply(const QString &newText, qsizetype index, const QStringList &entries);

} // namespace DictionaryEntryEdit
