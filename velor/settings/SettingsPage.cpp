/*
 * Holds the decisions behind the settings page as free functions: which sidebar items, sections,
 * menu entries, badges and notes to show, and with what text. They take entitlements, permissions
 * and bindings as arguments and return values, keeping no changing state of their own. A sidebar
 * click goes through opensExternally, whose result feeds both isHighlighted and activation.
 * Functions ending in Key return the Chinese source text or an identifier unformatted, while
 * others pass their text through L10n::format.
 */
#include "settings/SettingsPage.h"

#include "app/AppConfiguration.h"
#include "app/L10n.h"
#include "shortcuts/GlobalShortcutManager.h"

#include <algorithm>
#include <cmath>

namespace {

using Item = SettingsSidebarItem;
using SettingsPage::Section;

// Only the state on counts; any other state is treated as off. What missing entitlements mean is
// decided by Entitlements::featureState.
bool featureOn(ServerFeature feature, const std::optional<Entitlements> &entitlements)
{
    return Entitlements::featureState(feature, entitlements) == ServerFeatureState::on;
}

} // namespace

namespace SettingsPage {

// The order is that of the list, and sidebarItemFromRawValue searches it, so an item missing here
// could not be found by its raw value.
const QList<SettingsSidebarItem> &allSidebarItems()
{
    static const QList<Item> items{Item::settings, Item::about, Item::feedback, Item::releaseNotes};
    return items;
}

// Stable identifiers, independent of the interface language; sidebarItemFromRawValue is the
// inverse.
QString rawValue(SettingsSidebarItem item)
{
    switch (item) {
    case Item::settings:
        return QStringLiteral("settings");
    case Item::about:
        return QStringLiteral("about");
    case Item::feedback:
        return QStringLiteral("feedback");
    case Item::releaseNotes:
        return QStringLiteral("releaseNotes");
    }
    return {};
}

// The comparison is exact and case-sensitive, so "releasenotes" gives none.
std::optional<SettingsSidebarItem> sidebarItemFromRawValue(const QString &raw)
{
    for (Item item : allSidebarItems()) {
        if (rawValue(item) == raw)
            return item;
    }
    return std::nullopt;
}

QString titleKey(SettingsSidebarItem item)
{
    switch (item) {
    case Item::settings:
        return QStringLiteral("设置");
    case Item::about:
        return QStringLiteral("关于");
    case Item::feedback:
        return QStringLiteral("帮助与反馈");
    case Item::releaseNotes:
        return QStringLiteral("版本说明");
    }
    return {};
}

QString symbol(SettingsSidebarItem item)
{
    switch (item) {
    case Item::settings:
        return QStringLiteral("gearshape");
    case Item::about:
        return QStringLiteral("info.circle");
    case Item::feedback:
        return QStringLiteral("questionmark.circle");
    case Item::releaseNotes:
        return QStringLiteral("doc.text");
    }
    return {};
}

std::optional<QString> subtitleKey(SettingsSidebarItem item)
{
    if (item == Item::about)
        return QStringLiteral("查看版本、官网和应用信息。");
    return std::nullopt;
}

// Feedback may also open outside the page but has no address here; activation handles it as a
// separate kind.
std::optional<QUrl> externalURL(SettingsSidebarItem item, AppLanguage language)
{
    if (item == Item::releaseNotes)
        return L10n::webURL(QStringLiteral("/releases"), language);
    return std::nullopt;
}

// Feedback stays in the page only while the server offers the form. Release notes always leave it,
// whatever the entitlements say.
bool opensExternally(SettingsSidebarItem item, const std::optional<Entitlements> &entitlements)
{
    switch (item) {
    case Item::releaseNotes:
        return true;
    case Item::feedback:
        return !featureOn(ServerFeature::feedbackForm, entitlements);
    case Item::settings:
    case Item::about:
        return false;
    }
    return false;
}

// An item that opens elsewhere has no page of its own to show as current, so it stays unlit even
// if it is the stored selection, for instance when the feedback form is switched off while
// selected.
bool isHighlighted(SettingsSidebarItem item, SettingsSidebarItem selection, bool opensExternally)
{
    return item == selection && !opensExternally;
}

Activation activation(SettingsSidebarItem item, bool opensExternally, AppLanguage language)
{
    // Release notes open their address without regard to the flag. The dereference relies on
    // externalURL having a value for exactly this item.
    if (item == Item::releaseNotes)
        return {Activation::Kind::openURL, *externalURL(item, language)};
    if (item == Item::feedback && opensExternally)
        return {Activation::Kind::joinUserGroup, {}};
    // Includes feedback when its form is available, which is then an ordinary page.
    return {Activation::Kind::select, {}};
}

// Identifiers for the sections, distinct for each one, unlike the titles and symbols below, which
// some sections share.
QString sectionKey(Section section)
{
    switch (section) {
    case Section::shortcuts:
        return QStringLiteral("shortcuts");
    case Section::language:
        return QStringLiteral("language");
    case Section::captions:
        return QStringLiteral("captions");
    case Section::onDeviceDictation:
        return QStringLiteral("onDeviceDictation");
    case Section::recognition:
        return QStringLiteral("recognition");
    case Section::dictationText:
        return QStringLiteral("dictationText");
    case Section::audio:
        return QStringLiteral("audio");
    case Section::application:
        return QStringLiteral("application");
    case Section::context:
        return QStringLiteral("context");
    }
    return {};
}

QString sectionTitleKey(Section section)
{
    switch (section) {
    case Section::shortcuts:
        return QStringLiteral("键盘快捷键");
    case Section::language:
        return QStringLiteral("语言");
    case Section::captions:
        return QStringLiteral("显示与发送");
    // Both dictation sections carry the same title, so a title cannot serve to identify a section;
    // sectionKey can.
    case Section::onDeviceDictation:
    case Section::dictationText:
        return QStringLiteral("听写");
    case Section::recognition:
        return QStringLiteral("识别更准");
    case Section::audio:
        return QStringLiteral("音频");
    case Section::application:
        return QStringLiteral("应用行为");
    case Section::context:
        return QStringLiteral("上下文");
    }
    return {};
}

QString sectionSymbol(Section section)
{
    switch (section) {
    case Section::shortcuts:
        return QStringLiteral("keyboard");
    case Section::language:
        return QStringLiteral("globe");
    case Section::captions:
        return QStringLiteral("captions.bubble");
    case Section::onDeviceDictation:
    case Section::audio:
        return QStringLiteral("mic");
    case Section::recognition:
        return QStringLiteral("waveform");
    case Section::dictationText:
        return QStringLiteral("textformat");
    case Section::application:
        return QStringLiteral("macwindow");
    case Section::context:
        return QStringLiteral("sparkles");
    }
    return {};
}

RecognitionRows recognitionRows(const std::optional<Entitlements> &entitlements,
                                const std::function<bool()> &speakerFocusAvailable)
{
    RecognitionRows rows;
    rows.historyHints = featureOn(ServerFeature::dictationHistoryHints, entitlements);
    // The callback may be empty, and calling an empty std::function throws, so it is tested first.
    rows.speakerFocus = speakerFocusAvailable && speakerFocusAvailable();
    return rows;
}

// Appends in display order. Six sections are always there; captions, on-device dictation and
// recognition depend on the inputs, giving six to nine in all.
QList<Section> visibleSections(const SectionInputs &inputs)
{
    QList<Section> sections{Section::shortcuts, Section::language};
    if (inputs.onDeviceSpeech && featureOn(ServerFeature::voiceLiveCaptions, inputs.entitlements))
        sections << Section::captions;
    // A chosen offline locale keeps the section visible after the feature goes off, so the
    // existing choice can still be reached. Without on-device speech neither condition matters.
    if (inputs.onDeviceSpeech
        && (featureOn(ServerFeature::offlineDictation, inputs.entitlements) || !inputs.offlineLocale.isEmpty()))
        sections << Section::onDeviceDictation;
    // Speaker focus is asked only when the feature alone does not decide.
    if (featureOn(ServerFeature::dictationHistoryHints, inputs.entitlements)
        || (inputs.speakerFocusAvailable && inputs.speakerFocusAvailable()))
        sections << Section::recognition;
    sections << Section::dictationText << Section::audio << Section::application << Section::context;
    return sections;
}

// Filters the configurable actions by the ones whose feature is off, keeping their declared order.
QList<ShortcutAction> offeredActions(const std::optional<Entitlements> &entitlements)
{
    const std::set<ShortcutAction> off = GlobalShortcutManager::featureOffActions(entitlements);
    QList<ShortcutAction> actions;
    for (ShortcutAction::Value value : ShortcutAction::configurable) {
        if (!off.contains(ShortcutAction(value)))
            actions << ShortcutAction(value);
    }
    return actions;
}

// An action absent from the map has its default binding, whereas one present with an empty list is
// returned as empty, which shortcutDetail shows as unbound.
QList<KeyboardShortcut> bindings(const ShortcutMap &shortcuts, ShortcutAction action)
{
    const auto found = shortcuts.find(action);
    if (found != shortcuts.end())
        return found->second;
    return {KeyboardShortcut::defaultShortcut(action)};
}

// Compares whole lists: the default plus a second shortcut is not at the default, and neither is
// an empty list.
bool isAtDefault(const QList<KeyboardShortcut> &bindings, ShortcutAction action)
{
    return bindings == QList<KeyboardShortcut>{KeyboardShortcut::defaultShortcut(action)};
}

QString shortcutDetail(ShortcutAction action, const QList<KeyboardShortcut> &bindings)
{
    if (bindings.isEmpty())
        return L10n::format(QStringLiteral("未绑定"));
    // Only the first binding is described, even when there are several; the empty case has to be
    // ruled out before first() is called.
    return action.usageHint(bindings.first());
}

// Entries come in a fixed order: change and add (or set when unbound), then reset, then removals.
// One binding away from the default gives change, add, reset and remove; two bindings with
// canReset false give change, add and two removals.
QList<ShortcutMenuEntry> shortcutMenu(const QList<KeyboardShortcut> &bindings, bool canReset)
{
    using Kind = ShortcutMenuEntry::Kind;
    QList<ShortcutMenuEntry> entries;
    if (!bindings.isEmpty()) {
        entries << ShortcutMenuEntry{Kind::change, L10n::format(QStringLiteral("更改快捷键")), QStringLiteral("pencil")};
        entries << ShortcutMenuEntry{Kind::add, L10n::format(QStringLiteral("添加另一个")), QStringLiteral("plus")};
    } else {
        entries << ShortcutMenuEntry{Kind::set, L10n::format(QStringLiteral("设置快捷键")), QStringLiteral("keyboard")};
    }
    if (canReset) {
        entries << ShortcutMenuEntry{Kind::reset, L10n::format(QStringLiteral("恢复默认")),
                                     QStringLiteral("arrow.counterclockwise")};
    }
    if (bindings.size() == 1) {
        // Removing the last binding puts the default back: at the default the entry would change
        // nothing, so it is left out.
        if (canReset)
            entries << ShortcutMenuEntry{Kind::remove, L10n::format(QStringLiteral("删除")), QStringLiteral("trash"), true, 0};
    } else {
        // With no bindings this loop adds nothing. Otherwise each removal names its keys and
        // carries its index in the list, so that the entry refers to one particular binding; the
        // flag before it is true for the first removal only.
        for (int index = 0; index < bindings.size(); ++index) {
            const QString keys = bindings[index].keycapLabels().join(QStringLiteral(" + "));
            entries << ShortcutMenuEntry{Kind::remove, L10n::format(QStringLiteral("删除「{0}」"), {keys}),
                                         QStringLiteral("trash"), index == 0, index};
        }
    }
    return entries;
}

// The service switch outranks the application's own status: with services off, even an authorised
// application is shown as denied.
LocationPermission locationPermission(bool servicesEnabled, LocationService::Authorisation status)
{
    if (!servicesEnabled)
        return LocationPermission::denied;
    switch (status) {
    case LocationService::Authorisation::authorisedAlways:
        return LocationPermission::authorized;
    case LocationService::Authorisation::notDetermined:
        return LocationPermission::notDetermined;
    // Any status other than the two above, including one added later, is treated as no access.
    default:
        return LocationPermission::denied;
    }
}

// Yields only two of the four states; the functions below still cover writeOnly and notDetermined.
CalendarPermission calendarPermission(bool hasAccess)
{
    return hasAccess ? CalendarPermission::authorized : CalendarPermission::denied;
}

QString permissionName(LocationPermission permission)
{
    switch (permission) {
    case LocationPermission::authorized:
        return QStringLiteral("authorized");
    case LocationPermission::notDetermined:
        return QStringLiteral("notDetermined");
    case LocationPermission::denied:
        return QStringLiteral("denied");
    }
    return {};
}

QString permissionName(CalendarPermission permission)
{
    switch (permission) {
    case CalendarPermission::authorized:
        return QStringLiteral("authorized");
    case CalendarPermission::writeOnly:
        return QStringLiteral("writeOnly");
    case CalendarPermission::notDetermined:
        return QStringLiteral("notDetermined");
    case CalendarPermission::denied:
        return QStringLiteral("denied");
    }
    return {};
}

// None means that no badge is shown, which is the case for granted access and for a value outside
// the enum.
std::optional<QString> badgeKey(LocationPermission permission)
{
    switch (permission) {
    case LocationPermission::authorized:
        return std::nullopt;
    case LocationPermission::notDetermined:
        return QStringLiteral("待授权");
    case LocationPermission::denied:
        return QStringLiteral("需要授权");
    }
    return std::nullopt;
}

std::optional<QString> badgeKey(CalendarPermission permission)
{
    switch (permission) {
    case CalendarPermission::authorized:
        return std::nullopt;
    case CalendarPermission::writeOnly:
        return QStringLiteral("仅可添加");
    case CalendarPermission::notDetermined:
        return QStringLiteral("待授权");
    case CalendarPermission::denied:
        return QStringLiteral("需要授权");
    }
    return std::nullopt;
}

// An undecided permission has a badge too but is no warning, since nothing has been refused yet.
bool badgeIsWarning(CalendarPermission permission)
{
    return permission == CalendarPermission::writeOnly || permission == CalendarPermission::denied;
}

QString calendarDetailKey()
{
    // One text for every state: Evolution Data Server gives all of a calendar or none of it, so
    // there is no add-only access to explain (and no system setting that widens it).
    return QStringLiteral("可回答「今天会议」「下周安排」等问题，也可创建日程。");
}

// Tells the user what to do about a denial, with a different remedy for each known cause. An
// unknown cause gives no note, as there is nothing definite to advise.
std::optional<QString> noteKey(LocationService::DenialCause cause)
{
    using Cause = LocationService::DenialCause;
    switch (cause) {
    case Cause::unknown:
        return std::nullopt;
    case Cause::notInstalled:
        return QStringLiteral("需要 GeoClue 定位服务：请安装 Debian 软件包 geoclue-2.0");
    case Cause::switchedOffOnDesktop:
        return QStringLiteral("GNOME 的定位服务已关闭：请在 GNOME 设置的「隐私 → 定位服务」中打开");
    case Cause::refused:
        return QStringLiteral("GeoClue 拒绝提供位置：请在桌面的隐私设置中允许 Velor 使用位置");
    }
    return std::nullopt;
}

// Separates a calendar service that is missing, where a package helps, from one that cannot be
// reached, where the session's D-Bus is the thing to check.
std::optional<QString> noteKey(CalendarStore::DenialCause cause)
{
    using Cause = CalendarStore::DenialCause;
    switch (cause) {
    case Cause::unknown:
        return std::nullopt;
    case Cause::notInstalled:
        return QStringLiteral("需要 Evolution Data Server 日历服务：请安装 Debian 软件包 evolution-data-server");
    case Cause::unreachable:
        return QStringLiteral("无法连接 Evolution Data Server：请确认桌面会话的 D-Bus 在运行");
    }
    return std::nullopt;
}

// Only a missing service gets this badge. The other causes, a switched-off service or a refusal,
// give none here and are explained by noteKey.
std::optional<QString> serviceBadgeKey(LocationService::DenialCause cause)
{
    if (cause == LocationService::DenialCause::notInstalled)
        return QStringLiteral("未安装");
    return std::nullopt;
}

// Unlike for location, an unreachable service has its own badge, so it is not mistaken for one
// that is not installed.
std::optional<QString> serviceBadgeKey(CalendarStore::DenialCause cause)
{
    switch (cause) {
    case CalendarStore::DenialCause::unknown:
        return std::nullopt;
    case CalendarStore::DenialCause::notInstalled:
        return QStringLiteral("未安装");
    case CalendarStore::DenialCause::unreachable:
        return QStringLiteral("不可用");
    }
    return std::nullopt;
}

// A missing part becomes "?" and the line keeps its shape: version 1.2 without a build reads "版本
// 1.2 (?)".
QString versionLine(const std::optional<QString> &shortVersion, const std::optional<QString> &build)
{
    return L10n::format(QStringLiteral("版本 {0} ({1})"),
                        {shortVersion.value_or(QStringLiteral("?")), build.value_or(QStringLiteral("?"))});
}

QString addressWithoutScheme(const QString &address)
{
    const qsizetype at = address.indexOf(QLatin1String("://"));
    return at < 0 ? address : address.mid(at + 3);
}

QString siteAddress(AppLanguage language)
{
    return addressWithoutScheme(siteBaseURL(language));
}

// --- language rows

QList<LanguageOption> interfaceLanguageOptions(const QList<AppLanguage> &available)
{
    // Following the system is the first option and has an empty code, which differs from the
    // "system" text the sync adapter uses for the same choice.
    QList<LanguageOption> options{{QString(), L10n::format(QStringLiteral("跟随系统"))}};
    for (AppLanguage language : available)
        options << LanguageOption{AppLanguages::code(language), AppLanguages::nativeName(language)};
    return options;
}

// --- text rows

bool joinerDisabled(bool noPunctuation)
{
    // Without punctuation the joiner row has no effect to offer, so it is disabled; the stored
    // joiner value is not changed by this.
    return noPunctuation;
}

// --- audio rows and the microphone picker

MicrophoneDevice currentMicrophone(const QList<MicrophoneDevice> &devices, const QString &preferredID)
{
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const MicrophoneDevice &device) { return device.id == preferredID; });
    if (found != devices.end())
        return *found;
    // A preferred microphone that is not in the list, say because it is unplugged, shows as
    // automatic detection. The preference itself is left alone, so the device is found again once
    // it is back in the list.
    return {MicrophoneDevice::automaticID, L10n::format(QStringLiteral("自动检测"))};
}

QString microphoneNameLine(const MicrophoneDevice &device, const AutomaticMicrophoneStatus &status)
{
    // The device in use is named only for the automatic choice and only when it is known;
    // otherwise the plain name is shown.
    if (device.id == MicrophoneDevice::automaticID && status.deviceName)
        return L10n::format(QStringLiteral("自动（{0}）"), {*status.deviceName});
    return device.name;
}

QString automaticMicrophoneDetail(const AutomaticMicrophoneStatus &status)
{
    // A skipped default means that the microphone in use is not the system's, so the text names
    // the skipped one and gives the reason.
    if (status.skippedDefaultName)
        return L10n::format(QStringLiteral("系统默认是 {0}，蓝牙耳机收音差，改用本机麦克风"), {*status.skippedDefaultName});
    return L10n::format(QStringLiteral("跟随系统默认"));
}

int litBarCount(double level)
{
    // Written as a negated comparison so that NaN, for which level > 0 is false, also lights
    // nothing.
    if (!(level > 0))
        return 0;
    // Capped at 1.0 first, so a louder level never lights more than kLevelBarCount bars. If that
    // were 10, a level of 0.26 would give 2.6 and light 3 bars, while 0.04 would round to none.
    return static_cast<int>(std::round(std::min(level, 1.0) * kLevelBarCount));
}

} // namespace SettingsPage
