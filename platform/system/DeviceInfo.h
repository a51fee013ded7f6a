#pragma once

#include <QString>

#include <optional>

// The facts about this machine that feedback's diagnostics report: the hardware model, the
// system's version line, the primary screen and whether the accessibility layer is on. Reads are
// synchronous and cheap; call them on the GUI thread (the screen lives there).
//
// Linux: the model from DMI (/sys/devices/virtual/dmi/id/product_name), else the device tree's
// model (/proc/device-tree/model on boards without DMI), else "Linux"; the version line is the
// distribution's (os-release) with the kernel release; the screen is Qt's primary screen in
// logical pixels; accessibility is AT-SPI's IsEnabled switch.
class DeviceInfo {
public:
    struct Screen {
        int width = 0;  // logical pixels, truncated
        int height = 0;
        int scale = 1;  // device pixels per logical pixel, truncated
        friend bool operator==(const Screen &, const Screen &) = default;
    };

    virtual ~DeviceInfo() = default;

    [[nodiscard]] virtual QString model() = 0;
    [[nodiscard]] virtual QString systemVersion() = 0;
    // None without a screen (a headless session).
    [[nodiscard]] virtual std::optional<Screen> primaryScreen() = 0;
    [[nodiscard]] virtual bool accessibilityEnabled() = 0;

    // The machine's facts unless a test installed another.
    [[nodiscard]] static DeviceInfo &shared();
    // nullptr: back to the machine's.
    static void setShared(DeviceInfo *info);

    // The pieces, as pure functions for tests.
    // The model: the first of the DMI product name and the device-tree model (which ends in a
    // NUL) that holds more than white space, trimmed; "Linux" when neither does.
    [[nodiscard]] static QString modelFrom(const std::optional<QByteArray> &dmiProductName,
                                           const std::optional<QByteArray> &deviceTreeModel);
    // "<distribution line> · kernel <release>", or the distribution line alone without a release.
    [[nodiscard]] static QString systemVersionFrom(const QString &distribution, const QString &kernelRelease);
    // A screen of `width` × `height` logical pixels at `devicePixelRatio`, each truncated.
    [[nodiscard]] static Screen screenFrom(double width, double height, double devicePixelRatio);
};
