#pragma once

#include "core/VelorError.h"

#include <optional>

// An exception raised inside an audio call, caught by objcCatching() and turned into an
// ordinary error: the label of the guarded call, the exception's name and, when known, its
// reason. It reads "麦克风启动失败，请重试" to the user.
class MacObjCException final : public VelorError {
public:
    MacObjCException(QString label, QString name, std::optional<QString> reason)
        : label(std::move(label)), name(std::move(name)), reason(std::move(reason)) {}

    [[nodiscard]] QString sourceText() const override { return QStringLiteral("麦克风启动失败，请重试"); }

    QString label;
    QString name;
    std::optional<QString> reason;
};
