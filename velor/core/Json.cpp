/*
 * Turns bytes into JSON values and values back into bytes, and backs the typed reads declared in
 * the header. Both parse functions measure the nesting first and then parse without exceptions, so
 * bad input comes back as none; parseOrThrow turns that none into a DecodingError. The qint64 and
 * int reads share one rule for whole numbers, integer(). Writing goes through a single recursive
 * appendValue for sorted and ordered objects alike, which appends to one string that encode then
 * copies into a QByteArray.
 */
#include "core/Json.h"

#include "app/L10n.h"

#include <charconv>
#include <cmath>

namespace Json {

DecodingError::DecodingError(Kind kind, std::string path)
    : m_kind(kind)
    , m_path(std::move(path))
{
}

namespace {
// Indexed by DecodingError::Kind, so the order must stay that of the enum; a new kind needs its
// name here.
const char *const kKindNames[] = {"keyNotFound", "valueNotFound", "typeMismatch", "dataCorrupted"};
}

QString DecodingError::sourceText() const
{
    return L10n::substitute(QStringLiteral("数据格式错误（{0}: {1}）"),
                            {QLatin1String(kKindNames[int(m_kind)]), QString::fromStdString(m_path)});
}

QString DecodingError::message() const
{
    return L10n::format(QStringLiteral("数据格式错误（{0}: {1}）"),
                        {QLatin1String(kKindNames[int(m_kind)]), QString::fromStdString(m_path)});
}

namespace {

// Whether the arrays and objects of `bytes` nest at most kMaxDepth deep, counted on the text before
// anything is built. Exact for a valid text; an invalid one fails to parse anyway.
bool withinDepth(const QByteArray &bytes)
{
    int depth = 0;
    bool inString = false;
    for (const char *cursor = bytes.constBegin(), *end = bytes.constEnd(); cursor != end; ++cursor) {
        const char c = *cursor;
        if (inString) {
            // The character after a backslash is skipped, so \" does not end the string and
            // brackets inside strings stay uncounted. If the text ends right after the backslash,
            // the loop must stop here: its own increment would step past the end.
            if (c == '\\') {
                if (++cursor == end)
                    break;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // 256 open levels pass; the 257th bracket is refused at once, without scanning the
            // rest.
            if (++depth > kMaxDepth)
                return false;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

} // namespace

std::optional<Value> parse(const QByteArray &bytes)
{
    if (!withinDepth(bytes))
        return std::nullopt;
    // The last argument turns exceptions off: a syntax error gives a discarded value, which is
    // tested below.
    Value value = Value::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<Ordered> parseOrdered(const QByteArray &bytes)
{
    if (!withinDepth(bytes))
        return std::nullopt;
    Ordered value = Ordered::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

Value parseOrThrow(const QByteArray &bytes)
{
    auto value = parse(bytes);
    if (!value)
        throw DecodingError(DecodingError::Kind::dataCorrupted, "");
    return std::move(*value);
}

namespace detail {

std::optional<qint64> integer(const Value &value)
{
    if (value.is_number_integer()) {
        // The parser stores non-negative integers as unsigned, so the upper half of that range has
        // to be refused: 9223372036854775807 passes, 9223372036854775808 gives none instead of
        // wrapping to a negative number.
        if (value.is_number_unsigned()) {
            const auto unsignedValue = value.get<std::uint64_t>();
            if (unsignedValue > std::uint64_t(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return qint64(unsignedValue);
        }
        return value.get<qint64>();
    }
    // 1.0 gives 1 and 1.5 gives none. The range is checked before the cast below, because
    // converting a double that does not fit is undefined.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 itself does not fit.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0
            || number >= 9223372036854775808.0)
            return std::nullopt;
        return qint64(number);
    }
    return std::nullopt;
}

void fail(DecodingError::Kind kind, std::string_view key)
{
    throw DecodingError(kind, std::string(key));
}

} // namespace detail

namespace {

void appendString(std::string &out, const std::string &text, bool escapeSlashes)
{
    out.push_back('"');
    // Stretches that need no escape (most of a text, all of a Base64 one) go in whole.
    std::size_t pending = 0;
    // `pending` is where the text not yet written begins. For a/b with slashes escaped, the slash
    // at 1 first writes "a", sets `pending` to 2 and adds \/; the append after the loop writes
    // "b". When the last character was escaped, that append adds nothing.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that the bytes of non-ASCII UTF-8 compare as 0x80 and up and pass
        // unchanged, not as negative numbers below 0x20.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && (c != '/' || !escapeSlashes))
            continue;
        out.append(text, pending, i - pending);
        pending = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
        }
    }
    out.append(text, pending, std::string::npos);
    out.push_back('"');
}

void appendDouble(std::string &out, double number)
{
    if (!std::isfinite(number)) {
        out += "null"; // JSON has no spelling for these
        return;
    }
    // Below 1e15 a whole double converts to long long exactly, so 3.0 is written as 3. Larger ones
    // take the shortest form below, where 1e15 itself comes out as 1e+15.
    if (std::trunc(number) == number && std::fabs(number) < 1e15) {
        out += std::to_string(static_cast<long long>(number));
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

// Calls itself once per level and has no depth limit of its own; what parse() returns is already
// held to kMaxDepth.
template<typename J>
void appendValue(std::string &out, const J &value, const EncodeOptions &options)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        out += "null";
        break;
    case nlohmann::json::value_t::boolean:
        out += value.template get<bool>() ? "true" : "false";
        break;
    case nlohmann::json::value_t::number_integer:
        out += std::to_string(value.template get<std::int64_t>());
        break;
    case nlohmann::json::value_t::number_unsigned:
        out += std::to_string(value.template get<std::uint64_t>());
        break;
    case nlohmann::json::value_t::number_float:
        appendDouble(out, value.template get<double>());
        break;
    case nlohmann::json::value_t::string:
        appendString(out, value.template get_ref<const std::string &>(), options.escapeSlashes);
        break;
    case nlohmann::json::value_t::binary:
        out += "null";
        break;
    case nlohmann::json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto &member : value) {
            if (!first)
                out.push_back(',');
            first = false;
            appendValue(out, member, options);
        }
        out.push_back(']');
        break;
    }
    case nlohmann::json::value_t::object: {
        // Pointers to the members, so sorting moves no keys or values; they hold because `value`
        // does not change meanwhile. Sorting makes a difference for Ordered only, as Value already
        // iterates by key.
        std::vector<std::pair<const std::string *, const J *>> members;
        members.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it)
            members.emplace_back(&it.key(), &it.value());
        if (options.sortedKeys)
            std::sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return *a.first < *b.first; });
        out.push_back('{');
        bool first = true;
        for (const auto &[key, member] : members) {
            if (!first)
                out.push_back(',');
            first = false;
            appendString(out, *key, options.escapeSlashes);
            out.push_back(':');
            appendValue(out, *member, options);
        }
        out.push_back('}');
        break;
    }
    }
}

} // namespace

QByteArray encode(const Value &value, EncodeOptions options)
{
    std::string out;
    appendValue(out, value, options);
    return QByteArray::fromStdString(out);
}

QByteArray encode(const Ordered &value, EncodeOptions options)
{
    std::string out;
    appendValue(out, value, options);
    return QByteArray::fromStdString(out);
}

} // namespace Json
