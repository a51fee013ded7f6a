#pragma once

// Whether Velor may read and drive other applications' text fields through the desktop's
// accessibility layer, and asking for it. Linux: the AT-SPI bus's "IsEnabled" switch
// (org.a11y.Status on the session bus), which assistive technologies turn on.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;

    [[nodiscard]] virtual bool isTrusted() const = 0;
    // Asks for access (turns the accessibility layer on where the desktop lets us); the answer
    // comes later: poll isTrusted().
    virtual void requestTrust() = 0;
    // How long a call into another application's accessibility tree may wait, in seconds.
    virtual void setMessagingTimeout(double seconds) = 0;
    [[nodiscard]] virtual double messagingTimeout() const = 0;
};
