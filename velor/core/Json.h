#pragma once

#include "core/VelorError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// Reading and writing wire and file records over nlohmann-json.
//
// Reads come in three strengths, as each record documents:
//   Json::require<T>(object, key)  strict: a missing key, a null or a value of another kind throws
//   Json::optional<T>(object, key) missing or null gives none; a value of another kind throws
//   Json::lenient<T>(object, key)  anything but a value of the right kind gives none
// Kinds are told apart: a Boolean is not a number; an integer read accepts a JSON integer or a
// number with no fraction that fits (1.0 → 1), never 1.5; a double read accepts any number;
// a string read only strings.
namespace Json {

using Value = nlohmann::json;          // object members sorted by key
using Ordered = nlohmann::ordered_json; // object members in insertion order

class DecodingError final : public VelorError {
public:
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };
    DecodingError(Kind kind, std::string path);
    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const std::string &path() const { return m_path; }
    // "数据格式错误（<kind>: <path>）"; message() is the same in the interface language.
    [[nodiscard]] QString sourceText() const override;
    [[nodiscard]] QString message() const override;

private:
    Kind m_kind;
    std::string m_path;
};

// Arrays and objects nest at most this deep in any document we read, from the network or from a
// file: copying, comparing and writing a value recurse once per level, so a deeper text would run
// the stack out. Nothing Velor reads comes near it.
inline constexpr int kMaxDepth = 256;

// None when `bytes` is not one complete JSON text or nests deeper than kMaxDepth.
[[nodiscard]] std::optional<Value> parse(const QByteArray &bytes);
[[nodiscard]] std::optional<Ordered> parseOrdered(const QByteArray &bytes);
// Throws DecodingError(dataCorrupted) instead.
[[nodiscard]] Value parseOrThrow(const QByteArray &bytes);

namespace detail {
template<typename T>
struct Read {
    using Required = T;
    using Maybe = std::optional<T>;
};
// A member read as a Value is never copied: the reads hand out the member inside the document,
// which must outlive what they return.
template<>
struct Read<Value> {
    using Required = const Value &;
    using Maybe = const Value *;
};
} // namespace detail
// What a strict read gives (T, or `const Value &` for Value) and what the other reads give
// (std::optional<T>, or `const Value *`, null for none, for Value).
template<typename T>
using Required = typename detail::Read<T>::Required;
template<typename T>
using Maybe = typename detail::Read<T>::Maybe;

// A value read as T, or none when it is of another kind. T: bool, int, qint64, double, QString,
// std::string, QStringList (an array of strings only), Value.
template<typename T>
[[nodiscard]] Maybe<T> as(const Value &value);

template<typename T>
[[nodiscard]] Required<T> require(const Value &object, std::string_view key);
template<typename T>
[[nodiscard]] Maybe<T> optional(const Value &object, std::string_view key);
template<typename T>
[[nodiscard]] Maybe<T> lenient(const Value &object, std::string_view key);

// Writing. The platform's encoder, whose output some peers compare byte for byte, writes:
// numbers with no fraction as integers ("1", not "1.0"), other doubles in their shortest
// round-trip form, non-ASCII text as UTF-8, control characters as \u00XX, and "/" as "\/" unless
// told otherwise. Object members come out sorted when `sortedKeys` is set, else in the order the
// value holds them.
struct EncodeOptions {
    bool sortedKeys = false;
    bool escapeSlashes = true;
};
[[nodiscard]] QByteArray encode(const Value &value, EncodeOptions options = {});
[[nodiscard]] QByteArray encode(const Ordered &value, EncodeOptions options = {});

inline std::string utf8(const QString &text) { return text.toStdString(); }
inline QString text(const std::string &utf8) { return QString::fromStdString(utf8); }

// --- implementation of the templates -----------------------------------------------------------

namespace detail {
std::optional<qint64> integer(const Value &value);
[[noreturn]] void fail(DecodingError::Kind kind, std::string_view key);
} // namespace detail

template<typename T>
Maybe<T> as(const Value &value)
{
    if constexpr (std::is_same_v<T, bool>) {
        if (value.is_boolean())
            return value.get<bool>();
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, qint64>) {
        return detail::integer(value);
    } else if constexpr (std::is_same_v<T, int>) {
        const auto wide = detail::integer(value);
        if (!wide || *wide < std::numeric_limits<int>::min() || *wide > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(*wide);
    } else if constexpr (std::is_same_v<T, double>) {
        if (value.is_number())
            return value.get<double>();
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, QString>) {
        if (value.is_string())
            return QString::fromStdString(value.get_ref<const std::string &>());
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (value.is_string())
            return value.get<std::string>();
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, QStringList>) {
        if (!value.is_array())
            return std::nullopt;
        QStringList list;
        for (const Value &member : value) {
            if (!member.is_string())
                return std::nullopt;
            list.append(QString::fromStdString(member.get_ref<const std::string &>()));
        }
        return list;
    } else if constexpr (std::is_same_v<T, Value>) {
        return &value;
    } else {
        static_assert(sizeof(T) == 0, "Json::as: unsupported type");
    }
}

template<typename T>
Required<T> require(const Value &object, std::string_view key)
{
    if (!object.is_object())
        detail::fail(DecodingError::Kind::typeMismatch, key);
    const auto it = object.find(key);
    if (it == object.end())
        detail::fail(DecodingError::Kind::keyNotFound, key);
    if (it->is_null())
        detail::fail(DecodingError::Kind::valueNotFound, key);
    auto value = as<T>(*it);
    if (!value)
        detail::fail(DecodingError::Kind::typeMismatch, key);
    if constexpr (std::is_same_v<T, Value>)
        return *value;
    else
        return std::move(*value);
}

template<typename T>
Maybe<T> optional(const Value &object, std::string_view key)
{
    if (!object.is_object())
        detail::fail(DecodingError::Kind::typeMismatch, key);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    auto value = as<T>(*it);
    if (!value)
        detail::fail(DecodingError::Kind::typeMismatch, key);
    return value;
}

template<typename T>
Maybe<T> lenient(const Value &object, std::string_view key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end())
        return {};
    return as<T>(*it);
}

} // namespace Json
