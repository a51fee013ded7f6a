#pragma once

#include "core/Log.h"
#include "session/MacVoiceSessionControlling.h"

// Stands in for MacVoiceSessionController until the voice session is built: always idle, logs
// the actions it is handed.
class StandInVoiceSessionController final : public MacVoiceSessionControlling {
public:
    [[nodiscard]] MacVoiceSessionState state() const override { return {}; }
    void handle(MacShortcutAction action) override
    {
        qCInfo(lcSession).noquote() << "MAC-SESSION stand-in handle action=" + action.rawValue();
    }
    void finish(MacShortcutAction) override {}
    void cancelByUser() override {}
    void cancel() override {}
    void prewarm() override {}
};
