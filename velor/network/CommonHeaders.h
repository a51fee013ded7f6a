#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class Preferences;
class QNetworkRequest;

// Decorates an authenticated request, in this order:
//   "Authorization"        "Bearer " + token
//   "X-Velor-Device"       the device id
//   "X-Velor-Device-Name"  the device name trimmed of white space ("Mac" when that leaves nothing),
//                          cut to its first 60 characters (grapheme clusters) and percent-encoded
//                          (UTF-8, upper-case hex) except A-Z a-z 0-9 "-" "." "_" "~"
//   "X-Velor-History-Sync" "off" while history sync is switched off; removed otherwise
//   "X-Velor-Locale"       L10n::currentLanguageCode(), when there is one
// Used for every authenticated request, the voice WebSocket's opening request included.
void applyCommonHeaders(QNetworkRequest &request, const QString &token, const QString &deviceId,
                        const QString &deviceName);

// The "X-Velor-Device-Name" value of a device name.
[[nodiscard]] QByteArray deviceNameHeaderValue(const QString &deviceName);

// Whether history sync is switched on. Until the application installs its own switch, the stored
// preference decides: "velor.history.sync" in the standard preferences, on when absent or not a
// Boolean. Installing an empty function restores that default.
void installHistorySyncProvider(std::function<bool()> provider);
// The stored history sync switch of `preferences`: on when absent or not a Boolean.
[[nodiscard]] bool storedHistorySyncSwitch(const Preferences &preferences);
[[nodiscard]] bool isHistorySyncEnabled();
