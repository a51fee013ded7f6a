#include "core/JsonMember.h"

#include "core/Json.h"

#include <QStringDecoder>

#include <cstring>

namespace Json {

namespace {

// One flat JSON object read without building a value, for the member a caller wants. It takes
// only what it reads exactly as the full parser would: an object whose values are strings,
// literals and plain numbers. Anything else (a nested value, an exponent, an escaped key or
// surrogate, a byte-order mark, a control character, malformed text) ends it as `unsupported`,
// and the full parser answers instead.
class FlatObjectReader {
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
                const unsigned char *keyFrom = m_p + 1;
                if (!string(false))
                    return Result::unsupported;
                const bool wanted = std::string_view(reinterpret_cast<const char *>(keyFrom), size_t(m_p - 1 - keyFrom)) == m_key;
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
        if (!m_found)
            return Result::absent;
        if (!m_foundString)
            return Result::absent; // another kind, or null: not a string
        return decodeFound(text) ? Result::found : Result::unsupported;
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

    // A string at m_p, left behind its closing quote. Escapes are allowed only in values. Its
    // UTF-8 is checked unless `unchecked` is given, which then says whether it needs checking.
    bool string(bool escapesAllowed, bool *escaped = nullptr, bool *unchecked = nullptr)
    {
        if (!take('"'))
            return false;
        const unsigned char *const from = m_p;
        bool nonAscii = false;
        for (;;) {
            // Plain bytes (no quote, backslash or control character) are passed eight at a time.
            constexpr quint64 ones = 0x0101010101010101ULL;
            constexpr quint64 highs = 0x8080808080808080ULL;
            while (m_end - m_p >= 8) {
                quint64 word;
                std::memcpy(&word, m_p, 8);
                const quint64 quote = word ^ (ones * '"');
                const quint64 backslash = word ^ (ones * '\\');
                const quint64 special = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((word - ones * 0x20) & ~word);
                if (special & highs)
                    break;
                nonAscii |= (word & highs) != 0;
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
                    if (m_end - m_p < 6)
                        return false;
                    unsigned unit = 0;
                    for (int i = 2; i < 6; ++i) {
                        const int digit = hexDigit(m_p[i]);
                        if (digit < 0)
                            return false;
                        unit = unit * 16 + unsigned(digit);
                    }
                    if (unit >= 0xD800 && unit <= 0xDFFF)
                        return false; // pairs are left to the full parser
                    m_p += 6;
                } else if (kind == '"' || kind == '\\' || kind == '/' || kind == 'b' || kind == 'f' || kind == 'n' || kind == 'r'
                           || kind == 't') {
                    m_p += 2;
                } else {
                    return false;
                }
                if (escaped)
                    *escaped = true;
                continue;
            }
            nonAscii |= c >= 0x80;
            ++m_p;
        }
        const QByteArrayView raw(reinterpret_cast<const char *>(from), m_p - from);
        ++m_p;
        if (unchecked) {
            *unchecked = nonAscii;
            return true;
        }
        return !nonAscii || raw.isValidUtf8();
    }

    bool value(bool wanted)
    {
        if (m_p == m_end)
            return false;
        const unsigned char c = *m_p;
        if (c == '"') {
            const unsigned char *const from = m_p + 1;
            bool escaped = false;
            // The member wanted is checked as it is decoded, in one pass.
            bool unchecked = false;
            if (!string(true, &escaped, wanted ? &unchecked : nullptr))
                return false;
            if (wanted)
                return found(true, from, m_p - 1, escaped, unchecked);
            return true;
        }
        if (wanted && !found(false, nullptr, nullptr, false, false))
            return false;
        if (c == 't')
            return literal("true");
        if (c == 'f')
            return literal("false");
        if (c == 'n')
            return literal("null");
        return number();
    }

    // False when an earlier member of the key, replaced now, is not UTF-8.
    bool found(bool isString, const unsigned char *from, const unsigned char *to, bool escaped, bool unchecked)
    {
        if (m_unchecked && !QByteArrayView(reinterpret_cast<const char *>(m_from), m_to - m_from).isValidUtf8())
            return false;
        m_unchecked = unchecked;
        m_found = true;
        m_foundString = isString;
        m_from = from;
        m_to = to;
        m_escaped = escaped;
        return true;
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

    // As QString::fromUtf8 decodes (an initial byte-order mark dropped), but false for text that
    // is not UTF-8.
    static bool decodeStrictly(QByteArrayView utf8, QString &text)
    {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder.decode(utf8);
        return !decoder.hasError();
    }

    bool decodeFound(QString &text) const
    {
        const char *const from = reinterpret_cast<const char *>(m_from);
        if (!m_escaped)
            return decodeStrictly(QByteArrayView(from, m_to - m_from), text);
        QByteArray bytes;
        bytes.reserve(m_to - m_from);
        for (const unsigned char *p = m_from; p < m_to;) {
            if (*p != '\\') {
                bytes += char(*p++);
                continue;
            }
            const unsigned char kind = p[1];
            p += 2;
            switch (kind) {
            case 'b': bytes += '\b'; break;
            case 'f': bytes += '\f'; break;
            case 'n': bytes += '\n'; break;
            case 'r': bytes += '\r'; break;
            case 't': bytes += '\t'; break;
            case 'u': {
                unsigned unit = 0;
                for (int i = 0; i < 4; ++i)
                    unit = unit * 16 + unsigned(hexDigit(p[i]));
                p += 4;
                const char16_t utf16 = char16_t(unit);
                bytes += QStringView(&utf16, 1).toUtf8();
                break;
            }
            default: bytes += char(kind); break; // " \ /
            }
        }
        return decodeStrictly(bytes, text);
    }

    const unsigned char *m_p;
    const unsigned char *const m_end;
    const std::string_view m_key;
    bool m_found = false;
    bool m_foundString = false;
    bool m_escaped = false;
    bool m_unchecked = false; // the member found is not checked as UTF-8 yet
    const unsigned char *m_from = nullptr;
    const unsigned char *m_to = nullptr;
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
