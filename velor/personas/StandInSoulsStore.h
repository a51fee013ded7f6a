#pragma once

#include "personas/MacSoulsStoring.h"
#include "personas/SoulStore.h"

// Stands in for MacSoulsStore until personas are built: no personas, none active, nothing saved;
// the active soul is the default persona.
class StandInSoulsStore final : public MacSoulsStoring {
public:
    void loadCached() override {}
    [[nodiscard]] QList<Soul> allSouls() const override { return {}; }
    void activate(const QString &) override {}

    [[nodiscard]] QList<::Soul> systemSouls() const override { return {}; }
    [[nodiscard]] QList<::Soul> customSouls() const override { return {}; }
    [[nodiscard]] std::optional<QString> activeId() const override { return std::nullopt; }
    [[nodiscard]] std::optional<QString> savingId() const override { return std::nullopt; }
    [[nodiscard]] bool isLoading() const override { return false; }
    [[nodiscard]] ::Soul activeSoul() const override { return SoulPresets::defaultSoul(); }
    QCoro::Task<> refresh() override { co_return; }
    void resetSignedOut() override {}
    QCoro::Task<> setActive(::Soul) override { co_return; }
};
