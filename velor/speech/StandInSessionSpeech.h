#pragma once

#include "core/VelorError.h"
#include "speech/MacCaptionFeed.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Stands in for live captions and speaker focus of a voice round until they are built: no
// captions, no speaker focus, and filtering fails.
class StandInSessionSpeech final {
public:
    class Unavailable final : public VelorError {
    public:
        [[nodiscard]] QString sourceText() const override { return QStringLiteral("未识别到内容，请再说一次"); }
    };

    [[nodiscard]] bool liveCaptionsEnabled() { return false; }
    [[nodiscard]] std::shared_ptr<MacCaptionFeed> makeCaptionFeed(const QString &, std::function<void(const QString &)>)
    {
        return nullptr;
    }
    void stopCaptionFeed(const std::shared_ptr<MacCaptionFeed> &) {}
    [[nodiscard]] std::optional<QString> profileForRecording() { return std::nullopt; }
    QCoro::Task<QString> filterRecording(QString, QString) { throw Unavailable(); co_return {}; }
    [[nodiscard]] std::optional<QString> currentAccount() { return std::nullopt; }
};
