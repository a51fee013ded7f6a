#pragma once

#include "delivery/TextOutputControlling.h"

#include "core/Async.h"

#include <QStringList>

// A text output controller whose readings the test scripts: every capture and snapshot answers the
// context set here and is recorded in `calls`.
class FakeTextOutputController final : public TextOutputControlling {
public:
    TextContext context;
    // The off-main reading answers after this long on the scheduler (the fake clock in tests).
    std::chrono::milliseconds snapshotDelay{0};
    bool clears = true;
    QStringList calls;
    QStringList remembered;

    TextContext captureContext() override
    {
        calls << QStringLiteral("captureContext");
        return context;
    }
    TextContext snapshot(std::optional<qint64> maxCharacters = std::nullopt) override
    {
        calls << QStringLiteral("snapshot %1").arg(maxCharacters ? QString::number(*maxCharacters) : QStringLiteral("-"));
        return context;
    }
    QCoro::Task<TextContext> snapshotOffMain(std::optional<qint64> maxCharacters, double deadline) override
    {
        calls << QStringLiteral("snapshotOffMain %1 %2")
                     .arg(maxCharacters ? QString::number(*maxCharacters) : QStringLiteral("-"))
                     .arg(deadline);
        if (snapshotDelay.count() > 0)
            co_await Async::sleepFor(snapshotDelay);
        co_return context;
    }
    void holdFocus(quint64 sinceNs) override { calls << QStringLiteral("holdFocus %1").arg(sinceNs); }
    void releaseFocus() override { calls << QStringLiteral("releaseFocus"); }
    bool clearFieldIfUnchanged(const QString &before, const QString &after) override
    {
        calls << QStringLiteral("clearFieldIfUnchanged %1|%2").arg(before, after);
        return clears;
    }
    std::optional<RecentDictationUpdater> recentDictation(const DictateObservationTarget &) override
    {
        calls << QStringLiteral("recentDictation");
        return std::nullopt;
    }
    void rememberRecentDictation(const QString &text, const TextContext &) override
    {
        calls << QStringLiteral("rememberRecentDictation");
        remembered << text;
    }
    void forgetRecentDictation() override { calls << QStringLiteral("forgetRecentDictation"); }

    // Deliveries answer `result`; each is recorded with its text.
    TextDeliveryResult result = TextDeliveryResult::inserted;
    QStringList delivered;
    std::optional<TextDeliveryPlan> plan;
    WholeFieldReplaceOutcome replaceOutcome = WholeFieldReplaceOutcome::inserted;
    // The copy probe of a hidden host's selection: whether there is one, what it finds and how
    // long (on the scheduler) it takes.
    std::optional<QString> probed;
    bool probes = false;
    std::chrono::milliseconds probeDelay{0};

    QList<std::optional<TextContext>> deliveredContexts;
    // The options of every delivery, in order (a test runs their onPasted as the paste would).
    QList<DeliveryOptions> deliveryOptions;

    TextDeliveryResult deliver(const QString &text, const std::optional<TextContext> &context,
                                  const DeliveryOptions &options) override
    {
        calls << QStringLiteral("deliver");
        delivered << text;
        deliveredContexts << context;
        deliveryOptions << options;
        return result;
    }
    [[nodiscard]] std::optional<TextDeliveryPlan> lastPlan() const override { return plan; }
    WholeFieldReplaceOutcome replaceWholeField(const QString &replacement, const QString &, const TextContext &,
                                                  std::function<void(std::function<void()>)>, std::function<void()>) override
    {
        calls << QStringLiteral("replaceWholeField");
        delivered << replacement;
        return replaceOutcome;
    }
    [[nodiscard]] std::optional<QCoro::Task<std::optional<QString>>> followUpHostFocus(const TextContext &) override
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
