/*
 * Counts, cuts and trims UTF-16 strings by grapheme cluster, by Unicode scalar or by code unit.
 * Cluster work, including the cuts limited in code units, goes through graphemeBoundaries(), whose
 * list starts with 0 and so holds one entry more than there are clusters. Scalar work and trimming
 * walk the string directly and pair up surrogates themselves. Counts of zero or less give an empty
 * string, except that a code-unit limit is first compared with the size.
 */
#include "core/Text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>
#include <vector>

namespace Text {
namespace {

// The boundaries of the grapheme clusters of `text`, in UTF-16 offsets, 0 and size() included.

// The UTF-16 offset after the first `count` scalars.
qsizetype scalarOffset(const QString &text, qsizetype count)
{
    // An unpaired surrogate counts as one scalar here and in scalarCount(), so the two agree on
    // malformed text. A count past the end gives size().
    qsizetype offset = 0;
    while (count > 0 && offset < text.size()) {
        if (text.at(offset).isHighSurrogate() && offset + 1 < text.size() && text.at(offset + 1).isLowSurrogate())
            offset += 2;
        else
            offset += 1;
        --count;
    }
    return offset;
}

char32_t scalarAt(const QString &text, qsizetype offset, int *length)
{
    // The offset must be below size(). An unpaired surrogate comes back as its own value with
    // length 1, so trimming can still judge it.
    const QChar c = text.at(offset);
    if (c.isHighSurrogate() && offset + 1 < text.size() && text.at(offset + 1).isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(c, text.at(offset + 1));
    }
    *length = 1;
    return c.unicode();
}

char32_t scalarBefore(const QString &text, qsizetype end, int *length)
{
    const QChar c = text.at(end - 1);
    if (c.isLowSurrogate() && end >= 2 && text.at(end - 2).isHighSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(text.at(end - 2), c);
    }
    *length = 1;
    return c.unicode();
}

} // namespace

qsizetype graphemeCount(const QString &text)
{
    return qsizetype(graphemeBoundaries(text).size()) - 1;
}

qsizetype scalarCount(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

QString prefixGraphemes(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    const auto boundaries = graphemeBoundaries(text);
    if (count >= qsizetype(boundaries.size()) - 1)
        return text;
    // Entry n is the offset after n clusters: for a letter, a two-unit emoji and a letter the list
    // is 0, 1, 3, 4, and a count of 2 keeps 3 units.
    return text.left(boundaries[size_t(count)]);
}

QString suffixGraphemes(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    const auto boundaries = graphemeBoundaries(text);
    const qsizetype clusters = qsizetype(boundaries.size()) - 1;
    if (count >= clusters)
        return text;
    return text.mid(boundaries[size_t(clusters - count)]);
}

QString prefixScalars(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    return text.left(scalarOffset(text, count));
}

QString suffixScalars(const QString &text, qsizetype count)
{
    if (count <= 0)
        return {};
    const qsizetype total = scalarCount(text);
    if (count >= total)
        return text;
    return text.mid(scalarOffset(text, total - count));
}

QString prefixUtf16(const QString &text, qsizetype maxUnits)
{
    if (maxUnits >= text.size())
        return text;
    if (maxUnits <= 0)
        return {};
    const auto boundaries = graphemeBoundaries(text);
    qsizetype cut = 0;
    for (const qsizetype boundary : boundaries) {
        if (boundary > maxUnits)
            break;
        // Ends on the last boundary within the limit. With boundaries 0, 1, 3, 4 and a limit of 2,
        // the cut is 1: the emoji is dropped whole, not split.
        cut = boundary;
    }
    return text.left(cut);
}

QString suffixUtf16(const QString &text, qsizetype maxUnits)
{
    if (maxUnits >= text.size())
        return text;
    if (maxUnits <= 0)
        return {};
    const auto boundaries = graphemeBoundaries(text);
    // With boundaries 0, 1, 3, 4 and a limit of 2, earliest is 2 and the text is taken from 3.
    // When the last cluster alone exceeds the limit, the first match is size() and the result is
    // empty.
    const qsizetype earliest = text.size() - maxUnits;
    for (const qsizetype boundary : boundaries) {
        if (boundary >= earliest)
            return text.mid(boundary);
    }
    return {};
}

bool isInSet(char32_t scalar, TrimSet set)
{
    const bool newline = (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
    // Tab is a control character, not a space separator, so it needs its own test. The line and
    // paragraph separators have categories of their own and count only as newlines, while a
    // no-break space is whitespace.
    const bool whitespace = scalar == 0x09 || u_charType(UChar32(scalar)) == U_SPACE_SEPARATOR;
    switch (set) {
    case TrimSet::whitespaces:
        return whitespace;
    case TrimSet::newlines:
        return newline;
    case TrimSet::whitespacesAndNewlines:
        return whitespace || newline;
    }
    return false;
}

QString trimmed(const QString &text, TrimSet set)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end) {
        int length = 0;
        if (!isInSet(scalarAt(text, start, &length), set))
            break;
        start += length;
    }
    // Stops at start, so text made up wholly of trimmed characters ends with start == end and
    // gives an empty string.
    while (end > start) {
        int length = 0;
        if (!isInSet(scalarBefore(text, end, &length), set))
            break;
        end -= length;
    }
    if (start == 0 && end == text.size())
        return text;
    return text.mid(start, end - start);
}

bool isBlank(const QString &text)
{
    return trimmed(text).isEmpty();
}

std::vector<qsizetype> graphemeBoundaries(const QString &text)
{
    std::vector<qsizetype> boundaries;
    boundaries.push_back(0);
    if (text.isEmpty())
        return boundaries;
    UErrorCode status = U_ZERO_ERROR;
    // One iterator per thread: creating one costs far more than using it.
    static thread_local std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without an iterator each code unit is its own cluster, so a surrogate pair counts as two.
    // The null is kept too: this thread does not try to create one again.
    if (!iterator) {
        for (qsizetype i = 1; i <= text.size(); ++i)
            boundaries.push_back(i);
        return boundaries;
    }
    UText utext = UTEXT_INITIALIZER;
    status = U_ZERO_ERROR;
    utext_openUChars(&utext, reinterpret_cast<const UChar *>(text.utf16()), text.size(), &status);
    // The iterator outlives the call, so it must be given the new text before each walk.
    iterator->setText(&utext, status);
    for (int32_t position = iterator->next(); position != icu::BreakIterator::DONE; position = iterator->next())
        boundaries.push_back(position);
    utext_close(&utext);
    return boundaries;
}

} // namespace Text
