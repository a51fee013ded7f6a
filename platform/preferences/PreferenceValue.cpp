/*
 * Implements strict reads and equality for a value held in a variant. Each typed read answers only
 * for its own kind, and toStringList() and toNumber() build on those reads. Equality compares
 * kinds first, then contents, which is what lets Preferences recognise a value that has not
 * changed.
 */
#include "platform/preferences/PreferenceValue.h"

#include <cmath>

PreferenceValue::PreferenceValue(const QStringList &strings)
{
    // An empty list becomes an empty array, which is still a value of kind Array.
    Array array;
    array.reserve(size_t(strings.size()));
    for (const QString &string : strings)
        array.emplace_back(string);
    m_value = std::make_shared<const Array>(std::move(array));
}

std::optional<bool> PreferenceValue::toBool() const
{
    if (const auto *value = std::get_if<bool>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<qint64> PreferenceValue::toInt() const
{
    if (const auto *value = std::get_if<qint64>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<double> PreferenceValue::toDouble() const
{
    if (const auto *value = std::get_if<double>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<QString> PreferenceValue::toString() const
{
    if (const auto *value = std::get_if<QString>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<QByteArray> PreferenceValue::toData() const
{
    if (const auto *value = std::get_if<QByteArray>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<PreferenceDate> PreferenceValue::toDate() const
{
    if (const auto *value = std::get_if<PreferenceDate>(&m_value))
        return *value;
    return std::nullopt;
}

// The pointer leads into shared, constant storage and holds only while this value or a copy of it
// keeps that array.
const PreferenceValue::Array *PreferenceValue::toArray() const
{
    if (const auto *value = std::get_if<std::shared_ptr<const Array>>(&m_value))
        return value->get();
    return nullptr;
}

const PreferenceValue::Dictionary *PreferenceValue::toDictionary() const
{
    if (const auto *value = std::get_if<std::shared_ptr<const Dictionary>>(&m_value))
        return value->get();
    return nullptr;
}

std::optional<QStringList> PreferenceValue::toStringList() const
{
    const Array *array = toArray();
    if (!array)
        return std::nullopt;
    QStringList strings;
    strings.reserve(qsizetype(array->size()));
    for (const PreferenceValue &member : *array) {
        const auto string = member.toString();
        // One member of another kind fails the whole read rather than shortening the list. An
        // empty array gives an empty list, not none.
        if (!string)
            return std::nullopt;
        strings.append(*string);
    }
    return strings;
}

// Int 3 reads as 3.0, a Bool gives none. Integers beyond 2^53 may be rounded.
std::optional<double> PreferenceValue::toNumber() const
{
    if (const auto value = toInt())
        return double(*value);
    return toDouble();
}

bool operator==(const PreferenceValue &a, const PreferenceValue &b)
{
    if (a.type() != b.type())
        return false;
    // Containers are compared through their contents, because the variant's own comparison would
    // compare the shared pointers, and two equal arrays built apart would differ.
    switch (a.type()) {
    case PreferenceValue::Type::Array:
        return *a.toArray() == *b.toArray();
    case PreferenceValue::Type::Dictionary:
        return *a.toDictionary() == *b.toDictionary();
    case PreferenceValue::Type::Double: {
        const double x = *a.toDouble();
        const double y = *b.toDouble();
        // Without the NaN case, storing the same NaN again would count as a change each time.
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    default:
        return a.m_value == b.m_value;
    }
}
