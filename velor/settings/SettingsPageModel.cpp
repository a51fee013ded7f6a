#include "settings/MacSettingsPageModel.h"

#include "app/L10n.h"
#include "app/LegacyDefaultsMigration.h"
#include "app/MacRootState.h"
#include "app/VelorLanguageModel.h"
#include "audio/MacMicrophoneLevelMeter.h"
#include "context/MacAskContextSources.h"
#include "context/MacSharedContextSnapshot.h"
#include "shortcuts/MacSharedInputState.h"
#include "speech/MacLocalVoice.h"
#include "speech/VeskLiveCaptionSession.h"
#include "audio/MacAudioRecorder.h"
#include "context/MacLocationGeocoder.h"
#include "core/Async.h"
#include "core/BundleInfo.h"
#include "core/Log.h"
#include "feedback/MacFeedbackFormModel.h"
#include "settings/MacContextPermissionStatus.h"
#include "settings/MacSettings.h"
#include "settings/MacTranslationTargetLanguage.h"
#include "shortcuts/MacGlobalShortcutManager.h"
#include "shortcuts/MacShortcutManaging.h"
#include "speech/MacSpeakerFocus.h"
#include "speech/OnDeviceSpeech.h"
#include "updates/MacUpdater.h"
#include "window/MacStatsStoring.h"

#include "platform/audio/AudioSystem.h"
#include "platform/calendar/CalendarStore.h"
#include "platform/desktop/LaunchAtLogin.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/desktop/PrivacySettingsOpener.h"
#include "platform/desktop/UrlOpener.h"
#include "platform/preferences/Preferences.h"
#include "platform/session/SessionEvents.h"

#include <QFuture>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

namespace {

using Item = MacSettingsSidebarItem;
using Section = MacSettingsPage::Section;

QString menuKindName(MacSettingsPage::ShortcutMenuEntry::Kind kind)
{
    using Kind = MacSettingsPage::ShortcutMenuEntry::Kind;
    switch (kind) {
    case Kind::change:
        return QStringLiteral("change");
    case Kind::add:
        return QStringLiteral("add");
    case Kind::set:
        return QStringLiteral("set");
    case Kind::reset:
        return QStringLiteral("reset");
    case Kind::remove:
        return QStringLiteral("remove");
    }
    return {};
}

} // namespace

MacSettingsPageServices MacSettingsPageServices::application(MacGlobalShortcutManager *shortcuts, MacStatsStoring *stats,
                                                             MacUpdating *updater)
{
    MacSettingsPageServices services;
    services.defaults = &Preferences::standard();
    services.shortcuts = shortcuts;
    services.stats = stats;
    services.updater = updater;
    services.geocoder = &MacLocationGeocoder::shared();
    services.privacyPanes = &PrivacySettingsOpener::shared();
    services.permissions = &MacContextPermissionStatus::shared();
    // Evolution Data Server never asks the user: its answer is the access it has now, which asks
    // the bus, so it is read on a worker.
    services.requestCalendarAccess = []() -> QCoro::Task<bool> {
        co_return co_await QtConcurrent::run([] { return CalendarStore::shared().hasAccess(); });
    };
    services.microphones = []() -> std::optional<QList<MacMicrophoneDevice>> {
        const audio::DeviceSnapshot devices = audio::AudioSystem::shared().devices();
        if (!devices.listReadable)
            return std::nullopt;
        return MacMicrophoneDevice::availableDevices(devices);
    };
    services.automaticMicrophone = [] { return MacAudioRecorder::automaticMicrophoneStatus(); };
    // X11 needs no permission to read window pictures; where there is no X11 nothing can grant one.
    services.requestScreenCaptureAccess = [] {};
    services.speakerFocusAvailable = [] { return MacSpeakerFocus::isAvailable(); };
    services.onDeviceSpeech = true; // pocketsphinx is part of every build
    services.onDeviceSpeechFor = [](const QString &locale) { return OnDeviceSpeech::isAvailable(locale); };
    services.joinUserGroup = [] { MacFeedbackFormModel::joinUserGroup(); };
    services.prepareOfflineAssets = [](QString locale, QStringList terms) -> QCoro::Task<bool> {
        co_return co_await QtConcurrent::run([locale = std::move(locale), terms = std::move(terms)] {
            return VeskLiveCaptionSession::ensureAssetsInstalled(locale, terms);
        });
    };
    services.dictionaryWords = [] { return MacSharedContextSnapshot::current(false, MacAskContextSources{}).dictionaryEntries; };
    services.historyHintsKey = [] { return MacLocalVoice::historyHintsKey(); };
    services.inputState = &MacSharedInputState::shared();
    return services;
}

MacSettingsPageModel::MacSettingsPageModel(QObject *parent) : QObject(parent) {}

MacSettingsPageModel::MacSettingsPageModel(MacSettingsPageServices services, QObject *parent) : QObject(parent)
{
    attach(std::move(services));
}

MacSettingsPageModel::~MacSettingsPageModel()
{
    *m_alive = false;
    cancelCapture();
}

void MacSettingsPageModel::setRootState(QObject *rootState)
{
    if (m_rootState == rootState)
        return;
    m_rootState = rootState;
    auto *root = qobject_cast<MacRootState *>(rootState);
    MacGlobalShortcutManager *manager = nullptr;
    if (root && root->dashboardServices().shortcuts)
        manager = root->dashboardServices().shortcuts->captureManager();
    MacSettingsPageServices services = MacSettingsPageServices::application(
        manager, root ? qobject_cast<MacStatsStoring *>(root->statsStore()) : nullptr,
        root ? qobject_cast<MacUpdating *>(root->updater()) : nullptr);
    if (root)
        services.setActivationPolicyRegular = root->activationPolicySetter();
    attach(std::move(services));
}

void MacSettingsPageModel::attach(MacSettingsPageServices services)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_services = std::move(services);
    if (MacGlobalShortcutManager *manager = m_services.shortcuts) {
        for (auto signal : {&MacGlobalShortcutManager::shortcutsChanged, &MacGlobalShortcutManager::capturingChanged,
                            &MacGlobalShortcutManager::captureNoticeChanged})
            m_connections << connect(manager, signal, this, &MacSettingsPageModel::shortcutsChanged);
    }
    if (MacStatsStoring *stats = m_services.stats) {
        m_connections << connect(stats, &MacStatsStoring::quotaChanged, this, [this] {
            Q_EMIT sidebarChanged();
            Q_EMIT sectionsChanged();
            Q_EMIT shortcutsChanged();
        });
    }
    if (MacUpdating *updater = m_services.updater)
        m_connections << connect(updater, &MacUpdating::updateAvailabilityChanged, this, &MacSettingsPageModel::updaterChanged);
    if (m_services.defaults) {
        m_connections << connect(m_services.defaults, &Preferences::valueChanged, this, [this](const QString &key) {
            if (key == kOfflineLocaleKey)
                Q_EMIT sectionsChanged();
            if (key == kPreferredMicrophoneKey) {
                // A new choice, from a click or from elsewhere: the open picker measures it.
                restartMeter();
                Q_EMIT microphonesChanged();
            }
            Q_EMIT storedSettingsChanged();
        });
    }
    if (MacContextPermissionStatus *permissions = m_services.permissions)
        m_connections << connect(permissions, &MacContextPermissionStatus::updated, this,
                                 &MacSettingsPageModel::applyPermissionStates);
    m_connections << connect(&SessionEvents::shared(), &SessionEvents::applicationDidBecomeActive, this,
                             &MacSettingsPageModel::refreshPermissionStates);
    m_connections << connect(&VelorLanguageModel::shared(), &VelorLanguageModel::languageChanged, this,
                             &MacSettingsPageModel::languageChanged);
    if (m_translationObserver == 0) {
        m_translationObserver = NotificationCenter::defaultCenter().addObserver(
            MacSettings::kTranslationTargetLanguageDidChange, this, [this](const Notification &) { followStoredTranslationTarget(); });
    }
    loadStates();
    Q_EMIT servicesChanged();
    Q_EMIT sidebarChanged();
    Q_EMIT sectionsChanged();
    Q_EMIT shortcutsChanged();
    Q_EMIT contextChanged();
}

Preferences &MacSettingsPageModel::defaults() const
{
    return m_services.defaults ? *m_services.defaults : Preferences::standard();
}

void MacSettingsPageModel::loadStates()
{
    m_launchAtLogin = MacSettings::launchAtLoginEnabled();
    m_showDockIcon = MacSettings::showDockIcon(defaults());
    touchLegacyDefaultsMigration();
    m_locationEnabled = defaults().boolValue(kLocationEnabledKey).value_or(false);
    m_calendarEnabled = defaults().boolValue(kCalendarEnabledKey).value_or(false);
    m_appContextEnabled = MacSettings::appContextEnabled();
    m_translationTarget = MacTranslationTargetLanguages::code(MacSettings::translationTargetLanguage(defaults()));
    if (m_services.microphones)
        m_microphones = m_services.microphones().value_or(MacMicrophoneDevice::availableDevices(audio::DeviceSnapshot{}));
    readCachedPermissions();
}

void MacSettingsPageModel::readCachedPermissions()
{
    // Until the first answer (and without a location service) both count as missing.
    const MacContextPermissionStatus *permissions = m_services.permissions;
    m_locationPermission = permissions && m_services.geocoder ? permissions->location().value_or(MacLocationPermission::denied)
                                                              : MacLocationPermission::denied;
    m_calendarPermission = permissions ? permissions->calendar().value_or(MacCalendarPermission::denied)
                                       : MacCalendarPermission::denied;
    m_locationCause = permissions && m_services.geocoder ? permissions->locationCause() : LocationService::DenialCause::unknown;
    m_calendarCause = permissions ? permissions->calendarCause() : CalendarStore::DenialCause::unknown;
}

// --- stored settings

bool MacSettingsPageModel::voiceCaptions() const
{
    return defaults().boolValue(kVoiceCaptionsKey).value_or(false) && captionsAvailable();
}

bool MacSettingsPageModel::captionsAvailable() const
{
    return m_services.onDeviceSpeechFor && m_services.onDeviceSpeechFor(MacLocalVoice::interfaceSpeechLocale());
}

bool MacSettingsPageModel::captionsUnavailable() const
{
    if (captionsAvailable())
        return false;
    return m_captionsRefused || defaults().boolValue(kVoiceCaptionsKey).value_or(false);
}

QString MacSettingsPageModel::offlineLocale() const
{
    return defaults().stringValue(kOfflineLocaleKey).value_or(QString());
}

bool MacSettingsPageModel::interactionSounds() const
{
    return MacSettings::interactionSoundsEnabled(defaults());
}

QString MacSettingsPageModel::appearance() const
{
    return defaults().stringValue(MacSettings::kAppearanceKey).value_or(QStringLiteral("system"));
}

bool MacSettingsPageModel::muteWhileDictating() const
{
    return MacSettings::muteWhileDictating(defaults());
}

bool MacSettingsPageModel::dictationCjkLatinSpace() const
{
    return MacSettings::dictationFormatting(defaults()).cjkLatinSpace;
}

bool MacSettingsPageModel::dictationJoiner() const
{
    return MacSettings::dictationFormatting(defaults()).joiner;
}

bool MacSettingsPageModel::dictationNoPunctuation() const
{
    return MacSettings::dictationFormatting(defaults()).noPunctuation;
}

QString MacSettingsPageModel::preferredMicrophoneID() const
{
    return defaults().stringValue(kPreferredMicrophoneKey).value_or(MacMicrophoneDevice::automaticID);
}

// --- sidebar

std::optional<Entitlements> MacSettingsPageModel::entitlements() const
{
    return m_services.stats ? m_services.stats->entitlements() : std::nullopt;
}

void MacSettingsPageModel::selectByName(const QString &name)
{
    const auto item = MacSettingsPage::sidebarItemFromRawValue(name);
    if (!item || *item == m_selection)
        return;
    m_selection = *item;
    qCInfo(lcSettings).noquote() << "SETTINGS-PAGE select=" + name;
    setOpenFailure({});
    // A capture never outlives the destination it was started on.
    cancelCapture();
    Q_EMIT selectionChanged();
    Q_EMIT sidebarChanged();
}

bool MacSettingsPageModel::opensExternally(Item item) const
{
    return MacSettingsPage::opensExternally(item, entitlements());
}

void MacSettingsPageModel::activate(Item item, bool opensExternally)
{
    const auto activation = MacSettingsPage::activation(item, opensExternally, L10n::currentLanguage());
    switch (activation.kind) {
    case MacSettingsPage::Activation::Kind::openURL:
        qCInfo(lcSettings).noquote() << "SETTINGS-PAGE open=" + MacSettingsPage::rawValue(item);
        openWebPage(activation.url);
        return;
    case MacSettingsPage::Activation::Kind::joinUserGroup:
        if (m_services.joinUserGroup)
            m_services.joinUserGroup();
        return;
    case MacSettingsPage::Activation::Kind::select:
        selectByName(MacSettingsPage::rawValue(item));
        return;
    }
}

void MacSettingsPageModel::activate(const QString &item)
{
    if (const auto found = MacSettingsPage::sidebarItemFromRawValue(item))
        activate(*found, opensExternally(*found));
}

QVariantList MacSettingsPageModel::sidebarEntries() const
{
    QVariantList entries;
    for (Item item : MacSettingsPage::allSidebarItems()) {
        const bool external = opensExternally(item);
        entries << QVariantMap{
            {QStringLiteral("key"), MacSettingsPage::rawValue(item)},
            {QStringLiteral("title"), L10n::format(MacSettingsPage::titleKey(item))},
            {QStringLiteral("symbol"), MacSettingsPage::symbol(item)},
            {QStringLiteral("highlighted"), MacSettingsPage::isHighlighted(item, m_selection, external)},
            {QStringLiteral("externalMark"), MacSettingsPage::externalURL(item, L10n::currentLanguage()).has_value()},
            {QStringLiteral("dividerAfter"), item == Item::about},
        };
    }
    return entries;
}

QString MacSettingsPageModel::pageTitle() const
{
    return L10n::format(MacSettingsPage::titleKey(m_selection));
}

QString MacSettingsPageModel::pageSubtitle() const
{
    const auto key = MacSettingsPage::subtitleKey(m_selection);
    return key ? L10n::format(*key) : QString();
}

bool MacSettingsPageModel::feedbackFormOn() const
{
    return Entitlements::featureState(ServerFeature::feedbackForm, entitlements()) == ServerFeatureState::on;
}

// --- sections

QList<Section> MacSettingsPageModel::sections() const
{
    return MacSettingsPage::visibleSections(
        {entitlements(), m_services.onDeviceSpeech, offlineLocale(), m_services.speakerFocusAvailable});
}

QVariantList MacSettingsPageModel::sectionsForView() const
{
    QVariantList list;
    for (Section section : sections()) {
        list << QVariantMap{{QStringLiteral("key"), MacSettingsPage::sectionKey(section)},
                            {QStringLiteral("title"), L10n::format(MacSettingsPage::sectionTitleKey(section))},
                            {QStringLiteral("symbol"), MacSettingsPage::sectionSymbol(section)}};
    }
    return list;
}

MacSettingsPage::RecognitionRows MacSettingsPageModel::recognitionRows() const
{
    return MacSettingsPage::recognitionRows(entitlements(), m_services.speakerFocusAvailable);
}

bool MacSettingsPageModel::appContextShown() const
{
    return Entitlements::featureState(ServerFeature::imageUnderstanding, entitlements()) == ServerFeatureState::on;
}

// --- shortcut rows

QList<MacSettingsPageModel::ShortcutRow> MacSettingsPageModel::shortcutRows() const
{
    QList<ShortcutRow> rows;
    const MacShortcutMap shortcuts = m_services.shortcuts ? m_services.shortcuts->shortcuts() : MacShortcutMap{};
    for (MacShortcutAction action : MacSettingsPage::offeredActions(entitlements())) {
        ShortcutRow row{action, MacSettingsPage::bindings(shortcuts, action)};
        row.atDefault = MacSettingsPage::isAtDefault(row.bindings, action);
        if (MacGlobalShortcutManager *manager = m_services.shortcuts) {
            row.capturing = manager->isCapturing(action, std::nullopt);
            for (int index = 0; index < row.bindings.size() && !row.capturing; ++index)
                row.capturing = manager->isCapturing(action, index);
            if (const auto &notice = manager->captureNotice(); notice && notice->action == action)
                row.notice = notice->text;
        }
        row.detail = MacSettingsPage::shortcutDetail(action, row.bindings);
        row.menu = MacSettingsPage::shortcutMenu(row.bindings, !row.atDefault);
        rows << row;
    }
    return rows;
}

QVariantList MacSettingsPageModel::shortcutRowsForView() const
{
    QVariantList list;
    for (const ShortcutRow &row : shortcutRows()) {
        QVariantList keycaps;
        for (const MacKeyboardShortcut &binding : row.bindings)
            keycaps << QVariant(binding.keycapLabels());
        QVariantList menu;
        for (const auto &entry : row.menu) {
            menu << QVariantMap{{QStringLiteral("kind"), menuKindName(entry.kind)},
                                {QStringLiteral("label"), entry.label},
                                {QStringLiteral("symbol"), entry.symbol},
                                {QStringLiteral("dividerBefore"), entry.dividerBefore},
                                {QStringLiteral("bindingIndex"), entry.bindingIndex}};
        }
        list << QVariantMap{{QStringLiteral("action"), row.action.rawValue()},
                            {QStringLiteral("title"), L10n::format(row.action.title())},
                            {QStringLiteral("detail"), row.detail},
                            {QStringLiteral("keycaps"), keycaps},
                            {QStringLiteral("capturing"), row.capturing},
                            {QStringLiteral("notice"), row.notice.value_or(QString())},
                            {QStringLiteral("menu"), menu}};
    }
    return list;
}

bool MacSettingsPageModel::capturing() const
{
    return m_services.shortcuts && m_services.shortcuts->capturingAction().has_value();
}

std::optional<MacShortcutAction> MacSettingsPageModel::actionNamed(const QString &name) const
{
    const auto action = MacShortcutAction::fromRawValue(name);
    if (!action || !action->isConfigurable())
        return std::nullopt;
    return action;
}

void MacSettingsPageModel::shortcutFieldTapped(const QString &name)
{
    MacGlobalShortcutManager *manager = m_services.shortcuts;
    const auto action = actionNamed(name);
    if (!manager || !action)
        return;
    for (const ShortcutRow &row : shortcutRows()) {
        if (row.action != *action)
            continue;
        if (row.capturing)
            manager->cancelCapture();
        else
            manager->beginCapture(*action, row.bindings.isEmpty() ? std::nullopt : std::optional<int>(0));
        return;
    }
}

void MacSettingsPageModel::shortcutMenuChosen(const QString &name, const QString &kind, int bindingIndex)
{
    MacGlobalShortcutManager *manager = m_services.shortcuts;
    const auto action = actionNamed(name);
    if (!manager || !action)
        return;
    if (kind == QLatin1String("change")) {
        manager->beginCapture(*action, 0);
    } else if (kind == QLatin1String("add") || kind == QLatin1String("set")) {
        manager->beginCapture(*action, std::nullopt);
    } else if (kind == QLatin1String("reset")) {
        manager->resetToDefault(*action);
    } else if (kind == QLatin1String("remove")) {
        const QList<MacKeyboardShortcut> list = MacSettingsPage::bindings(manager->shortcuts(), *action);
        if (bindingIndex >= 0 && bindingIndex < list.size())
            manager->removeShortcut(list[bindingIndex], *action);
    }
}

void MacSettingsPageModel::cancelCapture()
{
    if (m_services.shortcuts)
        m_services.shortcuts->cancelCapture();
}

// --- ask-context rows

void MacSettingsPageModel::storeSwitch(const QString &key, bool on)
{
    touchLegacyDefaultsMigration();
    defaults().setValue(key, on);
    defaults().flush();
}

void MacSettingsPageModel::setLocationState(bool on)
{
    m_locationEnabled = on;
    storeSwitch(kLocationEnabledKey, on);
    Q_EMIT contextChanged();
}

void MacSettingsPageModel::setCalendarState(bool on)
{
    m_calendarEnabled = on;
    storeSwitch(kCalendarEnabledKey, on);
    Q_EMIT contextChanged();
}

void MacSettingsPageModel::openPrivacyPane(bool location)
{
    // No panel grants a service that is not installed or cannot be reached: the row's note says
    // what to do instead.
    const bool serviceMissing = location ? m_locationCause == LocationService::DenialCause::notInstalled
                                         : m_calendarCause != CalendarStore::DenialCause::unknown;
    if (m_services.privacyPanes && !serviceMissing)
        m_services.privacyPanes->open(location ? PrivacySettingsOpener::Pane::location : PrivacySettingsOpener::Pane::calendars);
}

void MacSettingsPageModel::setLocationEnabled(bool on)
{
    if (!on || !m_services.geocoder) {
        setLocationState(false);
        refreshPermissionStates();
        return;
    }
    MacLocationGeocoder &geocoder = *m_services.geocoder;
    readCachedPermissions();
    if (m_locationPermission == MacLocationPermission::notDetermined) {
        // The switch stays off until the answer; a newer request replaces a pending one.
        const QPointer<MacSettingsPageModel> self(this);
        geocoder.setPermissionCompletion([self](bool granted) {
            if (self)
                self->finishLocationRequest(granted);
        });
        geocoder.service().requestWhenInUseAuthorisation();
        return;
    }
    if (m_locationPermission == MacLocationPermission::authorized) {
        setLocationState(true);
        refreshPermissionStates();
        geocoder.refreshIfStale();
        return;
    }
    setLocationState(false);
    refreshPermissionStates();
    openPrivacyPane(true);
}

void MacSettingsPageModel::finishLocationRequest(bool granted)
{
    setLocationState(granted);
    refreshPermissionStates();
    if (granted) {
        if (m_services.geocoder)
            m_services.geocoder->refreshIfStale();
    } else {
        openPrivacyPane(true);
    }
}

void MacSettingsPageModel::setCalendarEnabled(bool on)
{
    if (!on) {
        setCalendarState(false);
        refreshPermissionStates();
        return;
    }
    Async::spawn(enableCalendarContext(), "settings calendar access");
}

QCoro::Task<> MacSettingsPageModel::enableCalendarContext()
{
    const std::shared_ptr<bool> alive = m_alive;
    readCachedPermissions();
    const MacCalendarPermission status = m_calendarPermission;
    bool granted = status == MacCalendarPermission::authorized;
    if (status == MacCalendarPermission::notDetermined && m_services.requestCalendarAccess) {
        const auto request = m_services.requestCalendarAccess;
        try {
            granted = co_await request();
        } catch (const std::exception &) {
            if (!*alive)
                co_return;
            qCInfo(lcSettings).noquote() << "SETTINGS calendar-request failed";
            setCalendarState(false);
            refreshPermissionStates();
            co_return;
        }
        if (!*alive)
            co_return;
    }
    setCalendarState(granted);
    refreshPermissionStates();
    if (!granted)
        openPrivacyPane(false);
}

void MacSettingsPageModel::setAppContextEnabled(bool on)
{
    m_appContextEnabled = on;
    storeSwitch(MacSettings::kAppContextEnabledKey, on);
    Q_EMIT contextChanged();
    if (on && m_services.requestScreenCaptureAccess)
        (void)QtConcurrent::run(m_services.requestScreenCaptureAccess);
}

// The causes are read only while a permission is missing (unknown otherwise).
QString MacSettingsPageModel::locationBadge() const
{
    std::optional<QString> key = MacSettingsPage::serviceBadgeKey(m_locationCause);
    if (!key)
        key = MacSettingsPage::badgeKey(m_locationPermission);
    return key ? L10n::format(*key) : QString();
}

QString MacSettingsPageModel::calendarBadge() const
{
    std::optional<QString> key = MacSettingsPage::serviceBadgeKey(m_calendarCause);
    if (!key)
        key = MacSettingsPage::badgeKey(m_calendarPermission);
    return key ? L10n::format(*key) : QString();
}

bool MacSettingsPageModel::calendarBadgeWarning() const
{
    return MacSettingsPage::badgeIsWarning(m_calendarPermission) || m_calendarCause != CalendarStore::DenialCause::unknown;
}

QString MacSettingsPageModel::locationNote() const
{
    const auto key = MacSettingsPage::noteKey(m_locationCause);
    return key ? L10n::format(*key) : QString();
}

QString MacSettingsPageModel::calendarNote() const
{
    const auto key = MacSettingsPage::noteKey(m_calendarCause);
    return key ? L10n::format(*key) : QString();
}

bool MacSettingsPageModel::locationSwitchUsable() const
{
    if (m_locationEnabled || m_locationPermission != MacLocationPermission::denied)
        return true;
    if (m_locationCause == LocationService::DenialCause::notInstalled)
        return false;
    return m_services.privacyPanes && m_services.privacyPanes->canOpen(PrivacySettingsOpener::Pane::location);
}

bool MacSettingsPageModel::calendarSwitchUsable() const
{
    if (m_calendarEnabled || m_calendarPermission == MacCalendarPermission::authorized
        || m_calendarPermission == MacCalendarPermission::notDetermined)
        return true;
    if (m_calendarCause != CalendarStore::DenialCause::unknown)
        return false;
    return m_services.privacyPanes && m_services.privacyPanes->canOpen(PrivacySettingsOpener::Pane::calendars);
}

QString MacSettingsPageModel::calendarDetail() const
{
    return L10n::format(MacSettingsPage::calendarDetailKey(m_calendarPermission));
}

// --- language, captions and text rows

QVariantList MacSettingsPageModel::interfaceLanguageOptionsForView() const
{
    QVariantList list;
    for (const auto &option : MacSettingsPage::interfaceLanguageOptions(L10n::availableLanguages()))
        list << QVariantMap{{QStringLiteral("code"), option.code}, {QStringLiteral("name"), option.name}};
    return list;
}

void MacSettingsPageModel::chooseInterfaceLanguage(const QString &code)
{
    VelorLanguageModel::shared().setChoice(AppLanguages::fromCode(code));
}

bool MacSettingsPageModel::translationShown() const
{
    return Entitlements::featureState(ServerFeature::translation, entitlements()) != ServerFeatureState::off;
}

QVariantList MacSettingsPageModel::translationTargetOptions() const
{
    QVariantList list;
    for (MacTranslationTargetLanguage language : MacTranslationTargetLanguages::allCases())
        list << QVariantMap{{QStringLiteral("code"), MacTranslationTargetLanguages::code(language)},
                            {QStringLiteral("name"), MacTranslationTargetLanguages::localizedName(language)}};
    return list;
}

void MacSettingsPageModel::setTranslationTarget(const QString &code)
{
    const auto language = MacTranslationTargetLanguages::fromCode(code);
    if (!language || code == m_translationTarget)
        return;
    m_translationTarget = code;
    Q_EMIT translationTargetChanged();
    MacSettings::setTranslationTargetLanguage(*language, defaults());
}

void MacSettingsPageModel::followStoredTranslationTarget()
{
    // Another part stored a target: show it. The stored value already is this one, so nothing is
    // written or announced again.
    const QString stored = MacTranslationTargetLanguages::code(MacSettings::translationTargetLanguage(defaults()));
    if (stored == m_translationTarget)
        return;
    m_translationTarget = stored;
    Q_EMIT translationTargetChanged();
}

void MacSettingsPageModel::storeBool(const QString &key, bool on)
{
    defaults().setValue(key, on);
}

void MacSettingsPageModel::setVoiceCaptions(bool on)
{
    // A switch that would caption nothing stays off and the row says why.
    m_captionsRefused = on && !captionsAvailable();
    if (!m_captionsRefused)
        storeBool(kVoiceCaptionsKey, on);
    Q_EMIT captionsStateChanged();
}

void MacSettingsPageModel::setOfflineDictation(bool on)
{
    m_offlineUnavailable = false;
    if (!on) {
        defaults().setValue(kOfflineLocaleKey, QString());
        Q_EMIT offlineStateChanged();
        return;
    }
    if (m_preparingOffline || !m_services.prepareOfflineAssets) {
        Q_EMIT offlineStateChanged();
        return;
    }
    m_preparingOffline = true;
    Q_EMIT offlineStateChanged();
    Async::spawn(prepareOfflineDictation(), "settings offline dictation");
}

QCoro::Task<> MacSettingsPageModel::prepareOfflineDictation()
{
    // What the result needs is copied: the page may be gone when it arrives, and the result is
    // stored all the same.
    const std::shared_ptr<bool> alive = m_alive;
    Preferences *store = &defaults();
    const QPointer<MacStatsStoring> stats = m_services.stats;
    const QString locale = MacLocalVoice::interfaceSpeechLocale();
    const QStringList words = m_services.dictionaryWords ? m_services.dictionaryWords() : QStringList{};
    const auto prepare = m_services.prepareOfflineAssets;
    const bool ready = co_await prepare(locale, words);
    if (*alive) {
        m_preparingOffline = false;
        Q_EMIT offlineStateChanged();
    }
    // The language changed meanwhile: what was prepared is not what dictation would use.
    if (MacLocalVoice::interfaceSpeechLocale() != locale) {
        qCInfo(lcSettings).noquote() << "SETTINGS offline-dictation dropped=languageChanged";
        co_return;
    }
    const std::optional<Entitlements> rights = stats ? stats->entitlements() : std::nullopt;
    if (Entitlements::featureState(ServerFeature::offlineDictation, rights) != ServerFeatureState::on)
        co_return;
    qCInfo(lcSettings).noquote() << "SETTINGS offline-dictation ready=" + QString(ready ? "true" : "false");
    if (ready) {
        store->setValue(kOfflineLocaleKey, locale);
    } else if (*alive) {
        m_offlineUnavailable = true;
        Q_EMIT offlineStateChanged();
    }
}

bool MacSettingsPageModel::historyHints() const
{
    const auto key = m_services.historyHintsKey ? m_services.historyHintsKey() : std::nullopt;
    return key && defaults().boolValue(*key).value_or(false);
}

void MacSettingsPageModel::setHistoryHints(bool on)
{
    if (const auto key = m_services.historyHintsKey ? m_services.historyHintsKey() : std::nullopt)
        defaults().setValue(*key, on);
    if (!on && m_services.inputState) {
        // A dictation remembered before no longer serves as context.
        const std::lock_guard lock(m_services.inputState->sharedInputStateLock);
        ++m_services.inputState->inputGeneration;
    }
    ++m_voicePreferenceRevision;
    Q_EMIT voicePreferenceRevisionChanged();
}

void MacSettingsPageModel::setDictationCjkLatinSpace(bool on)
{
    storeBool(MacSettings::kDictationCjkLatinSpaceKey, on);
}

void MacSettingsPageModel::setDictationJoiner(bool on)
{
    if (!joinerDisabled())
        storeBool(MacSettings::kDictationJoinerKey, on);
}

void MacSettingsPageModel::setDictationNoPunctuation(bool on)
{
    storeBool(MacSettings::kDictationNoPunctuationKey, on);
}

// --- audio and application rows

void MacSettingsPageModel::setInteractionSounds(bool on)
{
    storeBool(MacSettings::kInteractionSoundsKey, on);
}

void MacSettingsPageModel::setMuteWhileDictating(bool on)
{
    storeBool(MacSettings::kMuteWhileDictatingKey, on);
}

MacMicrophoneDevice MacSettingsPageModel::currentMicrophone() const
{
    return MacSettingsPage::currentMicrophone(m_microphones, preferredMicrophoneID());
}

QString MacSettingsPageModel::microphoneText() const
{
    return MacSettingsPage::microphoneNameLine(currentMicrophone(), m_automaticStatus);
}

QVariantList MacSettingsPageModel::microphoneRows() const
{
    const QString selection = preferredMicrophoneID();
    QVariantList list;
    for (const MacMicrophoneDevice &device : m_microphones) {
        const bool automatic = device.id == MacMicrophoneDevice::automaticID;
        list << QVariantMap{{QStringLiteral("id"), device.id},
                            {QStringLiteral("name"), MacSettingsPage::microphoneNameLine(device, m_automaticStatus)},
                            {QStringLiteral("detail"), automatic ? MacSettingsPage::automaticMicrophoneDetail(m_automaticStatus) : QString()},
                            {QStringLiteral("selected"), device.id == selection}};
    }
    return list;
}

void MacSettingsPageModel::openMicrophonePicker()
{
    // The picker shows once this reload is in.
    if (!m_showingMicrophonePicker)
        m_presentingMicrophonePicker = true;
    loadMicrophones();
}

void MacSettingsPageModel::presentMicrophonePicker()
{
    if (!std::exchange(m_presentingMicrophonePicker, false) || m_showingMicrophonePicker)
        return;
    m_meter = std::make_unique<MacMicrophoneLevelMeter>();
    m_showingMicrophonePicker = true;
    Q_EMIT microphonePickerChanged();
}

void MacSettingsPageModel::closeMicrophonePicker()
{
    m_presentingMicrophonePicker = false;
    if (m_showingMicrophonePicker) {
        m_showingMicrophonePicker = false;
        Q_EMIT microphonePickerChanged();
        // After the sheet let go of it.
        m_meter.reset();
    }
    loadMicrophones();
}

void MacSettingsPageModel::chooseMicrophone(const QString &id)
{
    if (id == preferredMicrophoneID())
        return;
    defaults().setValue(kPreferredMicrophoneKey, id);
}

QObject *MacSettingsPageModel::microphoneMeter() const
{
    return m_meter.get();
}

void MacSettingsPageModel::restartMeter()
{
    if (m_meter)
        m_meter->start(preferredMicrophoneID());
}

void MacSettingsPageModel::stopMeter()
{
    if (m_meter)
        m_meter->stop();
}

QString MacSettingsPageModel::appearanceSelection() const
{
    return MacSettings::appearanceModeName(MacSettings::appearanceModeFromName(appearance()).value_or(MacSettings::AppearanceMode::system));
}

void MacSettingsPageModel::chooseAppearance(const QString &mode)
{
    const auto chosen = MacSettings::appearanceModeFromName(mode);
    if (!chosen)
        return;
    defaults().setValue(MacSettings::kAppearanceKey, MacSettings::appearanceModeName(*chosen));
    MacSettings::applyAppearance(defaults());
    Q_EMIT storedSettingsChanged();
}

QString MacSettingsPageModel::launchAtLoginDetail() const
{
    return m_launchAtLoginError ? *m_launchAtLoginError : L10n::format(QStringLiteral("开机自动启动"));
}

void MacSettingsPageModel::applyLaunchAtLogin(bool on)
{
    std::optional<QString> error;
    try {
        MacSettings::setLaunchAtLogin(on);
    } catch (const LaunchAtLogin::Error &failure) {
        error = failure.message();
    }
    m_launchAtLogin = MacSettings::launchAtLoginEnabled();
    m_launchAtLoginError = error;
    qCInfo(lcSettings).noquote() << "SETTINGS launch-at-login=" + QString(m_launchAtLogin ? "on" : "off")
            + (error ? " failed" : "");
    Q_EMIT applicationRowsChanged();
}

void MacSettingsPageModel::applyShowDockIcon(bool on)
{
    m_showDockIcon = on;
    defaults().setValue(MacSettings::kShowDockIconKey, on);
    Q_EMIT applicationRowsChanged();
    if (m_services.setActivationPolicyRegular)
        m_services.setActivationPolicyRegular(MacSettings::showDockIcon(defaults()));
}

// --- about page

QString MacSettingsPageModel::versionLine() const
{
    return MacSettingsPage::versionLine(BundleInfo::shortVersion(), BundleInfo::buildVersion());
}

QString MacSettingsPageModel::siteAddress() const
{
    return MacSettingsPage::siteAddress(L10n::currentLanguage());
}

QString MacSettingsPageModel::updateStatus() const
{
    if (!m_services.updater)
        return {};
    return MacUpdater::statusText(m_services.updater->isConfigured());
}

void MacSettingsPageModel::openWebsite()
{
    openWebPage(L10n::webURL(QStringLiteral("/")));
}

void MacSettingsPageModel::openWebPage(const QUrl &url)
{
    setOpenFailure({});
    const QPointer<MacSettingsPageModel> self(this);
    UrlOpener::shared().openWatched(url, [self, url] {
        if (self)
            self->setOpenFailure(L10n::format(QStringLiteral("没有打开浏览器：请为桌面设置默认浏览器，或自己打开 {0}"),
                                              {url.toString(QUrl::FullyEncoded)}));
    });
}

void MacSettingsPageModel::setOpenFailure(const QString &text)
{
    if (m_openFailure == text)
        return;
    m_openFailure = text;
    Q_EMIT openFailureChanged();
}

void MacSettingsPageModel::checkForUpdates()
{
    if (m_services.updater)
        m_services.updater->checkForUpdates();
}

// --- lifecycle

void MacSettingsPageModel::refreshOnAppear()
{
    m_launchAtLogin = MacSettings::launchAtLoginEnabled();
    m_showDockIcon = MacSettings::showDockIcon(defaults());
    touchLegacyDefaultsMigration();
    m_locationEnabled = defaults().boolValue(kLocationEnabledKey).value_or(false);
    m_calendarEnabled = defaults().boolValue(kCalendarEnabledKey).value_or(false);
    m_translationTarget = MacTranslationTargetLanguages::code(MacSettings::translationTargetLanguage(defaults()));
    loadMicrophones();
    refreshPermissionStates();
    Q_EMIT contextChanged();
    Q_EMIT translationTargetChanged();
    Q_EMIT applicationRowsChanged();
}

void MacSettingsPageModel::disappeared()
{
    cancelCapture();
}

void MacSettingsPageModel::sceneActiveChanged(bool active)
{
    if (active)
        refreshPermissionStates();
    else
        cancelCapture();
}

void MacSettingsPageModel::loadMicrophones()
{
    ++m_microphoneLoads;
    Async::spawn(reloadMicrophones(++m_microphoneGeneration), "settings microphones");
}

QCoro::Task<> MacSettingsPageModel::reloadMicrophones(int generation)
{
    const std::shared_ptr<bool> alive = m_alive;
    // The sound server answers on a worker: the GUI thread never waits for it.
    std::optional<QList<MacMicrophoneDevice>> devices;
    if (m_services.microphones)
        devices = co_await QtConcurrent::run(m_services.microphones);
    if (!*alive)
        co_return;
    --m_microphoneLoads;
    // A newer reload brings a newer list.
    if (generation != m_microphoneGeneration)
        co_return;
    if (devices) {
        m_microphones = std::move(*devices);
        const QString preferred = preferredMicrophoneID();
        const bool present = std::any_of(m_microphones.begin(), m_microphones.end(),
                                         [&](const MacMicrophoneDevice &device) { return device.id == preferred; });
        if (!present && defaults().contains(kPreferredMicrophoneKey))
            defaults().setValue(kPreferredMicrophoneKey, MacMicrophoneDevice::automaticID);
    } else if (m_microphones.isEmpty()) {
        // The sound server did not answer: the choice stays as stored (a busy or restarting server
        // is not an unplugged microphone) and the list shows what was last read, at least the
        // automatic entry.
        m_microphones = MacMicrophoneDevice::availableDevices(audio::DeviceSnapshot{});
    }
    Q_EMIT microphonesChanged();
    if (m_services.automaticMicrophone) {
        ++m_automaticLoads;
        Async::spawn(loadAutomaticStatus(), "settings automatic microphone");
    }
    presentMicrophonePicker();
}

QCoro::Task<> MacSettingsPageModel::loadAutomaticStatus()
{
    const std::shared_ptr<bool> alive = m_alive;
    MacAutomaticMicrophoneStatus status = co_await QtConcurrent::run(m_services.automaticMicrophone);
    // The page may have gone while the worker ran.
    if (!*alive)
        co_return;
    --m_automaticLoads;
    m_automaticStatus = std::move(status);
    Q_EMIT microphonesChanged();
}

void MacSettingsPageModel::refreshPermissionStates()
{
    // The reads ask the bus: the answer comes back through applyPermissionStates.
    if (m_services.permissions)
        m_services.permissions->refresh();
    else
        applyPermissionStates();
}

void MacSettingsPageModel::applyPermissionStates()
{
    readCachedPermissions();
    if (m_calendarPermission != MacCalendarPermission::authorized && m_calendarEnabled)
        setCalendarState(false);
    if (m_locationPermission != MacLocationPermission::authorized && m_locationEnabled)
        setLocationState(false);
    if (m_services.shortcuts)
        m_services.shortcuts->refreshRegistrations();
    Q_EMIT contextChanged();
}
