#pragma once

#include "core/VelorError.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Stands in for speaker focus of a voice round until it is built: no profile, and filtering
// fails.
class StandInSessionSpeech final {
public:
    class Unavailable final : public VelorError {
    public:
        [[nodiscard]] QString sourceText() const override { return QStringLiteral("未识别到内容，请再说一次"); }
    };

    [[nodiscard]] std::optional<QString> profileForRecording() { return std::nullopt; }
    QCoro::Task<QString> filterRecording(QString, QString) { throw Unavailable(); co_return {}; }
    [[nodiscard]] std::optional<QString> currentAccount() { return std::nullopt; }
};
