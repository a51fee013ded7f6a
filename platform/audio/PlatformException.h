#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace audio {

// What the audio layer throws when a call cannot be carried out at all (the counterpart of a
// framework exception raised inside an audio call): a name saying what went wrong and, when
// known, a reason. Ordinary failures are reported through status codes instead.
class PlatformException : public std::exception {
public:
    PlatformException(QString name, std::optional<QString> reason = std::nullopt)
        : m_name(std::move(name)), m_reason(std::move(reason)),
          m_what((m_name + QStringLiteral(": ") + m_reason.value_or(QStringLiteral("-"))).toUtf8())
    {
    }

    [[nodiscard]] const QString &name() const { return m_name; }
    [[nodiscard]] const std::optional<QString> &reason() const { return m_reason; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_name;
    std::optional<QString> m_reason;
    QByteArray m_what;
};

} // namespace audio
