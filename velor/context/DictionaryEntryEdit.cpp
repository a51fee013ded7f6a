/*
 * Splits entered text into dictionary terms and applies an edit to one entry of a word list.
 * Splitting walks whole characters as the user sees them, so a pair such as CR LF counts once, and
 * looks for separators first to decide whether blanks split too. Words are compared in
 * normalisation form C throughout. Editing works on a copy and returns an outcome, leaving the
 * caller's list as it was.
 */
#include "context/DictionaryEntryEdit.h"

#include "core/Text.h"

#include <QSet>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>
#include <vector>

namespace {


// The full-width and ASCII commas, the ideographic comma, and the ASCII and full-width semicolons.
bool isSeparatorScalar(char32_t c)
{
    return c == 0xFF0C || c == 0x002C || c == 0x3001 || c == 0x003B || c == 0xFF1B;
}

bool isLineBreakScalar(char32_t c)
{
    return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// Joins a surrogate pair into one code point; a lone surrogate is returned as it stands. The start
// must lie inside the text.
char32_t firstScalar(const QString &text, qsizetype begin)
{
    const QChar high = text[begin];
    if (high.isHighSurrogate() && begin + 1 < text.size() && text[begin + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(high, text[begin + 1]);
    return high.unicode();
}

// A separator character is exactly one separator scalar; a line break is any character that
// starts with a line-break scalar (CR LF is one character).
bool closesPiece(const QString &text, qsizetype begin, qsizetype end)
{
    const char32_t first = firstScalar(text, begin);
    if (isLineBreakScalar(first))
        return true;
    return end - begin == 1 && isSeparatorScalar(first);
}

bool isWhiteSpaceCharacter(const QString &text, qsizetype begin, qsizetype end)
{
    for (qsizetype i = begin; i < end;) {
        const char32_t c = firstScalar(text, i);
        if (!u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE))
            return false;
        // Code points above 0xFFFF take two UTF-16 units; a step of one would land in the middle
        // of a pair.
        i += c > 0xFFFF ? 2 : 1;
    }
    return true;
}

} // namespace

bool containsTermSeparator(const QString &text)
{
    const std::vector<qsizetype> boundaries = Text::graphemeBoundaries(text);
    // Boundaries come in pairs of start and end. Writing the test as i + 1 avoids the unsigned
    // wrap that size() - 1 would give on an empty list.
    for (size_t i = 0; i + 1 < boundaries.size(); ++i) {
        if (closesPiece(text, boundaries[i], boundaries[i + 1]))
            return true;
    }
    return false;
}

// Blanks split only when the text has no separator: "foo bar" gives two terms, but "foo bar, baz"
// gives "foo bar" and "baz".
QStringList splitTerms(const QString &text)
{
    const bool separated = containsTermSeparator(text);
    const std::vector<qsizetype> boundaries = Text::graphemeBoundaries(text);
    QStringList result;
    QSet<QString> taken; // in normalisation form C: canonically equivalent words are one
    QString piece;
    // The piece is cleared before the checks, so a rejected one does not run into the next. Words
    // over the limit are dropped, not shortened, and of equal words the first is kept.
    const auto close = [&] {
        const QString word = Text::trimmed(piece);
        piece.clear();
        if (word.isEmpty() || word.size() > kDictionaryTermMaxLength)
            return;
        const QString key = word.normalized(QString::NormalizationForm_C);
        if (taken.contains(key))
            return;
        taken.insert(key);
        result.append(word);
    };
    for (size_t i = 0; i + 1 < boundaries.size(); ++i) {
        // The limit counts accepted words, so empty, overlong and repeated pieces do not use it
        // up.
        if (result.size() >= kDictionaryBatchMaxTerms)
            return result;
        const qsizetype begin = boundaries[i];
        const qsizetype end = boundaries[i + 1];
        if (closesPiece(text, begin, end))
            close();
        else if (separated || !isWhiteSpaceCharacter(text, begin, end))
            piece.append(QStringView(text).mid(begin, end - begin));
        else
            close();
    }
    // The last piece has no separator after it and would be lost without this call.
    if (result.size() < kDictionaryBatchMaxTerms)
        close();
    return result;
}

namespace DictionaryEntryEdit {

namespace {

// Case counts: "Qt" and "QT" are different words here.
bool sameWord(const QString &a, const QString &b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace

// Tries the remembered position first, then searches from the end. With "c" remembered at 2 and
// the list now b, c, the result is 1.
std::optional<qsizetype> Target::resolvedIndex(const QStringList &entries) const
{
    if (index >= 0 && index < entries.size() && sameWord(entries[index], term))
        return index;
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        if (sameWord(entries[i], term))
            return i;
    }
    return std::nullopt;
}

Outcome apply(const QString &newText, qsizetype index, const QStringList &entries)
{
    if (index < 0 || index >= entries.size())
        return Outcome::of(Outcome::Kind::outOfRange);
    const QString word = Text::trimmed(newText);
    if (word.isEmpty())
        return Outcome::of(Outcome::Kind::empty);
    // Tested before the separator and length checks, so an existing entry that would fail them can
    // still be confirmed unchanged.
    if (sameWord(word, entries[index]))
        return Outcome::of(Outcome::Kind::unchanged);
    if (containsTermSeparator(word))
        return Outcome::of(Outcome::Kind::hasSeparator);
    if (word.size() > kDictionaryTermMaxLength)
        return Outcome::of(Outcome::Kind::tooLong);
    QStringList remaining = entries;
    remaining.removeAt(index);
    for (const QString &entry : std::as_const(remaining)) {
        if (sameWord(entry, word))
            return Outcome::duplicate(word);
    }
    // The edited word moves to the end: changing b to x in a, b, c gives a, c, x.
    remaining.append(word);
    return Outcome::replaced(std::move(remaining));
}

} // namespace DictionaryEntryEdit
