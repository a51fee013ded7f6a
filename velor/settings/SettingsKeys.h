#pragma once

#include "settings/TranslationTargetLanguage.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class LaunchAtLogin;
class Preferences;

// The three dictation text flags, read together.
struct DictationFormatting {
    bool cjkLatinSpace = true;
    bool joiner = true;
    bool noPunctuation = false;
    friend bool operator==(const DictationFormatting &, const DictationFormatting &) = default;
};

// The desktop application's own preference keys, read afresh on every call: whatever the settings
// page, the sync adapters or anyone else wrote is seen by the next read. An absent key (or a value
// of another kind) gives the default; no read writes a default into the store. "defaults" is the
// standard preferences domain in practice.
namespace SettingsKeys {

inline const QString kInteractionSoundsKey = QStringLiteral("velor.mac.interactionSounds");
inline const QString kMuteWhileDictatingKey = QStringLiteral("velor.mac.muteWhileDictating");
inline const QString kShowDockIconKey = QStringLiteral("velor.mac.showDockIcon");
inline const QString kAppearanceKey = QStringLiteral("velor.mac.appearance");
inline const QString kDictationCjkLatinSpaceKey = QStringLiteral("velor.mac.dictationCjkLatinSpace");
inline const QString kDictationJoinerKey = QStringLiteral("velor.mac.dictationJoiner");
inline const QString kDictationNoPunctuationKey = QStringLiteral("velor.mac.dictationNoPunctuation");
inline const QString kAppContextEnabledKey = QStringLiteral("velor.askContext.appContextEnabled");
inline const QString kTranslationTargetKey = QStringLiteral("velor.mac.translationTargetLanguage");
inline const QString kAskContextTranslationTargetKey = QStringLiteral("velor.askContext.translationTargetLanguage");
inline const QString kRecordingLimitCacheKey = QStringLiteral("velor.mac.recordingLimitCache");

// Posted on the in-process notification centre (no object) when the translation target changes.
inline const QString kTranslationTargetLanguageDidChange = QStringLiteral("velor.mac.translationTargetLanguageDidChange");

// The interface's look: follow the desktop, or always light or dark. Stored as the case name.
enum class AppearanceMode { system, light, dark };
[[nodiscard]] const QList<AppearanceMode> &allAppearanceModes();
[[nodiscard]] QString appearanceModeName(AppearanceMode mode);
// Exactly "system", "light" or "dark"; none for any other text ("Dark" included).
[[nodiscard]] std::optional<AppearanceMode> appearanceModeFromName(const QString &name);

// The longest recording of an account, kept so it is known before the account record is fetched
// again. One cache, for the last account written.
struct RecordingLimitCache {
    QString account; // the account key, never empty
    std::optional<qint64> maxSeconds;
    friend bool operator==(const RecordingLimitCache &, const RecordingLimitCache &) = default;
};

// Booleans: the stored Boolean when the key holds one, else the default (a string "false" is no
// Boolean). Defaults: interaction sounds, muting and the taskbar entry on.
[[nodiscard]] bool interactionSoundsEnabled(const Preferences &defaults);
[[nodiscard]] bool muteWhileDictating(const Preferences &defaults);
// Whether the main window has an entry in the taskbar and the window switcher (the tray icon
// always stays).
[[nodiscard]] bool showDockIcon(const Preferences &defaults);
// Whether ask requests carry the frontmost application (standard domain; default on). Runs the
// one-time legacy key migration first.
[[nodiscard]] bool appContextEnabled();
// cjkLatinSpace, joiner, noPunctuation with the defaults true, true, false.
[[nodiscard]] DictationFormatting dictationFormatting(const Preferences &defaults);

// The stored appearance: system for an absent key or any other text.
[[nodiscard]] AppearanceMode appearanceMode(const Preferences &defaults);
// Hands appearanceMode(defaults) to the application's appearance (installed by the application
// shell at start; nothing happens before). Only the launch and the settings page call this, so
// writing the key alone changes nothing on screen.
void applyAppearance(const Preferences &defaults);
using AppearanceApplier = std::function<void(AppearanceMode)>;
void setAppearanceApplier(AppearanceApplier applier);

// The translation target: "velor.askContext.translationTargetLanguage" of the standard domain
// when it holds a code; else "velor.mac.translationTargetLanguage" of `defaults`, which then
// repairs the first key; else automatic. Runs the one-time legacy key migration first.
[[nodiscard]] TranslationTargetLanguage translationTargetLanguage(Preferences &defaults);
// Stores the code under both keys, writes the standard domain to disk at once, and posts
// kTranslationTargetLanguageDidChange when the language differs from the one read before.
void setTranslationTargetLanguage(TranslationTargetLanguage language, Preferences &defaults);

// None when there is no dictionary, no non-empty string "account"; "maxSeconds" only when it is
// an integer.
[[nodiscard]] std::optional<RecordingLimitCache> recordingLimitCache(const Preferences &defaults);
void storeRecordingLimitCache(const RecordingLimitCache &cache, Preferences &defaults);

// Registers or unregisters the login item (LaunchAtLogin::shared() when one is installed, else
// this user's autostart entry for the running executable): nothing when it is already in that
// state. Throws LaunchAtLogin::Error when that fails; the preferences are never touched.
void setLaunchAtLogin(bool enabled);
// The login item's state now.
[[nodiscard]] bool launchAtLoginEnabled();

} // namespace SettingsKeys
