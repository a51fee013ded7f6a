#pragma once

#include <QString>

#include <optional>

// Where a server history entry came from, as a text key for L10n::format: none for this device's
// own entries (or an entry without a device), else the other device's platform.
[[nodiscard]] std::optional<QString> historySourceLabel(const std::optional<QString> &platform,
                                                        const std::optional<QString> &deviceId,
                                                        const QString &currentDeviceId);
