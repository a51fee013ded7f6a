/*
 * Counts the words of a text in one pass over its code points. Text outside ASCII is first brought
 * to composed form with ICU; then each code point starts a word, continues the current run or ends
 * it.
 */
#include "context/WordCount.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

// The run the scan is in. A word is counted when its run begins, so the end of the text needs no
// extra step.
enum class Run { none, letters, digits };

bool isLetter(int8_t category)
{
    return category == U_UPPERCASE_LETTER || category == U_LOWERCASE_LETTER || category == U_TITLECASE_LETTER
           || category == U_MODIFIER_LETTER || category == U_OTHER_LETTER;
}

bool isMark(int8_t category)
{
    return category == U_NON_SPACING_MARK || category == U_COMBINING_SPACING_MARK || category == U_ENCLOSING_MARK;
}

bool isIdeograph(char32_t c)
{
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
           || (c >= 0x20000 && c <= 0x2FA1F) || (c >= 0x30000 && c <= 0x323AF);
}

// The range also holds marks and punctuation, such as the middle dot U+30FB, so wordCount() asks
// isLetter() as well.
bool isKanaRange(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F);
}

bool isPlainASCII(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

qsizetype wordCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // ASCII is already in form C; everything else is composed first.
    QString composed;
    if (isPlainASCII(text)) {
        composed = text;
    } else {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
        // Borrows the buffer of `text` without copying it, so `text` must stay unchanged while
        // this is in use.
        const icu::UnicodeString source(false, reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size())); // read-only alias
        // The status is tested first because `nfc` may not be used after a failure; the text is
        // then counted as it stands.
        if (U_FAILURE(status) || nfc->quickCheck(source, status) == UNORM_YES) {
            composed = text;
        } else {
            status = U_ZERO_ERROR;
            const icu::UnicodeString normal = nfc->normalize(source, status);
            composed = U_SUCCESS(status) ? QString(reinterpret_cast<const QChar *>(normal.getBuffer()), normal.length()) : text;
        }
    }

    qsizetype count = 0;
    Run run = Run::none;
    const char16_t *units = reinterpret_cast<const char16_t *>(composed.utf16());
    const qsizetype length = composed.size();
    for (qsizetype i = 0; i < length; ++i) {
        char32_t c = units[i];
        // The increment skips the low half of the pair. A lone surrogate is kept as it is and ends
        // the run further down.
        if (QChar::isHighSurrogate(c) && i + 1 < length && QChar::isLowSurrogate(units[i + 1]))
            c = QChar::surrogateToUcs4(char16_t(c), units[++i]);
        // Letters and digits are separate runs: "abc123def" counts three.
        if (c >= '0' && c <= '9') {
            if (run != Run::digits)
                ++count;
            run = Run::digits;
            continue;
        }
        // Other ASCII characters end the run, so "don't" counts two.
        if (c < 0x80) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (letter && run != Run::letters)
                ++count;
            run = letter ? Run::letters : Run::none;
            continue;
        }
        if (isIdeograph(c)) {
            ++count;
            // Clearing the run makes a letter right after an ideograph start a word of its own.
            run = Run::none;
            continue;
        }
        const auto category = int8_t(u_charType(UChar32(c)));
        if (isKanaRange(c) && isLetter(category)) {
            ++count;
            run = Run::none;
        } else if (isLetter(category)) {
            // Shares its run with the ASCII letters, so "café" is one word.
            if (run != Run::letters)
                ++count;
            run = Run::letters;
        } else if (!isMark(category)) {
            // Digits outside ASCII arrive here too: they end the run and are not counted. A mark
            // reaches no branch and leaves the run open.
            run = Run::none;
        }
    }
    return count;
}
