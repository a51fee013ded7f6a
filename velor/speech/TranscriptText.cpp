/*
 * Tidies recognised text around CJK characters and picks the phrases handed to a recogniser as
 * hints. Both rewrites return the input as it is when it has no space, or no mark they handle.
 * Otherwise they work on UTF-32, building a second array while looking back at what is already
 * written and ahead past spaces. The phrase list is walked from its end, and repeats are dropped
 * by a folded key. No state is kept between calls.
 */
#include "speech/TranscriptText.h"

#include "context/DictionaryTerm.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <QSet>

#include <vector>

namespace TranscriptText {

bool isCJKScalar(char32_t c)
{
    return (c >= 0x3001 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF)
        || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF)
        || (c >= 0x20000 && c <= 0x2FFFF);
}

namespace {

// One element per code point, so an ideograph above U+FFFF, which takes two QChars, reaches
// isCJKScalar() whole.
std::vector<char32_t> scalars(const QString &text)
{
    std::vector<char32_t> out;
    out.reserve(std::size_t(text.size()));
    for (char32_t c : text.toUcs4())
        out.push_back(c);
    return out;
}

QString fromScalars(const std::vector<char32_t> &scalars)
{
    return QString::fromUcs4(scalars.data(), qsizetype(scalars.size()));
}

} // namespace

QString removingSpacesAroundCJK(const QString &text)
{
    if (!text.contains(QLatin1Char(' ')))
        return text;
    const std::vector<char32_t> in = scalars(text);
    std::vector<char32_t> out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char32_t c = in[i];
        if (c != U' ') {
            out.push_back(c);
            continue;
        }
        // The third case continues a run whose first space was kept. A dropped space is not in
        // out, so it does not trigger this.
        if (i + 1 == in.size() || out.empty() || out.back() == U' ') {
            out.push_back(c);
            continue;
        }
        std::size_t k = i + 1;
        while (k < in.size() && in[k] == U' ')
            ++k;
        if (k == in.size()) {
            out.push_back(c);
            continue;
        }
        // out.back() is the last character before the run and in[k] the first after it. In "你  a"
        // both spaces see 你 and a, so the whole run goes; in "a  b" the first is kept here and the
        // second by the check above.
        if (!isCJKScalar(out.back()) && !isCJKScalar(in[k]))
            out.push_back(c);
    }
    return fromScalars(out);
}

namespace {

// 0 means there is no counterpart, so callers can use the result as a flag.
char32_t fullWidthMark(char32_t c)
{
    switch (c) {
    case U',':
        return U'\uFF0C';
    case U'?':
        return U'\uFF1F';
    case U'!':
        return U'\uFF01';
    case U';':
        return U'\uFF1B';
    case U':':
        return U'\uFF1A';
    case U'.':
        return U'\u3002';
    default:
        return 0;
    }
}

} // namespace

QString fullWidthPunctuationNearCJK(const QString &text)
{
    bool any = false;
    for (QChar ch : text) {
        if (fullWidthMark(ch.unicode())) {
            any = true;
            break;
        }
    }
    if (!any)
        return text;
    const std::vector<char32_t> in = scalars(text);
    std::vector<char32_t> out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const char32_t c = in[i];
        const char32_t mark = fullWidthMark(c);
        if (!mark) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t k = i + 1;
        while (k < in.size() && in[k] == U' ')
            ++k;
        // Looks at the output, so a mark already converted counts as CJK: "好.." becomes "好。。",
        // because U+3002 is in the ranges. A space right before the mark hides what stands further
        // left, whereas spaces after it are skipped.
        const bool prevCJK = !out.empty() && isCJKScalar(out.back());
        const bool nextCJK = k < in.size() && isCJKScalar(in[k]);
        if (prevCJK || nextCJK) {
            while (!out.empty() && out.back() == U' ')
                out.pop_back();
            out.push_back(mark);
            // Resuming at k drops the spaces after the mark: "好, ok" becomes "好，ok". In "3.5好" the
            // dot stands between digits and stays.
            i = k;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return fromScalars(out);
}

} // namespace TranscriptText

namespace {

// Case- and width-insensitive key: compatibility forms (full-width Latin) folded by NFKC, then
// case folded; neither depends on the user's locale.
QString foldedKey(const QString &phrase)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString text(reinterpret_cast<const UChar *>(phrase.utf16()), int32_t(phrase.size()));
    // When normalization fails the key is still case folded and only loses its width folding.
    if (U_SUCCESS(status)) {
        icu::UnicodeString normalized = nfkc->normalize(text, status);
        if (U_SUCCESS(status))
            text = normalized;
    }
    text.foldCase();
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

bool hasLineBreak(const QString &text)
{
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if ((c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029)
            return true;
    }
    return false;
}

} // namespace

QStringList DictionaryTerm::contextualStrings(const QStringList &words)
{
    constexpr qsizetype maxLength = 100;
    constexpr qsizetype maxPhrases = 100;
    QSet<QString> seen;
    QStringList result;
    // Going backwards lets later words win, both at the limit and among repeats: "Foo", "bar",
    // "FOO" gives "FOO", "bar". The limit counts accepted phrases, not words looked at.
    for (auto it = words.crbegin(); it != words.crend() && result.size() < maxPhrases; ++it) {
        const QString phrase = it->trimmed();
        // The length is in UTF-16 units after trimming, and is checked before foldedKey() narrows
        // it to 32 bits for ICU.
        if (phrase.isEmpty() || phrase.size() > maxLength || hasLineBreak(phrase))
            continue;
        const QString key = foldedKey(phrase);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(phrase);
    }
    return result;
}
