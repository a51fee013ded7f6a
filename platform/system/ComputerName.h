#pragma once

#include <QString>

#include <optional>

// The name the user gave this computer, as the desktop shows it ("Zoë's Laptop"): the pretty host
// name when one is set, else the host name; none when neither is known.
namespace ComputerName {

[[nodiscard]] std::optional<QString> current();

// The pretty host name set in a machine-info file (systemd's /etc/machine-info, the file behind
// hostnamed's PrettyHostname); none when the file or the entry is missing or empty.
[[nodiscard]] std::optional<QString> prettyHostName(const QString &machineInfoPath);

} // namespace ComputerName
