/*
 * A MacUpdating that does no updating: its state queries give fixed negative answers, a check by
 * the user writes a log line, and the quiet relaunch calls have no effect, so code written against
 * the interface can run without a framework behind it.
 */
#pragma once

#include "core/Log.h"
#include "updates/MacUpdating.h"

// Stands in for MacUpdater until updates are built: never a quiet relaunch, never an update.
class StandInUpdater final : public MacUpdating {
public:
    void noteQuietRelaunch(std::optional<QString>, std::optional<QString>) override {}
    [[nodiscard]] std::optional<QString> quietRelaunchVersion() const override { return std::nullopt; }
    bool takeQuietRelaunchPending() override { return false; }
    void settleQuietRelaunch() override {}
    // Shares ownership of the hooks, so they live until other hooks replace them or this object
    // goes.
    void setCapsule(std::shared_ptr<MacUpdateCapsuleHooks> hooks) override { m_capsule = std::move(hooks); }
    void probeForUpdate() override {}
    void checkForUpdates() override { qCInfo(lcSettings).noquote() << "MAC-UPDATE stand-in check"; }
    [[nodiscard]] bool isConfigured() const override { return false; }
    [[nodiscard]] bool updateAvailable() const override { return false; }
    [[nodiscard]] bool hasDialog() const override { return false; }
    void dismissDialog() override {}

private:
    std::shared_ptr<MacUpdateCapsuleHooks> m_capsule;
};
