#pragma once

// The desktop's accessibility layer as far as this process can tell: no accessibility service to
// ask (nothing can switch it on), switched off, or on.
enum class AccessibilityLayer { missing, off, on };

// Whether Velor may read and drive other applications' text fields through the desktop's
// accessibility layer, and asking for it. Linux: the AT-SPI bus's "IsEnabled" switch
// (org.a11y.Status on the session bus), which assistive technologies turn on.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;

    [[nodiscard]] virtual bool isTrusted() const = 0;
    // The layer's state; a switch that only tells on from off reads "off" for anything but on.
    [[nodiscard]] virtual AccessibilityLayer layer() const
    {
        return isTrusted() ? AccessibilityLayer::on : AccessibilityLayer::off;
    }
    // Asks for access (turns the accessibility layer on where the desktop lets us); the answer
    // comes later: poll isTrusted().
    virtual void requestTrust() = 0;
    // Whether this process has asked for access (requestTrust) since it started: a layer on after
    // that is one Velor switched on.
    [[nodiscard]] virtual bool hasRequestedTrust() const = 0;
    // How long a call into another application's accessibility tree may wait, in seconds.
    virtual void setMessagingTimeout(double seconds) = 0;
    [[nodiscard]] virtual double messagingTimeout() const = 0;
};
