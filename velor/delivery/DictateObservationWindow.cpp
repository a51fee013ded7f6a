/*
 * Locates a delivered text inside a field's value and then tracks how it is edited. Each value
 * goes through update, which uses locate until one attempt succeeds and follow from then on. The
 * success of locate freezes everything in front of and behind the text as prefix and suffix;
 * follow cuts the current text out between them. The report from payload compares that last text
 * with the delivered one, and isRewrite judges the size of the change.
 */
#include "delivery/DictateObservationWindow.h"

#include "core/Text.h"

#include <algorithm>

namespace {

// The index of `offset` among the character boundaries; none when it falls inside a character.
std::optional<qsizetype> characterIndex(const std::vector<qsizetype> &boundaries, qsizetype offset)
{
    // Needs ascending boundaries. With {0, 2, 3}, offset 2 gives index 1, while offset 1 lands on
    // the entry 2, differs from it and gives none.
    const auto found = std::lower_bound(boundaries.begin(), boundaries.end(), offset);
    if (found == boundaries.end() || *found != offset)
        return std::nullopt;
    return qsizetype(found - boundaries.begin());
}

// Decodes UTF-16 into at most `limit` scalars. A surrogate without its partner is kept as a value
// of its own, so malformed text still compares position by position.
std::vector<char32_t> scalars(const QString &text, qsizetype limit)
{
    std::vector<char32_t> result;
    result.reserve(size_t(std::min(text.size(), limit)));
    for (qsizetype i = 0; i < text.size() && qsizetype(result.size()) < limit; ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            result.push_back(QChar::surrogateToUcs4(unit, text.at(i + 1)));
            ++i;
        } else {
            result.push_back(unit.unicode());
        }
    }
    return result;
}

} // namespace

// m_lastText copies the member, not the parameter, which has been moved from by then. This relies
// on m_inserted being declared before m_lastText.
DictateObservationWindow::DictateObservationWindow(QString inserted, const QString &before, const QString &after)
    : m_inserted(std::move(inserted)), m_before(Text::suffixGraphemes(before, anchorCharacters)),
      m_after(Text::prefixGraphemes(after, anchorCharacters)), m_lastText(m_inserted)
{
}

bool DictateObservationWindow::update(const QString &value)
{
    // The boundaries include both ends of the value, so n characters give n + 1 entries.
    const std::vector<qsizetype> boundaries = Text::graphemeBoundaries(value);
    if (qsizetype(boundaries.size()) - 1 > maxCharacters)
        return false;
    return m_verified ? follow(value, boundaries) : locate(value, boundaries);
}

bool DictateObservationWindow::follow(const QString &value, const std::vector<qsizetype> &boundaries)
{
    // Any edit outside the tracked region breaks one of these matches, and the last good text then
    // stays in place.
    if (!value.startsWith(m_verifiedPrefix) || !value.endsWith(m_verifiedSuffix))
        return false;
    const qsizetype characters = qsizetype(boundaries.size()) - 1;
    // Prefix and suffix may both match while overlapping: "ab" and "ba" both fit "aba", but 3
    // characters are fewer than 2 + 2, so there is no region between them.
    if (characters < m_prefixCharacters + m_suffixCharacters)
        return false;
    // Cutting by character index keeps both ends on grapheme boundaries, even when an edit has put
    // a combining mark right behind the prefix.
    const qsizetype start = boundaries[size_t(m_prefixCharacters)];
    const qsizetype end = boundaries[size_t(characters - m_suffixCharacters)];
    m_lastText = value.mid(start, end - start);
    return true;
}

bool DictateObservationWindow::locate(const QString &value, const std::vector<qsizetype> &boundaries)
{
    if (m_inserted.isEmpty())
        return false;
    const QString needle = m_before + m_inserted + m_after;
    std::optional<qsizetype> match; // character index of the one anchored occurrence
    // Advancing by one unit, not by the needle's length, also finds overlapping occurrences: "aa"
    // in "aaa" matches at 0 and 1 and is therefore ambiguous.
    for (qsizetype from = value.indexOf(needle); from >= 0; from = value.indexOf(needle, from + 1)) {
        const std::optional<qsizetype> start = characterIndex(boundaries, from);
        const std::optional<qsizetype> end = characterIndex(boundaries, from + needle.size());
        if (!start || !end)
            continue; // inside a character: not an occurrence of these characters
        // An empty anchor says that nothing stood in front of the caret, so only a match at the
        // very start fits. The same holds for the end of the value below.
        if (m_before.isEmpty() && from != 0)
            continue;
        if (m_after.isEmpty() && from + needle.size() != value.size())
            continue;
        if (match)
            return false; // two places: ambiguous
        match = start;
    }
    if (!match)
        return false;
    const qsizetype regionStart = *match + Text::graphemeCount(m_before);
    const qsizetype regionEnd = regionStart + Text::graphemeCount(m_inserted);
    const qsizetype characters = qsizetype(boundaries.size()) - 1;
    // The pieces are counted separately and may join in the value: "e" followed by an inserted
    // combining accent counts 1 + 1, yet forms one character there. The index would then run past
    // the boundaries.
    if (regionEnd > characters)
        return false;
    // State is written only after all checks have passed. The affixes cover the whole rest of the
    // field, not just the anchors: "Bob" located in "Hi Bob" gives the prefix "Hi ", an empty
    // suffix, and the counts 3 and 0.
    m_verifiedPrefix = value.first(boundaries[size_t(regionStart)]);
    m_verifiedSuffix = value.sliced(boundaries[size_t(regionEnd)]);
    m_prefixCharacters = regionStart;
    m_suffixCharacters = characters - regionEnd;
    m_verified = true;
    return true;
}

std::optional<DictateOutcomePayload> DictateObservationWindow::payload(const QString &requestId,
                                                                       const QString &captureReason) const
{
    if (!m_verified || m_lastText == m_inserted)
        return std::nullopt;
    DictateOutcomePayload payload{requestId, captureReason, true, m_lastText, std::nullopt};
    if (isRewrite(m_inserted, m_lastText))
        payload.rewrite = true;
    return payload;
}

bool DictateObservationWindow::isRewrite(const QString &inserted, const QString &final)
{
    const qint64 delivered = Text::scalarCount(inserted);
    if (delivered == 0)
        return false;
    const qint64 finalCount = Text::scalarCount(final);
    // Less than a fifth left is a rewrite without any comparison: of 100 delivered scalars, 19
    // remaining qualify and 20 do not.
    if (finalCount * 100 < delivered * 20)
        return true;
    // The cap bounds the quadratic comparison to 1000 by 1000 steps; the percentages below then
    // refer to the compared part only.
    const std::vector<char32_t> a = scalars(inserted, 1000);
    const std::vector<char32_t> b = scalars(final, 1000);
    const qint64 common = commonSubsequenceLength(a, b);
    const qint64 lengthA = qint64(a.size());
    const qint64 deleted = lengthA - common;
    const qint64 added = qint64(b.size()) - common;
    if (deleted * 100 > lengthA * 50)
        return true;
    // With 10 scalars delivered and 6 in common, 4 are deleted, which is within half. A final
    // length of 20 adds 14, and 18 changes stay within the limit of 20; a length of 24 makes 22
    // changes and counts as a rewrite.
    return (deleted + added) * 100 > lengthA * 200;
}

qsizetype DictateObservationWindow::commonSubsequenceLength(const std::vector<char32_t> &a, const std::vector<char32_t> &b)
{
    const size_t n = a.size();
    const size_t m = b.size();
    size_t prefix = 0;
    while (prefix < n && prefix < m && a[prefix] == b[prefix])
        ++prefix;
    // The suffix scan stops at the stripped prefix so that no scalar is counted twice: "aa"
    // against "aaa" gives a prefix of 2 and no suffix.
    size_t s = n;
    size_t t = m;
    while (s > prefix && t > prefix && a[s - 1] == b[t - 1]) {
        --s;
        --t;
    }
    // row[j]: the longest common subsequence of the rows of A so far and B[prefix, prefix + j).
    std::vector<qsizetype> row(t - prefix + 1, 0);
    for (size_t i = prefix; i < s; ++i) {
        qsizetype diagonal = 0; // old row[j - 1]
        for (size_t j = 1; j < row.size(); ++j) {
            const qsizetype old = row[j];
            // On a match the length grows from the diagonal, which row[j - 1] no longer holds
            // because this pass has overwritten it. Otherwise the better of the cell above (`old`)
            // and the cell to the left carries over.
            row[j] = a[i] == b[prefix + j - 1] ? diagonal + 1 : std::max(old, row[j - 1]);
            diagonal = old;
        }
    }
    return qsizetype(prefix + (n - s)) + row.back();
}
