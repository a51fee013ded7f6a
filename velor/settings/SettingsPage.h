#pragma once

#include "app/AppLanguage.h"
#include "audio/MicrophoneDevice.h"
#include "remoteconfig/Entitlements.h"
#include "shortcuts/KeyboardShortcut.h"
#include "shortcuts/ShortcutAction.h"

#include "platform/calendar/CalendarStore.h"
#include "platform/location/LocationService.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The rules of the settings page (SettingsPage.qml, its model SettingsPageModel): the
// sidebar, which sections show, the shortcut rows and the ask-context permission rows, and the
// texts of the about page. Pure functions of what they are given.

// The sidebar's destinations, in sidebar order.
enum class SettingsSidebarItem { settings, about, feedback, releaseNotes };

// The page's view of the location permission.
enum class LocationPermission { authorized, notDetermined, denied };
// The page's view of the calendar permission (Evolution Data Server knows only the first and the
// last).
enum class CalendarPermission { authorized, writeOnly, notDetermined, denied };

namespace SettingsPage {

// --- sidebar
[[nodiscard]] const QList<SettingsSidebarItem> &allSidebarItems();
// "settings", "about", "feedback", "releaseNotes".
[[nodiscard]] QString rawValue(SettingsSidebarItem item);
[[nodiscard]] std::optional<SettingsSidebarItem> sidebarItemFromRawValue(const QString &raw);
// The string-table key of the title ("设置" …) and the symbol name ("gearshape" …).
[[nodiscard]] QString titleKey(SettingsSidebarItem item);
[[nodiscard]] QString symbol(SettingsSidebarItem item);
// "查看版本、官网和应用信息。" for about; none for the others.
[[nodiscard]] std::optional<QString> subtitleKey(SettingsSidebarItem item);
// The release notes' page ("/releases" of the site of `language`); none for the others.
[[nodiscard]] std::optional<QUrl> externalURL(SettingsSidebarItem item, AppLanguage language);
// Release notes always; feedback while the "feedbackForm" switch is off; never the others.
[[nodiscard]] bool opensExternally(SettingsSidebarItem item, const std::optional<Entitlements> &entitlements);
// Drawn highlighted: the selected entry, unless it opens outside the page.
[[nodiscard]] bool isHighlighted(SettingsSidebarItem item, SettingsSidebarItem selection, bool opensExternally);

// What a click on an entry does.
struct Activation {
    enum class Kind { select, openURL, joinUserGroup };
    Kind kind = Kind::select;
    QUrl url; // openURL only
    friend bool operator==(const Activation &, const Activation &) = default;
};
[[nodiscard]] Activation activation(SettingsSidebarItem item, bool opensExternally, AppLanguage language);

// --- sections of the settings destination, in page order
enum class Section { shortcuts, language, captions, onDeviceDictation, recognition, dictationText, audio, application, context };
[[nodiscard]] QString sectionKey(Section section); // "shortcuts" … for the page's slots
[[nodiscard]] QString sectionTitleKey(Section section);
[[nodiscard]] QString sectionSymbol(Section section);

struct SectionInputs {
    std::optional<Entitlements> entitlements;
    // On-device recognition exists on this machine.
    bool onDeviceSpeech = false;
    QString offlineLocale;
    // Asked only when "dictationHistoryHints" is off.
    std::function<bool()> speakerFocusAvailable;
};
[[nodiscard]] QList<Section> visibleSections(const SectionInputs &inputs);
// The recognition section's two parts: the dictation-context row and the speaker-focus view.
struct RecognitionRows {
    bool historyHints = false;
    bool speakerFocus = false;
    friend bool operator==(const RecognitionRows &, const RecognitionRows &) = default;
};
[[nodiscard]] RecognitionRows recognitionRows(const std::optional<Entitlements> &entitlements,
                                              const std::function<bool()> &speakerFocusAvailable);

// --- shortcut rows
// The actions with a row: dictate, ask, translate, voiceDialog, without those the server switched
// off.
[[nodiscard]] QList<ShortcutAction> offeredActions(const std::optional<Entitlements> &entitlements);
// The action's entry in `shortcuts` (even an empty one), else its default binding alone.
[[nodiscard]] QList<KeyboardShortcut> bindings(const ShortcutMap &shortcuts, ShortcutAction action);
[[nodiscard]] bool isAtDefault(const QList<KeyboardShortcut> &bindings, ShortcutAction action);
// The usage hint of the first binding, or "未绑定" (translated).
[[nodiscard]] QString shortcutDetail(ShortcutAction action, const QList<KeyboardShortcut> &bindings);

struct ShortcutMenuEntry {
    enum class Kind { change, add, set, reset, remove };
    Kind kind = Kind::change;
    QString label;  // translated
    QString symbol; // "pencil", "plus", "keyboard", "arrow.counterclockwise", "trash"
    bool dividerBefore = false;
    int bindingIndex = -1; // remove only
    friend bool operator==(const ShortcutMenuEntry &, const ShortcutMenuEntry &) = default;
};
// `canReset`: the bindings are not the default alone. A lone binding has a delete entry only then,
// as deleting the last binding restores the default.
[[nodiscard]] QList<ShortcutMenuEntry> shortcutMenu(const QList<KeyboardShortcut> &bindings, bool canReset);

// --- ask-context rows
[[nodiscard]] LocationPermission locationPermission(bool servicesEnabled, LocationService::Authorisation status);
[[nodiscard]] CalendarPermission calendarPermission(bool hasAccess);
[[nodiscard]] QString permissionName(LocationPermission permission);
[[nodiscard]] QString permissionName(CalendarPermission permission);
// The badge's key ("待授权", "需要授权", "仅可添加"); none while authorised.
[[nodiscard]] std::optional<QString> badgeKey(LocationPermission permission);
[[nodiscard]] std::optional<QString> badgeKey(CalendarPermission permission);
// Badges other than "待授权" are orange.
[[nodiscard]] bool badgeIsWarning(CalendarPermission permission);
// The calendar row's detail.
[[nodiscard]] QString calendarDetailKey();
// Why a missing permission is missing, in the user's words (what to install, or where the desktop
// switches it on); none while no cause is known. Shown in place of the row's detail.
[[nodiscard]] std::optional<QString> noteKey(LocationService::DenialCause cause);
[[nodiscard]] std::optional<QString> noteKey(CalendarStore::DenialCause cause);
// A service that is missing or out of reach is no matter of permission: its badge says so
// ("未安装", "不可用") in place of the permission's.
[[nodiscard]] std::optional<QString> serviceBadgeKey(LocationService::DenialCause cause);
[[nodiscard]] std::optional<QString> serviceBadgeKey(CalendarStore::DenialCause cause);

// --- language rows
// One option of the interface-language picker: the language code (empty: follow the system) and
// its text.
struct LanguageOption {
    QString code;
    QString name;
    friend bool operator==(const LanguageOption &, const LanguageOption &) = default;
};
// "跟随系统" (translated) first, then each of `available` by its native name, in that order.
[[nodiscard]] QList<LanguageOption> interfaceLanguageOptions(const QList<AppLanguage> &available);

// --- text rows
// "续说时补标点" is disabled (its value kept) while "空格代替标点" is on.
[[nodiscard]] bool joinerDisabled(bool noPunctuation);

// --- audio rows and the microphone picker
// The current choice: the first device whose id equals `preferredID` exactly, else the automatic
// entry ("自动检测", translated).
[[nodiscard]] MicrophoneDevice currentMicrophone(const QList<MicrophoneDevice> &devices, const QString &preferredID);
// The name line of a device (the row's text as well): "自动（{0}）" for the automatic entry while
// automatic detection resolves a named device, else the device's name.
[[nodiscard]] QString microphoneNameLine(const MicrophoneDevice &device, const AutomaticMicrophoneStatus &status);
// The automatic entry's second line: the Bluetooth notice naming the skipped default, else
// "跟随系统默认" (translated).
[[nodiscard]] QString automaticMicrophoneDetail(const AutomaticMicrophoneStatus &status);
inline constexpr int kLevelBarCount = 8;
// The lit bars of a level: 0 at or below 0, else min(level, 1) × 8 rounded half away from zero.
[[nodiscard]] int litBarCount(double level);

// --- about page
// "版本 {0} ({1})" with "?" for a missing value (translated).
[[nodiscard]] QString versionLine(const std::optional<QString> &shortVersion, const std::optional<QString> &build);
// The address after its first "://" (the whole address when it has none).
[[nodiscard]] QString addressWithoutScheme(const QString &address);
// The site root of the language, without its scheme.
[[nodiscard]] QString siteAddress(AppLanguage language);

} // namespace SettingsPage
