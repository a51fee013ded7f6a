#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

// A date as the preferences store it: seconds since 2001-01-01 00:00:00 UTC, as a double.
struct PreferenceDate {
    double secondsSinceReferenceDate = 0;

    static constexpr double kSecondsFrom1970To2001 = 978307200.0;

    [[nodiscard]] static PreferenceDate fromSecondsSince1970(double seconds)
    {
        return {seconds - kSecondsFrom1970To2001};
    }
    [[nodiscard]] static PreferenceDate fromDateTime(const QDateTime &dateTime)
    {
        return fromSecondsSince1970(double(dateTime.toMSecsSinceEpoch()) / 1000.0);
    }
    [[nodiscard]] double secondsSince1970() const { return secondsSinceReferenceDate + kSecondsFrom1970To2001; }
    // The stored number comes from a file: one that is no time (not finite, or past what 64-bit
    // milliseconds hold) gives an invalid QDateTime.
    [[nodiscard]] QDateTime toDateTime() const
    {
        const double milliseconds = secondsSince1970() * 1000.0;
        if (!(std::abs(milliseconds) < 0x1p63))
            return {};
        return QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), Qt::UTC);
    }
    // As for doubles, a stored NaN equals itself, so such a date reads back equal after a restart.
    friend bool operator==(const PreferenceDate &a, const PreferenceDate &b)
    {
        return a.secondsSinceReferenceDate == b.secondsSinceReferenceDate
               || (std::isnan(a.secondsSinceReferenceDate) && std::isnan(b.secondsSinceReferenceDate));
    }
};

// One stored preference value. The kinds stay apart exactly as the platform's property lists keep
// them: a Boolean is not the integer 1, the integer 1 is not the double 1.0, and the string
// "false" is none of them. Arrays and dictionaries nest other values.
class PreferenceValue {
public:
    enum class Type { Bool, Int, Double, String, Data, Date, Array, Dictionary };
    using Array = std::vector<PreferenceValue>;
    using Dictionary = std::map<QString, PreferenceValue>;

    PreferenceValue(bool value) : m_value(value) {}
    PreferenceValue(int value) : m_value(qint64(value)) {}
    PreferenceValue(qint64 value) : m_value(value) {}
    PreferenceValue(double value) : m_value(value) {}
    PreferenceValue(const QString &value) : m_value(value) {}
    PreferenceValue(const char *value) : m_value(QString::fromUtf8(value)) {}
    PreferenceValue(const QByteArray &value) : m_value(value) {}
    PreferenceValue(PreferenceDate value) : m_value(value) {}
    PreferenceValue(Array value) : m_value(std::make_shared<const Array>(std::move(value))) {}
    PreferenceValue(Dictionary value) : m_value(std::make_shared<const Dictionary>(std::move(value))) {}
    PreferenceValue(const QStringList &strings);

    [[nodiscard]] Type type() const { return Type(m_value.index()); }

    // Each reads the value only when it has exactly that kind.
    [[nodiscard]] std::optional<bool> toBool() const;
    [[nodiscard]] std::optional<qint64> toInt() const;
    [[nodiscard]] std::optional<double> toDouble() const;
    [[nodiscard]] std::optional<QString> toString() const;
    [[nodiscard]] std::optional<QByteArray> toData() const;
    [[nodiscard]] std::optional<PreferenceDate> toDate() const;
    [[nodiscard]] const Array *toArray() const;
    [[nodiscard]] const Dictionary *toDictionary() const;
    // An array whose members are all strings.
    [[nodiscard]] std::optional<QStringList> toStringList() const;
    // An integer or a double, as a double (NSNumber reads).
    [[nodiscard]] std::optional<double> toNumber() const;

    friend bool operator==(const PreferenceValue &a, const PreferenceValue &b);

private:
    std::variant<bool, qint64, double, QString, QByteArray, PreferenceDate,
                 std::shared_ptr<const Array>, std::shared_ptr<const Dictionary>>
        m_value;
};
