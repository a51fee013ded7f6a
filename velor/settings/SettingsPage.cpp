#include "settings/MacSettingsPage.h"

#include "app/AppConfiguration.h"
#include "app/L10n.h"
#include "shortcuts/MacGlobalShortcutManager.h"

#include <algorithm>
#include <cmath>

namespace {

using Item = MacSettingsSidebarItem;
using MacSettingsPage::Section;

bool featureOn(ServerFeature feature, const std::optional<Entitlements> &entitlements)
{
    return Entitlements::featureState(feature, entitlements) == ServerFeatureState::on;
}

} // namespace

namespace MacSettingsPage {

const QList<MacSettingsSidebarItem> &allSidebarItems()
{
    static const QList<Item> items{Item::settings, Item::about, Item::feedback, Item::releaseNotes};
    return items;
}

QString rawValue(MacSettingsSidebarItem item)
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

std::optional<MacSettingsSidebarItem> sidebarItemFromRawValue(const QString &raw)
{
    for (Item item : allSidebarItems()) {
        if (rawValue(item) == raw)
            return item;
    }
    return std::nullopt;
}

QString titleKey(MacSettingsSidebarItem item)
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

QString symbol(MacSettingsSidebarItem item)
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

std::optional<QString> subtitleKey(MacSettingsSidebarItem item)
{
    if (item == Item::about)
        return QStringLiteral("查看版本、官网和应用信息。");
    return std::nullopt;
}

std::optional<QUrl> externalURL(MacSettingsSidebarItem item, AppLanguage language)
{
    if (item == Item::releaseNotes)
        return L10n::webURL(QStringLiteral("/releases"), language);
    return std::nullopt;
}

bool opensExternally(MacSettingsSidebarItem item, const std::optional<Entitlements> &entitlements)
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

bool isHighlighted(MacSettingsSidebarItem item, MacSettingsSidebarItem selection, bool opensExternally)
{
    return item == selection && !opensExternally;
}

Activation activation(MacSettingsSidebarItem item, bool opensExternally, AppLanguage language)
{
    if (item == Item::releaseNotes)
        return {Activation::Kind::openURL, *externalURL(item, language)};
    if (item == Item::feedback && opensExternally)
        return {Activation::Kind::joinUserGroup, {}};
    return {Activation::Kind::select, {}};
}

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
    rows.speakerFocus = speakerFocusAvailable && speakerFocusAvailable();
    return rows;
}

QList<Section> visibleSections(const SectionInputs &inputs)
{
    QList<Section> sections{Section::shortcuts, Section::language};
    if (inputs.onDeviceSpeech && featureOn(ServerFeature::voiceLiveCaptions, inputs.entitlements))
        sections << Section::captions;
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

QList<MacShortcutAction> offeredActions(const std::optional<Entitlements> &entitlements)
{
    const std::set<MacShortcutAction> off = MacGlobalShortcutManager::featureOffActions(entitlements);
    QList<MacShortcutAction> actions;
    for (MacShortcutAction::Value value : MacShortcutAction::configurable) {
        if (!off.contains(MacShortcutAction(value)))
            actions << MacShortcutAction(value);
    }
    return actions;
}

QList<MacKeyboardShortcut> bindings(const MacShortcutMap &shortcuts, MacShortcutAction action)
{
    const auto found = shortcuts.find(action);
    if (found != shortcuts.end())
        return found->second;
    return {MacKeyboardShortcut::defaultShortcut(action)};
}

bool isAtDefault(const QList<MacKeyboardShortcut> &bindings, MacShortcutAction action)
{
    return bindings == QList<MacKeyboardShortcut>{MacKeyboardShortcut::defaultShortcut(action)};
}

QString shortcutDetail(MacShortcutAction action, const QList<MacKeyboardShortcut> &bindings)
{
    if (bindings.isEmpty())
        return L10n::format(QStringLiteral("未绑定"));
    return action.usageHint(bindings.first());
}

QList<ShortcutMenuEntry> shortcutMenu(const QList<MacKeyboardShortcut> &bindings, bool canReset)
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
        for (int index = 0; index < bindings.size(); ++index) {
            const QString keys = bindings[index].keycapLabels().join(QStringLiteral(" + "));
            entries << ShortcutMenuEntry{Kind::remove, L10n::format(QStringLiteral("删除「{0}」"), {keys}),
                                         QStringLiteral("trash"), index == 0, index};
        }
    }
    return entries;
}

MacLocationPermission locationPermission(bool servicesEnabled, LocationService::Authorisation status)
{
    if (!servicesEnabled)
        return MacLocationPermission::denied;
    switch (status) {
    case LocationService::Authorisation::authorisedAlways:
        return MacLocationPermission::authorized;
    case LocationService::Authorisation::notDetermined:
        return MacLocationPermission::notDetermined;
    default:
        return MacLocationPermission::denied;
    }
}

MacCalendarPermission calendarPermission(bool hasAccess)
{
    return hasAccess ? MacCalendarPermission::authorized : MacCalendarPermission::denied;
}

QString permissionName(MacLocationPermission permission)
{
    switch (permission) {
    case MacLocationPermission::authorized:
        return QStringLiteral("authorized");
    case MacLocationPermission::notDetermined:
        return QStringLiteral("notDetermined");
    case MacLocationPermission::denied:
        return QStringLiteral("denied");
    }
    return {};
}

QString permissionName(MacCalendarPermission permission)
{
    switch (permission) {
    case MacCalendarPermission::authorized:
        return QStringLiteral("authorized");
    case MacCalendarPermission::writeOnly:
        return QStringLiteral("writeOnly");
    case MacCalendarPermission::notDetermined:
        return QStringLiteral("notDetermined");
    case MacCalendarPermission::denied:
        return QStringLiteral("denied");
    }
    return {};
}

std::optional<QString> badgeKey(MacLocationPermission permission)
{
    switch (permission) {
    case MacLocationPermission::authorized:
        return std::nullopt;
    case MacLocationPermission::notDetermined:
        return QStringLiteral("待授权");
    case MacLocationPermission::denied:
        return QStringLiteral("需要授权");
    }
    return std::nullopt;
}

std::optional<QString> badgeKey(MacCalendarPermission permission)
{
    switch (permission) {
    case MacCalendarPermission::authorized:
        return std::nullopt;
    case MacCalendarPermission::writeOnly:
        return QStringLiteral("仅可添加");
    case MacCalendarPermission::notDetermined:
        return QStringLiteral("待授权");
    case MacCalendarPermission::denied:
        return QStringLiteral("需要授权");
    }
    return std::nullopt;
}

bool badgeIsWarning(MacCalendarPermission permission)
{
    return permission == MacCalendarPermission::writeOnly || permission == MacCalendarPermission::denied;
}

QString calendarDetailKey(MacCalendarPermission permission)
{
    if (permission == MacCalendarPermission::writeOnly)
        return QStringLiteral("当前只能添加日程；查询安排需要在系统设置中开启完整访问。");
    return QStringLiteral("可回答「今天会议」「下周安排」等问题，也可创建日程。");
}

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

std::optional<QString> serviceBadgeKey(LocationService::DenialCause cause)
{
    if (cause == LocationService::DenialCause::notInstalled)
        return QStringLiteral("未安装");
    return std::nullopt;
}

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
    QList<LanguageOption> options{{QString(), L10n::format(QStringLiteral("跟随系统"))}};
    for (AppLanguage language : available)
        options << LanguageOption{AppLanguages::code(language), AppLanguages::nativeName(language)};
    return options;
}

// --- text rows

bool joinerDisabled(bool noPunctuation)
{
    return noPunctuation;
}

// --- audio rows and the microphone picker

MacMicrophoneDevice currentMicrophone(const QList<MacMicrophoneDevice> &devices, const QString &preferredID)
{
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const MacMicrophoneDevice &device) { return device.id == preferredID; });
    if (found != devices.end())
        return *found;
    return {MacMicrophoneDevice::automaticID, L10n::format(QStringLiteral("自动检测"))};
}

QString microphoneNameLine(const MacMicrophoneDevice &device, const MacAutomaticMicrophoneStatus &status)
{
    if (device.id == MacMicrophoneDevice::automaticID && status.deviceName)
        return L10n::format(QStringLiteral("自动（{0}）"), {*status.deviceName});
    return device.name;
}

QString automaticMicrophoneDetail(const MacAutomaticMicrophoneStatus &status)
{
    if (status.skippedDefaultName)
        return L10n::format(QStringLiteral("系统默认是 {0}，蓝牙耳机收音差，改用本机麦克风"), {*status.skippedDefaultName});
    return L10n::format(QStringLiteral("跟随系统默认"));
}

int litBarCount(double level)
{
    if (!(level > 0))
        return 0;
    return static_cast<int>(std::round(std::min(level, 1.0) * kLevelBarCount));
}

} // namespace MacSettingsPage
