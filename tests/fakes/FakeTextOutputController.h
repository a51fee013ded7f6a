#pragma once

#include "delivery/MacTextOutputControlling.h"

#include "core/Async.h"

#include <QStringList>

// A text output controller whose readings the test scripts: every capture and snapshot answers the
// context set here and is recorded in `calls`.
class FakeTextOutputController final : public MacTextOutputControlling {
public:
    MacTextContext context;
    // The off-main reading answers after this long on the scheduler (the fake clock in tests).
    std::chrono::milliseconds snapshotDelay{0};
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
        if (snapshotDelay.count() > 0)
            co_await Async::sleepFor(snapshotDelay);
        co_return context;
    }
    bool clearFieldIfUnchanged(const QString &before, const QString &after) override
    {
        calls << QStringLiteral("clearFieldIfUnchanged %1|%2").arg(before, after);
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

    // Deliveries answer `result`; each is recorded with its text.
    MacTextDeliveryResult result = MacTextDeliveryResult::inserted;
    QStringList delivered;
    std::optional<MacTextDeliveryPlan> plan;
    MacWholeFieldReplaceOutcome replaceOutcome = MacWholeFieldReplaceOutcome::inserted;
    // The copy probe of a hidden host's selection: whether there is one, what it finds and how
    // long (on the scheduler) it takes.
    std::optional<QString> probed;
    bool probes = false;
    std::chrono::milliseconds probeDelay{0};

    QList<std::optional<MacTextContext>> deliveredContexts;
    // The options of every delivery, in order (a test runs their onPasted as the paste would).
    QList<MacDeliveryOptions> deliveryOptions;

    MacTextDeliveryResult deliver(const QString &text, const std::optional<MacTextContext> &context,
                                  const MacDeliveryOptions &options) override
    {
        calls << QStringLiteral("deliver");
        delivered << text;
        deliveredContexts << context;
        deliveryOptions << options;
        return result;
    }
    [[nodiscard]] std::optional<MacTextDeliveryPlan> lastPlan() const override { return plan; }
    MacWholeFieldReplaceOutcome replaceWholeField(const QString &replacement, const QString &, const MacTextContext &,
                                                  std::function<void(std::function<void()>)>, std::function<void()>) override
    {
        calls << QStringLiteral("replaceWholeField");
        delivered << replacement;
        return replaceOutcome;
    }
    [[nodiscard]] std::optional<QCoro::Task<std::optional<QString>>> followUpHostFocus(const MacTextContext &) override
    {
        calls << QStringLiteral("followUpHostFocus");
        if (!probes)
            return std::nullopt;
        return [](std::optional<QString> text, std::chrono::milliseconds delay) -> QCoro::Task<std::optional<QString>> {
            if (delay.count() > 0)
                co_await Async::sleepFor(delay);
            co_return text;
        }(probed, probeDelay);
    }
};
