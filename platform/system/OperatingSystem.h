#pragma once

#include <QByteArray>
#include <QString>

#include <map>

// What the application tells about the machine it runs on (support lines, diagnostics).
namespace OperatingSystem {

// The machine's hardware name as the kernel reports it ("x86_64", "aarch64").
[[nodiscard]] QString machineName();

// The distribution and its version in one short line ("Debian GNU/Linux 12 (bookworm)"), from
// os-release; "Linux" when nothing is known.
[[nodiscard]] QString versionSummary();

// The pieces, as pure functions for tests.

// The text of a fixed-size name field: up to its first zero byte, or all of it when it has none;
// invalid UTF-8 is repaired with replacement characters.
[[nodiscard]] QString nameField(const char *field, qsizetype size);
// The assignments of an os-release file (KEY=value, values optionally quoted); machine-info has
// the same form.
[[nodiscard]] std::map<QString, QString> parseOSRelease(const QByteArray &text);
// PRETTY_NAME, with VERSION_ID (else VERSION) appended when the pretty name lacks it; without a
// pretty name NAME (else "Linux") and the version.
[[nodiscard]] QString versionSummary(const std::map<QString, QString> &osRelease);

} // namespace OperatingSystem
