/*
 * Parses Markdown answer text into a flat list of blocks, each holding styled spans. parse walks
 * the lines and tries the block kinds in a fixed order, with a paragraph as the last resort, and
 * hands the text of most kinds to inlineSpans. There an InlineParser cuts the text into
 * characters, builds lookup tables once and then recurses through code, links and emphasis. While
 * streaming, only the block with the last non-blank line is read as unfinished, so an unclosed
 * marker there styles the rest instead of showing literally. plainText and containsMarkup serve
 * callers that need no styling.
 */
#include "answer/AnswerMarkdown.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <vector>

namespace AnswerMarkdown {

namespace {

// Inline constructs nest by recursion; deeper nesting than this is shown literally, so that an
// answer of thousands of nested brackets or markers cannot exhaust the stack or the GUI thread.
constexpr int kMaxNesting = 32;

// Lines are trimmed of horizontal white space only (space, tab and the other space separators);
// a lone carriage return is text.
bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimHorizontal(const QString &line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isHorizontalSpace(line.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(line.at(end - 1)))
        --end;
    // An untouched line is returned as it is, sharing its data instead of copying it.
    return start == 0 && end == line.size() ? line : line.mid(start, end - start);
}

// A character that extends the grapheme cluster before it (a combining mark, a joiner).
bool extendsCluster(QChar c)
{
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        // The zero width joiner and non-joiner are format characters, not marks, so the categories
        // above miss them.
        return c.unicode() == 0x200D || c.unicode() == 0x200C;
    }
}

// Whether the text begins with the marker as whole characters ("> " yes, ">" plus a combining
// mark no).
bool beginsWith(const QString &text, QLatin1StringView marker)
{
    // Looks only at the one character after the marker; a text that is exactly the marker passes
    // too.
    return text.startsWith(marker) && (text.size() == marker.size() || !extendsCluster(text.at(marker.size())));
}

bool isUnicodeSpace(QChar c)
{
    return c.isSpace();
}

const QRegularExpression &loneMarkerPattern()
{
    // Matches a line such as "##", "-", "12" or "12." that may still grow into a block. "- a" has
    // content and does not match, and neither does "---", which is already a complete rule.
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*(#{1,6}|[-*+]|\d{1,3}[.)]?|>+|`{1,3}|~{1,3}|\|)\s*$)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &headingOpenerPattern()
{
    // White space or the end must follow the hashes, so "#tag" and seven hashes stay text while a
    // lone "#" is an empty heading.
    static const QRegularExpression pattern(QStringLiteral(R"(^#{1,6}(\s+|$))"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &bulletPattern()
{
    // White space after the marker is required, which keeps "**bold**" at the start of a line from
    // becoming a bullet. Group 1 is the indentation and group 3 the content.
    static const QRegularExpression pattern(QStringLiteral("^([ \\t]*)([-*+])[ \\t]+(.*)$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &orderedPattern()
{
    // At most three digits, so a line beginning "2024. " remains a paragraph.
    static const QRegularExpression pattern(QStringLiteral(R"(^([ \t]*)(\d{1,3})[.)][ \t]+(.*)$)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &taskBoxPattern()
{
    // White space must follow the box; an item that is only "[x]" stays a bullet with that text.
    static const QRegularExpression pattern(QStringLiteral(R"(^\[([ xX])\][ \t]+)"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool isRule(const QString &trimmed)
{
    // Spaces between the marks do not count: "- - -" becomes "---" and is a rule, while "--" is
    // too short. parse tests this before list items, or "- - -" would turn into a bullet.
    QString compact = trimmed;
    compact.remove(QLatin1Char(' '));
    if (compact.size() <= 2)
        return false;
    const QChar first = compact.at(0);
    if (first != QLatin1Char('-') && first != QLatin1Char('*') && first != QLatin1Char('_'))
        return false;
    return std::all_of(compact.cbegin(), compact.cend(), [first](QChar c) { return c == first; });
}

struct Heading {
    qint64 level = 0;
    QString text;
};

// The range of a heading's closing hashes: white space, a run of "#", optional white space, at the
// end of the text (written out instead of a pattern, which would rescan long runs of spaces).
std::optional<qsizetype> closingHashesStart(const QString &text)
{
    // Walks back from the end in three steps: white space, hashes, white space. "Title ##" gives
    // 5, the end of "Title".
    qsizetype q = text.size();
    while (q > 0 && isUnicodeSpace(text.at(q - 1)))
        --q;
    const qsizetype hashesEnd = q;
    while (q > 0 && text.at(q - 1) == QLatin1Char('#'))
        --q;
    if (q == hashesEnd)
        return std::nullopt;
    const qsizetype hashesStart = q;
    while (q > 0 && isUnicodeSpace(text.at(q - 1)))
        --q;
    // Hashes attached to a word belong to the text, so "C#" keeps its sign.
    if (q == hashesStart)
        return std::nullopt;
    return q;
}

std::optional<Heading> parseHeading(const QString &trimmed)
{
    const QRegularExpressionMatch match = headingOpenerPattern().match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    Heading heading;
    // The match holds only hashes and white space, so counting the hashes gives a level from 1 to
    // 6.
    heading.level = match.captured(0).count(QLatin1Char('#'));
    QString text = trimmed.mid(match.capturedEnd(0));
    // The opener has already consumed the white space before a closing run, so "# ##" leaves "##"
    // here. closingHashesStart finds no space in front of it, and the second test clears it into
    // an empty heading.
    if (const auto start = closingHashesStart(text))
        text.truncate(*start);
    else if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == QLatin1Char('#'); }))
        text.clear();
    heading.text = trimHorizontal(text);
    return heading;
}

bool isTableSeparator(const QString &line)
{
    const QString s = trimHorizontal(line);
    // A dash is required, so a row of empty cells such as "| |" is not a separator.
    if (!s.contains(QLatin1Char('-')))
        return false;
    // Without a pipe the line has to start with a dash or a colon, so ":-:" and "---" qualify as
    // well.
    if (!s.contains(QLatin1Char('|')) && !s.startsWith(QLatin1Char('-')) && !s.startsWith(QLatin1Char(':')))
        return false;
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) {
        return c == QLatin1Char('|') || c == QLatin1Char('-') || c == QLatin1Char(':') || c == QLatin1Char(' ');
    });
}

qint64 indentLevel(QStringView indentation)
{
    qint64 width = 0;
    for (QChar c : indentation)
        width += c == QLatin1Char('\t') ? 4 : 1;
    // Two columns make one level and level 3 is the deepest: 3 spaces give 1, a tab gives 2, and 8
    // spaces give 4, cut to 3.
    return std::min<qint64>(width / 2, 3);
}

struct ListItem {
    Kind kind;
    QString prefix;
    QString rest;
};

// Needs the untrimmed line, because the indentation sets the level. "  - [x] done" becomes a task
// of level 1 with a ticked box as prefix and "done" as the rest.
std::optional<ListItem> parseListItem(const QString &line)
{
    if (const QRegularExpressionMatch bullet = bulletPattern().match(line); bullet.hasMatch()) {
        const qint64 level = indentLevel(bullet.capturedView(1));
        const QString rest = bullet.captured(3);
        if (const QRegularExpressionMatch box = taskBoxPattern().match(rest); box.hasMatch()) {
            const bool checked = box.capturedView(1) != QLatin1String(" ");
            return ListItem{{Kind::task, level}, checked ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 "),
                            rest.mid(box.capturedEnd(0))};
        }
        return ListItem{{Kind::bullet, level}, QStringLiteral("\u2022 "), rest};
    }
    // The number is kept as written but its mark becomes a full stop, so "3) x" gets the prefix
    // "3. ".
    if (const QRegularExpressionMatch ordered = orderedPattern().match(line); ordered.hasMatch())
        return ListItem{{Kind::ordered, indentLevel(ordered.capturedView(1))}, ordered.captured(2) + QStringLiteral(". "),
                        ordered.captured(3)};
    return std::nullopt;
}

// Whether a line ends a paragraph.
bool startsBlock(const QString &line, const QString *next)
{
    // Trimmed text serves the tests here except the list item's, which reads the indentation. The
    // block kinds have to agree with those parse recognises, or a paragraph would swallow a block
    // or break off without one.
    const QString t = trimHorizontal(line);
    if (beginsWith(t, QLatin1StringView("```")) || beginsWith(t, QLatin1StringView("~~~")) || isRule(t)
        || parseHeading(t) || beginsWith(t, QLatin1StringView(">")) || parseListItem(line))
        return true;
    // A line starting with a pipe interrupts a paragraph only when a separator follows; next is
    // null on the last line.
    if (beginsWith(t, QLatin1StringView("|")))
        return next && isTableSeparator(*next);
    return false;
}

bool isEscapable(char16_t c)
{
    // Key 0 stands for a character without an ASCII equal, which cannot be escaped.
    return c != 0 && QStringView(u"\\`*_{}[]()#+-.!|>~").contains(QChar(c));
}

// The inline parser works on user-perceived characters (grapheme clusters). Each knows the ASCII
// character it is canonically equal to, if any, which is what marker tests compare.
class InlineParser {
public:
    // Only a reference to the text is kept, so the string must outlive the parser. split has to
    // run before index, which reads the characters it produced.
    explicit InlineParser(const QString &text)
        : m_text(text)
    {
        split();
        index();
    }

    QList<Span> spans(bool streaming)
    {
        QList<Span> raw;
        append(0, count(), {}, streaming, 0, raw);
        QList<Span> merged;
        merged.reserve(raw.size());
        for (Span &span : raw) {
            // Neighbours of one style are joined and empty spans dropped, so "*a*_b_" gives a
            // single italic "ab" instead of two runs.
            if (span.text.isEmpty())
                continue;
            if (!merged.isEmpty() && merged.last().style == span.style)
                merged.last().text += span.text;
            else
                merged.append(std::move(span));
        }
        return merged;
    }

private:
    struct Character {
        char16_t key = 0; // the ASCII character this one equals canonically, else 0
        bool space = false;
        bool letterOrNumber = false;
    };

    // What `closingDelimiter` answers for each position, per marker and run length, filled lazily
    // so that many unclosed markers do not each rescan to the end. The answer depends only on the
    // position and the slice's end, so nested slices with one end (unclosed markers while
    // streaming) share one table.
    struct Closers {
        int from = 0;
        int to = 0;
        // Nine slots: three markers times the run lengths 1 to 3. A slot stays empty until it is
        // first asked for.
        std::array<std::vector<int>, 9> bySlot;
    };
    // Not yet scanned, as opposed to kNone, which records that a scan found nothing.
    static constexpr int kUnknown = -2;
    static constexpr int kNone = -1;

    [[nodiscard]] int count() const { return int(m_chars.size()); }
    [[nodiscard]] char16_t key(int i) const { return m_chars[size_t(i)].key; }
    [[nodiscard]] QStringView textOf(int from, int to) const
    {
        // The range is half open in characters, while m_positions gives the offsets in the string.
        // The end may equal count(), since the position list has one extra entry.
        return QStringView(m_text).mid(m_positions[size_t(from)], m_positions[size_t(to)] - m_positions[size_t(from)]);
    }

    void split()
    {
        const qsizetype length = m_text.size();
        m_positions.reserve(size_t(length) + 1);
        m_chars.reserve(size_t(length));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text);
        qsizetype start = 0;
        while (start < length) {
            qsizetype end = finder.toNextBoundary();
            // If the finder reports no further boundary, the remainder becomes one character, so
            // the loop still advances and ends.
            if (end <= start)
                end = length;
            m_positions.push_back(start);
            m_chars.push_back(describe(QStringView(m_text).mid(start, end - start)));
            start = end;
        }
        // The extra last entry gives the final character an end and textOf a valid upper limit.
        m_positions.push_back(length);
    }

    static Character describe(QStringView cluster)
    {
        // A surrogate pair is joined first, so that a letter outside the basic plane is classified
        // as the letter it is.
        const char32_t first = cluster.size() >= 2 && cluster.at(0).isHighSurrogate() && cluster.at(1).isLowSurrogate()
                                   ? QChar::surrogateToUcs4(cluster.at(0), cluster.at(1))
                                   : cluster.at(0).unicode();
        Character c;
        c.space = QChar::isSpace(first);
        c.letterOrNumber = QChar::isLetterOrNumber(first);
        // Only a cluster of one code unit can have a key. An asterisk with a combining mark
        // therefore keeps key 0 and does not act as a marker.
        if (cluster.size() == 1) {
            if (first < 0x80) {
                c.key = char16_t(first);
            } else if (QChar::decompositionTag(first) == QChar::Canonical) {
                // A few characters are canonically a single ASCII one (U+1FEF is a backtick).
                const QString decomposed = QChar::decomposition(first);
                if (decomposed.size() == 1 && decomposed.at(0).unicode() < 0x80)
                    c.key = decomposed.at(0).unicode();
            }
        }
        return c;
    }

    // Lookup tables that keep each step of the walk constant or logarithmic in time.
    void index()
    {
        const int n = count();
        // Filled from the right, so a run's start takes its end from its neighbour: "**a" gives 2,
        // 2, 3. A character with key 0 is a run of its own.
        m_runEnd.assign(size_t(n), 0);
        for (int i = n - 1; i >= 0; --i)
            m_runEnd[size_t(i)] = key(i) != 0 && i + 1 < n && key(i + 1) == key(i) ? m_runEnd[size_t(i) + 1] : i + 1;
        // Records only the first backtick of a run, in ascending order, which the binary search in
        // findBacktickRun relies on.
        for (int i = 0; i < n; ++i) {
            if (key(i) == u'`' && (i == 0 || key(i - 1) != u'`'))
                m_backtickRuns[m_runEnd[size_t(i)] - i].push_back(i);
        }
        // One entry more than there are characters, preset to n, so a lookup just past the last
        // character is valid and n means there is none.
        m_nextOpenBracket.assign(size_t(n) + 1, n);
        m_nextCloseBracket.assign(size_t(n) + 1, n);
        m_nextCloseParen.assign(size_t(n) + 1, n);
        for (int i = n - 1; i >= 0; --i) {
            m_nextOpenBracket[size_t(i)] = key(i) == u'[' ? i : m_nextOpenBracket[size_t(i) + 1];
            m_nextCloseBracket[size_t(i)] = key(i) == u']' ? i : m_nextCloseBracket[size_t(i) + 1];
            m_nextCloseParen[size_t(i)] = key(i) == u')' ? i : m_nextCloseParen[size_t(i) + 1];
        }
        // The "]" that brings the bracket depth back to zero for each "[", a backslash skipping the
        // character after it, as the link walk counts them.
        m_bracketMatch.assign(size_t(n), kNone);
        // A stack of open brackets pairs the innermost first: in "[a[b]c]" the bracket at 2 gets 4
        // and the one at 0 gets 6. Brackets left on the stack keep kNone.
        std::vector<int> open;
        for (int i = 0; i < n; ++i) {
            if (key(i) == u'\\') {
                ++i;
            } else if (key(i) == u'[') {
                open.push_back(i);
            } else if (key(i) == u']' && !open.empty()) {
                m_bracketMatch[size_t(open.back())] = i;
                open.pop_back();
            }
        }
    }

    // The table knows nothing of slices, so a run that crosses the slice's end is cut there.
    [[nodiscard]] int runEnd(int i, int to) const { return std::min(m_runEnd[size_t(i)], to); }

    // The first run of exactly `length` backticks met when scanning from `from` (a run counts from
    // where the scan meets it), or kNone.
    [[nodiscard]] int findBacktickRun(int from, int length, int to) const
    {
        int p = from;
        // The scan may start in the middle of a run, which the table of whole runs does not list,
        // so the remaining part is measured here.
        if (p < to && key(p) == u'`') {
            const int end = runEnd(p, to);
            if (end - p == length)
                return p;
            p = end;
        }
        const auto runs = m_backtickRuns.constFind(length);
        if (runs == m_backtickRuns.cend())
            return kNone;
        const auto found = std::lower_bound(runs->cbegin(), runs->cend(), p);
        // A run that reaches past the slice's end does not count as a closing one.
        return found != runs->cend() && *found + length <= to ? *found : kNone;
    }

    // Where a run of `n` markers opened before `e` closes inside the frame's slice, or kNone.
    Closers &closersFor(int from, int to)
    {
        if (const auto found = m_closersByEnd.constFind(to); found != m_closersByEnd.cend()) {
            Closers &closers = m_closers[*found];
            // A table is reused only if it begins at or before the new slice; otherwise positions
            // before its start would give negative indexes.
            if (closers.from <= from)
                return closers;
        }
        m_closers.push_back(Closers{from, to, {}});
        m_closersByEnd.insert(to, m_closers.size() - 1);
        // A deque keeps references to its elements valid when more are appended at the end.
        return m_closers.back();
    }

    int closingDelimiter(int from, int to, int e, char16_t marker, int n)
    {
        // The content may not be empty: a run right at `e` never closes.
        const int start = key(e) == marker ? runEnd(e, to) : e;
        // Asterisks take slots 0 to 2, underscores 3 to 5 and tildes 6 to 8; a double underscore
        // is 1 * 3 + 1 = 4.
        const int slot = (marker == u'*' ? 0 : marker == u'_' ? 1 : 2) * 3 + (n - 1);
        Closers &frame = closersFor(from, to);
        std::vector<int> &memo = frame.bySlot[size_t(slot)];
        if (memo.empty())
            memo.assign(size_t(frame.to - frame.from), kUnknown);
        m_path.clear();
        int p = start;
        int result = kNone;
        while (p < frame.to) {
            // From a given position the scan continues in the same way whoever started it, so a
            // remembered answer finishes this one too.
            if (const int known = memo[size_t(p - frame.from)]; known != kUnknown) {
                result = known;
                break;
            }
            m_path.push_back(p);
            const char16_t c = key(p);
            if (c == u'\\') {
                // Skips the escaped character. This can step past the slice's end, which simply
                // ends the loop with kNone.
                p += 2;
            } else if (c == u'`') {
                // Markers inside a code span never close emphasis.
                const int run = findBacktickRun(p + 1, 1, frame.to);
                // A backtick without a partner is ordinary text, and the scan goes on right behind
                // it.
                p = run == kNone ? p + 1 : run + 1;
            } else if (c == marker) {
                const int end = runEnd(p, frame.to);
                const int m = end - p;
                // A closing run may not follow white space, and an underscore may not close in
                // front of a letter or digit, as in "_a_b". The character before p exists because
                // the opening marker lies in front of e.
                const bool closes = !m_chars[size_t(p) - 1].space
                                    && (marker != u'_' || end >= frame.to || !m_chars[size_t(end)].letterOrNumber);
                if (closes && m == n) {
                    result = p;
                    break;
                }
                // A longer run closes with its last n markers: for "**a***" the run of 3 starts at
                // 3, the result is 4 and the content is "a*". A single marker is not closed this
                // way, so "*a**" stays literal.
                if (closes && m > n && n >= 2) {
                    result = p + (m - n);
                    break;
                }
                // The run is passed as a whole; stepping by one would let its tail be taken for a
                // shorter run.
                p = end;
            } else {
                ++p;
            }
        }
        // The positions passed on the way share the result, so later scans that meet one of them
        // stop there.
        for (int visited : m_path)
            memo[size_t(visited - frame.from)] = result;
        return result;
    }

    void append(int from, int to, InlineStyle base, bool streaming, int depth, QList<Span> &out)
    {
        // Literal text gathers here and is written out before a styled span is added, which keeps
        // the spans in reading order.
        QString pending;
        const auto flush = [&] {
            if (!pending.isEmpty()) {
                out.append(Span{pending, base});
                pending.clear();
            }
        };
        // At the limit, brackets and emphasis markers become plain text. Code spans need no
        // recursion and still work.
        const bool mayNest = depth < kMaxNesting;
        int i = from;
        while (i < to) {
            const char16_t c = key(i);
            // Only punctuation from the escapable set loses its backslash; before a letter the
            // backslash is shown.
            if (c == u'\\' && i + 1 < to && isEscapable(key(i + 1))) {
                pending += textOf(i + 1, i + 2);
                i += 2;
                continue;
            }
            if (c == u'`') {
                const int r = runEnd(i, to) - i;
                // The closing run must have the same length, so shorter runs can appear inside:
                // "``a`b``" closes at 5 and holds "a`b".
                const int close = findBacktickRun(i + r, r, to);
                if (close != kNone) {
                    flush();
                    int contentFrom = i + r;
                    int contentTo = close;
                    // One space is taken from both sides, so that code can begin or end with a
                    // backtick. Content of one or two characters is left alone, which keeps a span
                    // made only of spaces.
                    if (contentTo - contentFrom > 2 && key(contentFrom) == u' ' && key(contentTo - 1) == u' ') {
                        ++contentFrom;
                        --contentTo;
                    }
                    out.append(Span{textOf(contentFrom, contentTo).toString(), base | InlineStyleOption::code});
                    i = close + r;
                    continue;
                }
                // The closing backticks may still arrive, so the rest of the slice is already
                // shown as code and nothing is left to parse.
                if (streaming) {
                    flush();
                    out.append(Span{textOf(i + r, to).toString(), base | InlineStyleOption::code});
                    return;
                }
                // The whole run is consumed; going on inside it would let a part of it open a
                // shorter code span.
                pending += textOf(i, i + r);
                i += r;
                continue;
            }
            if (c == u'[' && mayNest) {
                const int close = m_bracketMatch[size_t(i)];
                // The opening parenthesis must follow the bracket directly and have at least one
                // character after it within the slice.
                if (close != kNone && close + 2 < to && key(close + 1) == u'(') {
                    // The first closing parenthesis ends the address, even after an inner opening
                    // one. The address itself is not kept in the spans, only the label with the
                    // link style.
                    const int paren = m_nextCloseParen[size_t(close) + 2];
                    if (paren < to) {
                        flush();
                        // The label is complete, so it is read as finished even while the answer
                        // streams.
                        append(i + 1, close, base | InlineStyleOption::link, false, depth + 1, out);
                        i = paren + 1;
                        continue;
                    }
                }
                // Only the last opening bracket of the slice can be the unfinished one; an earlier
                // one falls through and is shown literally.
                if (streaming && m_nextOpenBracket[size_t(i) + 1] >= to) {
                    // An unfinished link at the end: its text so far, and nothing after its "]".
                    flush();
                    // Without a closing bracket the table answers n, which the minimum reduces to
                    // the end of the slice.
                    append(i + 1, std::min(m_nextCloseBracket[size_t(i) + 1], to), base | InlineStyleOption::link, true,
                           depth + 1, out);
                    return;
                }
            }
            // A single tilde is ordinary text; strikethrough needs two.
            const bool emphasis = c == u'*' || c == u'_' || (c == u'~' && i + 1 < to && key(i + 1) == u'~');
            if (emphasis && mayNest) {
                const int j = runEnd(i, to) - i;
                // Takes at most three markers. Further ones in the run become part of the content,
                // so five asterisks open with 3 and leave 2.
                const int n = c == u'~' ? 2 : std::min(j, 3);
                const int e = i + n;
                // Markers open nothing at the end of the slice or before white space, as in "2 *
                // 3". An underscore after a letter or digit is literal as well, which keeps
                // "snake_case" intact.
                const bool literal = e >= to || m_chars[size_t(e)].space
                                     || (c == u'_' && i > from && m_chars[size_t(i) - 1].letterOrNumber);
                if (!literal) {
                    InlineStyle style;
                    if (c == u'~')
                        style = InlineStyleOption::strike;
                    else if (n == 3)
                        style = InlineStyleOption::bold | InlineStyleOption::italic;
                    else if (n == 2)
                        style = InlineStyleOption::bold;
                    else
                        style = InlineStyleOption::italic;
                    const int close = closingDelimiter(from, to, e, c, n);
                    if (close != kNone) {
                        flush();
                        append(e, close, base | style, false, depth + 1, out);
                        i = close + n;
                        continue;
                    }
                    // An unclosed marker styles the rest of the slice, so "**bo" already appears
                    // as a bold "bo" and does not jump when the closing marker arrives.
                    if (streaming) {
                        flush();
                        append(e, to, base | style, true, depth + 1, out);
                        return;
                    }
                }
                // Only the n markers become text, and parsing resumes directly behind them.
                pending += textOf(i, e);
                i = e;
                continue;
            }
            pending += textOf(i, i + 1);
            ++i;
        }
        flush();
    }

    const QString &m_text;
    std::vector<qsizetype> m_positions; // start of each character in the text, then the text's length
    std::vector<Character> m_chars;
    std::vector<int> m_runEnd; // end of the run of equal ASCII characters through each position
    QHash<int, std::vector<int>> m_backtickRuns; // starts of whole backtick runs, by run length
    std::vector<int> m_nextOpenBracket;
    std::vector<int> m_nextCloseBracket;
    std::vector<int> m_nextCloseParen;
    std::vector<int> m_bracketMatch;
    std::vector<int> m_path;
    std::deque<Closers> m_closers;
    QHash<int, size_t> m_closersByEnd; // the latest table of each slice end
};

QList<Span> tableCells(const QString &trimmed, bool streaming)
{
    QString s = trimmed;
    // At most one pipe goes from each side, so "|a|b|" yields the cells "a" and "b", and a doubled
    // outer pipe leaves an empty cell.
    if (s.startsWith(QLatin1Char('|')))
        s.remove(0, 1);
    if (s.endsWith(QLatin1Char('|')))
        s.chop(1);
    QList<Span> spans;
    const QStringList cells = s.split(QLatin1Char('|'));
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            spans.append(Span{tableCellSeparator, {}});
        // Each cell is parsed on its own, so a marker in one cell cannot pair with one in the
        // next.
        spans.append(inlineSpans(trimHorizontal(cells.at(i)), streaming));
    }
    return spans;
}

} // namespace

QList<Span> inlineSpans(const QString &text, bool streaming)
{
    if (text.isEmpty())
        return {};
    return InlineParser(text).spans(streaming);
}

QList<Block> parse(const QString &text, bool streaming)
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Splitting gives at least one line even for empty text; that blank line then produces no
    // block.
    QStringList lines = normalized.split(QLatin1Char('\n'));
    // While streaming, a last line that is only a block marker is the start of something not
    // yet arrived.
    if (streaming && !lines.isEmpty() && loneMarkerPattern().match(lines.last()).hasMatch())
        lines.removeLast();

    const int n = int(lines.size());
    // Stays -1 when there is nothing but blank lines, which matches no block's range.
    int tail = -1;
    for (int k = n - 1; k >= 0; --k) {
        if (!trimHorizontal(lines.at(k)).isEmpty()) {
            tail = k;
            break;
        }
    }
    // Only the block holding the last non-blank line is read as unfinished.
    const auto inlineOf = [&](const QString &inlineText, int firstLine, int lastLine) {
        return inlineSpans(inlineText, streaming && tail >= firstLine && tail <= lastLine);
    };

    QList<Block> blocks;
    int k = 0;
    while (k < n) {
        // The order of the tests below decides ambiguous lines: a fence hides what it contains,
        // and a rule goes before a list item.
        const QString &line = lines.at(k);
        const QString t = trimHorizontal(line);
        if (t.isEmpty()) {
            ++k;
            continue;
        }

        const QLatin1StringView fence = beginsWith(t, QLatin1StringView("```"))   ? QLatin1StringView("```")
                                        : beginsWith(t, QLatin1StringView("~~~")) ? QLatin1StringView("~~~")
                                                                                  : QLatin1StringView();
        if (!fence.isEmpty()) {
            QStringList body;
            int j = k + 1;
            // Lines are taken untrimmed to keep the code's indentation. Three marks of the same
            // kind at the start of a line close the block, whatever follows them; a fence left
            // open runs to the end of the text.
            while (j < n && !beginsWith(trimHorizontal(lines.at(j)), fence))
                body.append(lines.at(j++));
            // Text after the opening marks, such as a language name, is not part of the block.
            blocks.append(Block{{Kind::code, 0}, {}, {Span{body.join(QLatin1Char('\n')), InlineStyleOption::code}}});
            // Steps over the closing fence if there was one.
            k = j < n ? j + 1 : j;
            continue;
        }

        if (isRule(t)) {
            blocks.append(Block{{Kind::rule, 0}, {}, {}});
            ++k;
            continue;
        }

        if (const auto heading = parseHeading(t)) {
            blocks.append(Block{{Kind::heading, heading->level}, {}, inlineOf(heading->text, k, k)});
            ++k;
            continue;
        }

        if (beginsWith(t, QLatin1StringView("|"))) {
            const bool separatorFollows = k + 1 < n && isTableSeparator(lines.at(k + 1));
            // While streaming, a last line that starts with a pipe is taken as a header before its
            // separator has arrived. Otherwise a missing separator lets the line fall through to
            // the paragraph.
            if (separatorFollows || (streaming && k == tail)) {
                blocks.append(Block{{Kind::tableHeader, 0}, {}, tableCells(t, streaming && k == tail)});
                int j = separatorFollows ? k + 2 : k + 1;
                while (j < n) {
                    const QString row = trimHorizontal(lines.at(j));
                    if (!beginsWith(row, QLatin1StringView("|")))
                        break;
                    // A repeated separator line is dropped without ending the table.
                    if (!isTableSeparator(row))
                        blocks.append(Block{{Kind::tableRow, 0}, {}, tableCells(row, streaming && j == tail)});
                    ++j;
                }
                k = j;
                continue;
            }
        }

        if (beginsWith(t, QLatin1StringView(">"))) {
            // Quotes are not nested: every leading ">" goes, then one space.
            QString rest = t.mid(1);
            while (beginsWith(rest, QLatin1StringView(">")))
                rest.remove(0, 1);
            // So ">> a" becomes "a"; a second space would remain in the text.
            if (rest.startsWith(QLatin1Char(' ')))
                rest.remove(0, 1);
            blocks.append(Block{{Kind::quote, 0}, {}, inlineOf(rest, k, k)});
            ++k;
            continue;
        }

        if (auto item = parseListItem(line)) {
            blocks.append(Block{item->kind, item->prefix, inlineOf(item->rest, k, k)});
            ++k;
            continue;
        }

        // The first line is taken without a test, so the outer loop moves forward even on a pipe
        // line that no other branch accepted.
        QStringList collected{t};
        int j = k + 1;
        while (j < n) {
            const QString next = trimHorizontal(lines.at(j));
            // The following line is passed along because a pipe line begins a block only in front
            // of a separator.
            if (next.isEmpty() || startsBlock(lines.at(j), j + 1 < n ? &lines.at(j + 1) : nullptr))
                break;
            collected.append(next);
            ++j;
        }
        // The lines are joined before the inline parse, so emphasis may open on one line and close
        // on the next.
        blocks.append(Block{{Kind::paragraph, 0}, {}, inlineOf(collected.join(QLatin1Char('\n')), k, j - 1)});
        k = j;
    }
    return blocks;
}

QString plainText(const QString &markdown, bool streaming)
{
    // One line per block, prefix included; a rule has neither prefix nor spans and gives an empty
    // line.
    QStringList lines;
    for (const Block &block : parse(markdown, streaming)) {
        QString line = block.prefix;
        for (const Span &span : block.spans)
            line += span.text;
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

bool containsMarkup(const QString &text)
{
    // A single one of these characters is enough, so "a-b" answers true as well; true means only
    // that the text may need parsing.
    static const QStringView markupCharacters(u"*_`#>|~[-+\\");
    for (QChar c : text) {
        if (markupCharacters.contains(c))
            return true;
    }
    // An ordered-list line: at the start of a line, optional white space, one to three digits,
    // "." or ")", then white space. Written as one pass instead of a multi-line pattern, whose
    // leading white space would rescan long blank stretches from every line start.
    bool atLineStart = true;
    // Whole code points, so a digit outside the basic plane counts as one digit and not two.
    const auto codePoints = QStringView(text).toUcs4();
    const qsizetype n = codePoints.size();
    for (qsizetype p = 0; p < n; ++p) {
        const char32_t c = codePoints.at(p);
        if (c == U'\n') {
            atLineStart = true;
        } else if (QChar::isSpace(c)) {
            // still only white space since the line start
        } else if (QChar::isDigit(c) && atLineStart) {
            qsizetype end = p;
            while (end < n && QChar::isDigit(codePoints.at(end)))
                ++end;
            // "1. x" is a list line; "2024. x" has too many digits, and "1." at the very end lacks
            // the white space.
            if (end - p <= 3 && end + 1 < n && (codePoints.at(end) == U'.' || codePoints.at(end) == U')')
                && QChar::isSpace(codePoints.at(end + 1)))
                return true;
            atLineStart = false;
            // The loop's own increment then lands on the first character after the digits, so a
            // long number is read only once.
            p = end - 1;
        } else {
            atLineStart = false;
        }
    }
    return false;
}

} // namespace AnswerMarkdown
