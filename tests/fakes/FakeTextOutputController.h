#pragma once

#include "delivery/MacTextOutputControlling.h"

#include <QStringList>

// A text output controller whose readings the test scripts: every capture and snapshot answers the
// context set here and is recorded in `calls`.
class FakeTextOutputController final : public MacTextOutputControlling {
public:
    MacTextContext context;
    bool clears = true;
    QStringList calls;
    QStringList remembered;

    MacTextContext captureContext() override
    {
        calls << QStringLiteral("captureContext");
        return context;
    }
    MacTextContext snapshot(std::optional<qint64> maxCharacters = std::nullopt) override
    {
        calls << QStringLiteral("snapshot %1").arg(maxCharacters ? QString::number(*maxCharacters) : QStringLiteral("-"));
        return context;
    }
    QCoro::Task<MacTextContext> snapshotOffMain(std::optional<qint64> maxCharacters, double deadline) override
    {
        calls << QStringLiteral("snapshotOffMain %1 %2")
                     .arg(maxCharacters ? QString::number(*maxCharacters) : QStringLiteral("-"))
                     .arg(deadline);
        co_return context;
    }
    bool clearFieldIfUnchanged(const QString &, const QString &) override
    {
        calls << QStringLiteral("clearFieldIfUnchanged");
        return clears;
    }
    std::optional<RecentDictationUpdater> recentDictation(const MacDictateObservationTarget &) override
    {
        calls << QStringLiteral("recentDictation");
        return std::nullopt;
    }
    void rememberRecentDictation(const QString &text, const MacTextContext &) override
    {
        calls << QStringLiteral("rememberRecentDictation");
        remembered << text;
    }
    void forgetRecentDictation() override { calls << QStringLiteral("forgetRecentDictation"); }
};
