#pragma once

// The live voice dialog's window as the application shell uses it (VoiceDialogWindow
// implements it): at most one window.
class VoiceDialogPresenting {
public:
    virtual ~VoiceDialogPresenting() = default;
    // True while the dialog window is up.
    [[nodiscard]] virtual bool hasPanel() const = 0;
    virtual void show() = 0;
    virtual void close() = 0;
};
