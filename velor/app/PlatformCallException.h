#pragma once

#include "core/VelorError.h"

#include <QString>

#include <optional>

// An exception that a platform library threw out of a call guarded while the microphone starts
// (label: what was being done; name and reason: what the library said). The user sees
// "麦克风启动失败，请重试" in the interface language; the details are for the log.
class PlatformCallException final : public VelorError {
public:
    PlatformCallException(QString label, QString name, std::optional<QString> reason = std::nullopt)
        : label(std::move(label)), name(std::move(name)), reason(std::move(reason)) {}

    [[nodiscard]] QString sourceText() const override { return QStringLiteral("麦克风启动失败，请重试"); }

    friend bool operator==(const PlatformCallException &a, const PlatformCallException &b)
    {
        return a.label == b.label && a.name == b.name && a.reason == b.reason;
    }

    QString label;
    QString name;
    std::optional<QString> reason;
};
