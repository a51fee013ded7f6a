#pragma once

#include "core/Log.h"
#include "dialog/MacVoiceDialogPresenting.h"

// Stands in for MacVoiceDialogWindow until the live voice dialog is built: opens nothing.
class StandInVoiceDialogWindow final : public MacVoiceDialogPresenting {
public:
    [[nodiscard]] bool hasPanel() const override { return false; }
    void show() override { qCInfo(lcApp).noquote() << "MAC-DIALOG stand-in show"; }
    void close() override {}
};
