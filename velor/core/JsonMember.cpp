#include "core/JsonMember.h"

#include "core/Json.h"

#include <bit>
#include <cstring>

namespace Json {

namespace {

// One flat JSON object read without building a value, for the member a caller wants. It takes
// only what it reads exactly as the full parser would: an object whose values are strings,
// literals and plain numbers. Anything else (a nested value, an exponent, an escaped key or
// surrogate, a byte-order mark, a control character, malformed text) ends it as `unsupported`,
// and the full parser answers instead.
class FlatObjectReader {
    static constexpr quint64 kOnes = 0x0101010101010101ULL;
    static constexpr quint64 kHighBits = 0x8080808080808080ULL;

    // The high bit of each of the eight bytes that is a quote, a backslash or a control character.
    static quint64 specialBytes(quint64 word)
    {
        const quint64 quote = word ^ (kOnes * '"');
        const quint64 backslash = word ^ (kOnes * '\\');
        return (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((word - kOnes * 0x20) & ~word)) & kHighBits;
    }

public:
    enum class Result { found, absent, unsupported };

    FlatObjectReader(QByteArrayView bytes, std::string_view key)
        : m_p(reinterpret_cast<const unsigned char *>(bytes.data()))
        , m_end(m_p + bytes.size())
        , m_key(key)
    {
    }

    Result read(QString &text)
    {
        skipSpace();
        if (!take('{'))
            return Result::unsupported;
        skipSpace();
        if (!take('}')) {
            for (;;) {
                bool wanted = false;
                const size_t keySize = m_key.size();
                if (size_t(m_end - m_p) > keySize + 1 && m_p[0] == '"' && m_p[keySize + 1] == '"'
                    && std::memcmp(m_p + 1, m_key.data(), keySize) == 0) {
                    // The key wanted as it is written without escapes, compared in place.
                    m_p += keySize + 2;
                    wanted = true;
                } else {
                    const unsigned char *keyFrom = m_p + 1;
                    if (!string(false))
                        return Result::unsupported;
                    wanted = std::string_view(reinterpret_cast<const char *>(keyFrom), size_t(m_p - 1 - keyFrom)) == m_key;
                }
                skipSpace();
                if (!take(':'))
                    return Result::unsupported;
                skipSpace();
                if (!value(wanted))
                    return Result::unsupported;
                skipSpace();
                if (take('}'))
                    break;
                if (!take(','))
                    return Result::unsupported;
                skipSpace();
            }
        }
        skipSpace();
        if (m_p != m_end)
            return Result::unsupported;
        if (!m_foundString)
            return Result::absent; // missing, or of another kind (null too): not a string
        text = std::move(m_text);
        // As QString::fromUtf8 and the full parser decode, a byte-order mark opening the text is
        // dropped.
        if (!text.isEmpty() && text.front() == QChar(0xFEFF))
            text.remove(0, 1);
        // A large text of three-byte characters fills a third of its storage: the rest goes back.
        if (text.capacity() > 64 * 1024 && text.size() < text.capacity() / 2)
            text.squeeze();
        return Result::found;
    }

private:
    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    bool take(unsigned char c)
    {
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    // A string at m_p, checked and passed: m_p is left behind its closing quote. Escapes are
    // allowed only in values.
    bool string(bool escapesAllowed)
    {
        if (!take('"'))
            return false;
        const unsigned char *const from = m_p;
        bool nonAscii = false;
        for (;;) {
            // Plain bytes (no quote, backslash or control character) are passed eight at a time.
            while (m_end - m_p >= 8) {
                quint64 word;
                std::memcpy(&word, m_p, 8);
                if (specialBytes(word))
                    break;
                nonAscii |= (word & kHighBits) != 0;
                m_p += 8;
            }
            if (m_p == m_end)
                return false;
            const unsigned char c = *m_p;
            if (c == '"')
                break;
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (!escapesAllowed || m_end - m_p < 2)
                    return false;
                const unsigned char kind = m_p[1];
                if (kind == 'u') {
                    if (unicodeEscape(m_p, m_end) < 0)
                        return false;
                    m_p += 6;
                } else if (kind == '"' || kind == '\\' || kind == '/' || kind == 'b' || kind == 'f' || kind == 'n' || kind == 'r'
                           || kind == 't') {
                    m_p += 2;
                } else {
                    return false;
                }
                continue;
            }
            nonAscii |= c >= 0x80;
            ++m_p;
        }
        const QByteArrayView raw(reinterpret_cast<const char *>(from), m_p - from);
        ++m_p;
        return !nonAscii || raw.isValidUtf8();
    }

    bool value(bool wanted)
    {
        if (m_p == m_end)
            return false;
        const unsigned char c = *m_p;
        if (c == '"') {
            if (!wanted)
                return string(true);
            // The member wanted (the last, when the key repeats) is checked as it is decoded.
            m_foundString = decodeString();
            return m_foundString;
        }
        if (wanted)
            m_foundString = false;
        if (c == 't')
            return literal("true");
        if (c == 'f')
            return literal("false");
        if (c == 'n')
            return literal("null");
        return number();
    }

    bool literal(std::string_view word)
    {
        if (size_t(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
            return false;
        m_p += word.size();
        return true;
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)? of at most 15 digits, which every reader takes alike.
    bool number()
    {
        const unsigned char *const from = m_p;
        take('-');
        if (take('0')) {
        } else if (m_p < m_end && *m_p >= '1' && *m_p <= '9') {
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        } else {
            return false;
        }
        if (take('.')) {
            const unsigned char *const fraction = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            if (m_p == fraction)
                return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E'))
            return false;
        return m_p - from <= 16;
    }

    // The unit of the \uXXXX escape whose backslash is at `p`, or -1 when it is cut off, is not
    // hexadecimal or is a surrogate (pairs are left to the full parser).
    static int unicodeEscape(const unsigned char *p, const unsigned char *end)
    {
        if (end - p < 6)
            return -1;
        int unit = 0;
        for (int i = 2; i < 6; ++i) {
            const int digit = hexDigit(p[i]);
            if (digit < 0)
                return -1;
            unit = unit * 16 + digit;
        }
        return unit >= 0xD800 && unit <= 0xDFFF ? -1 : unit;
    }

    static int hexDigit(unsigned char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // The string at m_p into m_text as UTF-16, checked as it is decoded, its escapes too, in one
    // pass: m_p is left behind its closing quote. False where string() would refuse it, and for
    // text that is not UTF-8 (overlong forms, surrogates and code points past U+10FFFF included).
    bool decodeString()
    {
        ++m_p; // the opening quote
        // Never more UTF-16 units than bytes: an escape of six bytes gives one unit.
        m_text = QString(m_end - m_p, Qt::Uninitialized);
        char16_t *const begin = reinterpret_cast<char16_t *>(m_text.data());
        char16_t *out = begin;
        const unsigned char *p = m_p;
        const unsigned char *const end = m_end;
        for (;;) {
            if (p == end)
                return false; // no closing quote
            const unsigned c = *p;
            if (c >= 0xE0 && c <= 0xEF) {
                // Most of a CJK text.
                if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
                    return false;
                const unsigned point = ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
                if (point < 0x800 || (point & 0xF800) == 0xD800)
                    return false; // overlong, or a surrogate
                *out++ = char16_t(point);
                p += 3;
            } else if (c == '"') {
                break;
            } else if (c == '\\') {
                if (end - p < 2)
                    return false;
                const unsigned char kind = p[1];
                if (kind == 'u') {
                    const int unit = unicodeEscape(p, end);
                    if (unit < 0)
                        return false;
                    *out++ = char16_t(unit);
                    p += 6;
                    continue;
                }
                switch (kind) {
                case '"': case '\\': case '/': *out++ = kind; break;
                case 'b': *out++ = u'\b'; break;
                case 'f': *out++ = u'\f'; break;
                case 'n': *out++ = u'\n'; break;
                case 'r': *out++ = u'\r'; break;
                case 't': *out++ = u'\t'; break;
                default: return false;
                }
                p += 2;
            } else if (c < 0x20) {
                return false;
            } else if (c < 0x80) {
                *out++ = char16_t(c);
                ++p;
                // The rest of a run of plain ASCII (no quote, backslash or control character),
                // eight bytes at a time.
                while (end - p >= 8) {
                    quint64 word;
                    std::memcpy(&word, p, 8);
                    const quint64 stops = specialBytes(word) | (word & kHighBits);
                    // The plain bytes before the first that is not go too.
                    const int plain = stops == 0 ? 8 : (std::endian::native == std::endian::little ? std::countr_zero(stops) : std::countl_zero(stops)) / 8;
                    for (int i = 0; i < plain; ++i)
                        out[i] = p[i];
                    out += plain;
                    p += plain;
                    if (plain < 8)
                        break;
                }
            } else if (c >= 0xC2 && c <= 0xDF) {
                if (end - p < 2 || (p[1] & 0xC0) != 0x80)
                    return false;
                *out++ = char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
                p += 2;
            } else if (c >= 0xF0 && c <= 0xF4) {
                if (end - p < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
                    return false;
                const unsigned point = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
                if (point < 0x10000 || point > 0x10FFFF)
                    return false; // overlong, or past U+10FFFF
                *out++ = char16_t(0xD800 + ((point - 0x10000) >> 10));
                *out++ = char16_t(0xDC00 + ((point - 0x10000) & 0x3FF));
                p += 4;
            } else {
                return false; // a continuation byte first, or a lead no text has
            }
        }
        m_text.truncate(out - begin);
        m_p = p + 1;
        return true;
    }

    const unsigned char *m_p;
    const unsigned char *const m_end;
    const std::string_view m_key;
    bool m_foundString = false; // the last member of the key is a string, decoded into m_text
    QString m_text;
};

} // namespace

std::optional<QString> stringMember(QByteArrayView bytes, std::string_view key)
{
    QString text;
    switch (FlatObjectReader(bytes, key).read(text)) {
    case FlatObjectReader::Result::found:
        return text;
    case FlatObjectReader::Result::absent:
        return std::nullopt;
    case FlatObjectReader::Result::unsupported:
        break;
    }
    const std::optional<Value> json = parse(bytes.toByteArray());
    if (!json || !json->is_object())
        return std::nullopt;
    const auto it = json->find(key);
    if (it == json->end())
        return std::nullopt;
    return as<QString>(*it);
}

} // namespace Json
