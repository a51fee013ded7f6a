/*
 * Supplies the settings page with its rows, texts and switch states and carries out its clicks,
 * joining the pure SettingsPage rules to a replaceable set of services. Everything starts with
 * attach, which rewires the signals, loads the cached members and tells the view to read again.
 * Some getters read the preferences each time, others return members that setters and refreshes
 * keep in step with the store. Slow questions run on workers as coroutines; each holds a copy of
 * m_alive and checks it before touching the page again. Permission answers come back through
 * applyPermissionStates, which also turns off switches whose permission is gone.
 */
#include "settings/SettingsPageModel.h"

#include "app/L10n.h"
#include "app/LinkOpener.h"
#include "app/LegacyDefaultsMigration.h"
#include "app/RootState.h"
#include "app/VelorLanguageModel.h"
#include "audio/MicrophoneLevelMeter.h"
#include "context/AskContextSources.h"
#include "context/SharedContextSnapshot.h"
#include "shortcuts/SharedInputState.h"
#include "speech/LocalVoice.h"
#include "speech/VeskLiveCaptionSession.h"
#include "audio/AudioRecorder.h"
#include "context/LocationGeocoder.h"
#include "core/Async.h"
#include "core/BundleInfo.h"
#include "core/Log.h"
#include "feedback/FeedbackFormModel.h"
#include "settings/ContextPermissionStatus.h"
#include "settings/SettingsKeys.h"
#include "settings/TranslationTargetLanguage.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "shortcuts/ShortcutManaging.h"
#include "speech/SpeakerFocus.h"
#include "speech/OnDeviceSpeech.h"
#include "updates/Updater.h"
#include "window/StatsStoring.h"

#include "platform/audio/AudioSystem.h"
#include "platform/calendar/CalendarStore.h"
#include "platform/desktop/LaunchAtLogin.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/desktop/PrivacySettingsOpener.h"
#include "platform/preferences/Preferences.h"
#include "platform/session/SessionEvents.h"

#include <QFuture>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

namespace {

// Where the page's links are, for the notice of one that did not open.
const QString kLinkPlace = QStringLiteral("settings");

using Item = SettingsSidebarItem;
using Section = SettingsPage::Section;

// These names go to the view in each menu entry and come back as the kind argument of
// shortcutMenuChosen, which compares the same literals. A new kind needs its name here and its
// branch there, or choosing it does nothing.
QString menuKindName(SettingsPage::ShortcutMenuEntry::Kind kind)
{
    using Kind = SettingsPage::ShortcutMenuEntry::Kind;
    // Without a default branch the compiler can warn when an enumerator is added. The empty string
    // below is reached only for a value outside the enumeration.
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

// Gathers the services of the running application. The three arguments may be null, since each use
// in the model checks them first. setActivationPolicyRegular is left unset here, as it comes from
// the root state; setRootState adds it.
SettingsPageServices SettingsPageServices::application(GlobalShortcutManager *shortcuts, StatsStoring *stats,
                                                             Updating *updater)
{
    SettingsPageServices services;
    services.defaults = &Preferences::standard();
    services.shortcuts = shortcuts;
    services.stats = stats;
    services.updater = updater;
    services.geocoder = &LocationGeocoder::shared();
    services.privacyPanes = &PrivacySettingsOpener::shared();
    services.permissions = &ContextPermissionStatus::shared();
    // Evolution Data Server never asks the user: its answer is the access it has now, which asks
    // the bus, so it is read on a worker.
    services.requestCalendarAccess = []() -> QCoro::Task<bool> {
        co_return co_await QtConcurrent::run([] { return CalendarStore::shared().hasAccess(); });
    };
    // An unreadable device list gives nullopt, not an empty list. reloadMicrophones relies on the
    // difference: a list that was read may reset a stored choice that is missing from it, while no
    // answer leaves the choice alone.
    services.microphones = []() -> std::optional<QList<MicrophoneDevice>> {
        const audio::DeviceSnapshot devices = audio::AudioSystem::shared().devices();
        if (!devices.listReadable)
            return std::nullopt;
        return MicrophoneDevice::availableDevices(devices);
    };
    services.automaticMicrophone = [] { return AudioRecorder::automaticMicrophoneStatus(); };
    // X11 needs no permission to read window pictures; where there is no X11 nothing can grant one.
    services.requestScreenCaptureAccess = [] {};
    services.speakerFocusAvailable = [] { return SpeakerFocus::isAvailable(); };
    services.onDeviceSpeech = true; // pocketsphinx is part of every build
    services.onDeviceSpeechFor = [](const QString &locale) { return OnDeviceSpeech::isAvailable(locale); };
    services.joinUserGroup = [] { FeedbackFormModel::joinUserGroup(); };
    // Both arguments are taken by value and moved into the worker's function, so the worker owns
    // its strings and does not depend on the caller's variables during the wait.
    services.prepareOfflineAssets = [](QString locale, QStringList terms) -> QCoro::Task<bool> {
        co_return co_await QtConcurrent::run([locale = std::move(locale), terms = std::move(terms)] {
            return VeskLiveCaptionSession::ensureAssetsInstalled(locale, terms);
        });
    };
    // Of the whole snapshot only the dictionary entries are kept; prepareOfflineDictation hands
    // them on as the terms for the offline assets.
    services.dictionaryWords = [] { return SharedContextSnapshot::current(false, AskContextSources{}).dictionaryEntries; };
    services.historyHintsKey = [] { return LocalVoice::historyHintsKey(); };
    services.inputState = &SharedInputState::shared();
    return services;
}

// This connection lasts as long as the model. It is not put into m_connections, so attach does not
// cut it when the services are replaced.
SettingsPageModel::SettingsPageModel(QObject *parent) : QObject(parent)
{
    connect(&LinkOpener::shared(), &LinkOpener::noticeChanged, this, &SettingsPageModel::openFailureChanged);
}

SettingsPageModel::SettingsPageModel(SettingsPageServices services, QObject *parent) : SettingsPageModel(parent)
{
    attach(std::move(services));
}

// Clearing the flag first tells suspended coroutines, which share it, that the page is gone. The
// shared link opener and the shortcut manager outlive the page, so its notice and its running
// capture are ended here too.
SettingsPageModel::~SettingsPageModel()
{
    *m_alive = false;
    LinkOpener::shared().dismiss(kLinkPlace);
    cancelCapture();
}

// Setting the same root again is a no-op, so the services are not rebuilt and no signals go out. A
// null root, or an object of another type, still leads to attach, with no shortcut manager, stats
// or updater; the rows that depend on them then fall back to their defaults.
void SettingsPageModel::setRootState(QObject *rootState)
{
    if (m_rootState == rootState)
        return;
    m_rootState = rootState;
    auto *root = qobject_cast<RootState *>(rootState);
    GlobalShortcutManager *manager = nullptr;
    if (root && root->dashboardServices().shortcuts)
        manager = root->dashboardServices().shortcuts->captureManager();
    SettingsPageServices services = SettingsPageServices::application(
        manager, root ? qobject_cast<StatsStoring *>(root->statsStore()) : nullptr,
        root ? qobject_cast<Updating *>(root->updater()) : nullptr);
    if (root)
        services.setActivationPolicyRegular = root->activationPolicySetter();
    attach(std::move(services));
}

// May run more than once: at construction with services, and again for each new root state. The
// old connections are cut before the services are replaced, so a former manager or store can no
// longer move this page.
void SettingsPageModel::attach(SettingsPageServices services)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_services = std::move(services);
    if (GlobalShortcutManager *manager = m_services.shortcuts) {
        // A changed binding, a capture starting or ending and a changed notice all lead to the
        // same signal, because shortcutRows builds the rows anew from the manager each time.
        for (auto signal : {&GlobalShortcutManager::shortcutsChanged, &GlobalShortcutManager::capturingChanged,
                            &GlobalShortcutManager::captureNoticeChanged})
            m_connections << connect(manager, signal, this, &SettingsPageModel::shortcutsChanged);
    }
    if (StatsStoring *stats = m_services.stats) {
        // The entitlements are read through the stats object, and they decide which sidebar
        // entries open outside, which sections show and which shortcut actions are offered. So a
        // quota change makes the view read all three again.
        m_connections << connect(stats, &StatsStoring::quotaChanged, this, [this] {
            Q_EMIT sidebarChanged();
            Q_EMIT sectionsChanged();
            Q_EMIT shortcutsChanged();
        });
    }
    if (Updating *updater = m_services.updater)
        m_connections << connect(updater, &Updating::updateAvailabilityChanged, this, &SettingsPageModel::updaterChanged);
    if (m_services.defaults) {
        // This is the one place where stored values become signals, whoever wrote them. Setters
        // such as chooseMicrophone and storeBool therefore only write and leave the announcement
        // to this handler.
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
    if (ContextPermissionStatus *permissions = m_services.permissions)
        m_connections << connect(permissions, &ContextPermissionStatus::updated, this,
                                 &SettingsPageModel::applyPermissionStates);
    // The user may have changed a permission in a system panel while another application was in
    // front, so the states are asked for again on return.
    m_connections << connect(&SessionEvents::shared(), &SessionEvents::applicationDidBecomeActive, this,
                             &SettingsPageModel::refreshPermissionStates);
    m_connections << connect(&VelorLanguageModel::shared(), &VelorLanguageModel::languageChanged, this,
                             &SettingsPageModel::languageChanged);
    // Registered once, however often attach runs: the observer is not part of m_connections, and a
    // second registration would make each notification arrive twice.
    if (m_translationObserver == 0) {
        m_translationObserver = NotificationCenter::defaultCenter().addObserver(
            SettingsKeys::kTranslationTargetLanguageDidChange, this, [this](const Notification &) { followStoredTranslationTarget(); });
    }
    // The members are loaded before the signals below go out, so a view that reads on a signal
    // gets the values of the new services and not the old ones.
    loadStates();
    Q_EMIT servicesChanged();
    Q_EMIT sidebarChanged();
    Q_EMIT sectionsChanged();
    Q_EMIT shortcutsChanged();
    Q_EMIT contextChanged();
    // The main window hands the page its services only once the page is made, after it appeared:
    // what it read then (the microphone's name above all) is read again through them.
    if (m_appeared)
        refreshOnAppear();
}

// Falls back to the standard store, so the getters work on a model that has no services yet.
Preferences &SettingsPageModel::defaults() const
{
    return m_services.defaults ? *m_services.defaults : Preferences::standard();
}

// Fills the members that mirror stored or system state. It reads only the cached permissions and
// switches nothing off; that is left to applyPermissionStates, once an answer is in.
void SettingsPageModel::loadStates()
{
    m_launchAtLogin = SettingsKeys::launchAtLoginEnabled();
    m_showDockIcon = SettingsKeys::showDockIcon(defaults());
    touchLegacyDefaultsMigration();
    m_locationEnabled = defaults().boolValue(kLocationEnabledKey).value_or(false);
    m_calendarEnabled = defaults().boolValue(kCalendarEnabledKey).value_or(false);
    m_appContextEnabled = SettingsKeys::appContextEnabled();
    m_translationTarget = TranslationTargetLanguages::code(SettingsKeys::translationTargetLanguage(defaults()));
    if (m_services.microphones)
        m_microphones = m_services.microphones().value_or(MicrophoneDevice::availableDevices(audio::DeviceSnapshot{}));
    readCachedPermissions();
}

// Copies the last known answers and asks for nothing itself; refreshPermissionStates starts a new
// question. Location needs the geocoder as well as the status object, so without a geocoder it
// reads as denied with an unknown cause, even if the status object knows better.
void SettingsPageModel::readCachedPermissions()
{
    // Until the first answer (and without a location service) both count as missing.
    const ContextPermissionStatus *permissions = m_services.permissions;
    m_locationPermission = permissions && m_services.geocoder ? permissions->location().value_or(LocationPermission::denied)
                                                              : LocationPermission::denied;
    m_calendarPermission = permissions ? permissions->calendar().value_or(CalendarPermission::denied)
                                       : CalendarPermission::denied;
    m_locationCause = permissions && m_services.geocoder ? permissions->locationCause() : LocationService::DenialCause::unknown;
    m_calendarCause = permissions ? permissions->calendarCause() : CalendarStore::DenialCause::unknown;
}

// --- stored settings

bool SettingsPageModel::voiceCaptions() const
{
    // A stored "on" reads as off while the speech locale of the interface has no recogniser. The
    // stored value is not changed, so captions come back by themselves when the language returns
    // to one that has it.
    return defaults().boolValue(kVoiceCaptionsKey).value_or(false) && captionsAvailable();
}

bool SettingsPageModel::captionsAvailable() const
{
    return m_services.onDeviceSpeechFor && m_services.onDeviceSpeechFor(LocalVoice::interfaceSpeechLocale());
}

// True in two cases while captions are unavailable: the user has just tried to switch them on
// (m_captionsRefused), or they are stored as on from before. With neither, the row stays quiet, as
// nobody has asked for captions.
bool SettingsPageModel::captionsUnavailable() const
{
    if (captionsAvailable())
        return false;
    return m_captionsRefused || defaults().boolValue(kVoiceCaptionsKey).value_or(false);
}

QString SettingsPageModel::offlineLocale() const
{
    return defaults().stringValue(kOfflineLocaleKey).value_or(QString());
}

bool SettingsPageModel::interactionSounds() const
{
    return SettingsKeys::interactionSoundsEnabled(defaults());
}

QString SettingsPageModel::appearance() const
{
    return defaults().stringValue(SettingsKeys::kAppearanceKey).value_or(QStringLiteral("system"));
}

bool SettingsPageModel::muteWhileDictating() const
{
    return SettingsKeys::muteWhileDictating(defaults());
}

bool SettingsPageModel::dictationCjkLatinSpace() const
{
    return SettingsKeys::dictationFormatting(defaults()).cjkLatinSpace;
}

bool SettingsPageModel::dictationJoiner() const
{
    return SettingsKeys::dictationFormatting(defaults()).joiner;
}

bool SettingsPageModel::dictationNoPunctuation() const
{
    return SettingsKeys::dictationFormatting(defaults()).noPunctuation;
}

// A missing key means automatic detection, so callers get a usable id and need not treat "never
// chosen" apart.
QString SettingsPageModel::preferredMicrophoneID() const
{
    return defaults().stringValue(kPreferredMicrophoneKey).value_or(MicrophoneDevice::automaticID);
}

// --- sidebar

std::optional<Entitlements> SettingsPageModel::entitlements() const
{
    // Without a stats object the entitlements are unknown, not empty. The feature checks receive
    // the nullopt and decide themselves what an unknown right means.
    return m_services.stats ? m_services.stats->entitlements() : std::nullopt;
}

// Unknown names and the current selection are ignored, so clicking the selected entry again
// neither dismisses a link notice nor ends a running capture. On a real change the notice goes, as
// it belonged to the destination being left.
void SettingsPageModel::selectByName(const QString &name)
{
    const auto item = SettingsPage::sidebarItemFromRawValue(name);
    if (!item || *item == m_selection)
        return;
    m_selection = *item;
    qCInfo(lcSettings).noquote() << "SETTINGS-PAGE select=" + name;
    LinkOpener::shared().dismiss(kLinkPlace);
    // A capture never outlives the destination it was started on.
    cancelCapture();
    Q_EMIT selectionChanged();
    Q_EMIT sidebarChanged();
}

bool SettingsPageModel::opensExternally(Item item) const
{
    return SettingsPage::opensExternally(item, entitlements());
}

// The rule decides what the click means and this method only carries it out. Only the select case
// changes m_selection: a link or the user group opens outside, and the page stays where it was.
void SettingsPageModel::activate(Item item, bool opensExternally)
{
    const auto activation = SettingsPage::activation(item, opensExternally, L10n::currentLanguage());
    switch (activation.kind) {
    case SettingsPage::Activation::Kind::openURL:
        qCInfo(lcSettings).noquote() << "SETTINGS-PAGE open=" + SettingsPage::rawValue(item);
        openWebPage(activation.url);
        return;
    case SettingsPage::Activation::Kind::joinUserGroup:
        if (m_services.joinUserGroup)
            m_services.joinUserGroup();
        return;
    case SettingsPage::Activation::Kind::select:
        selectByName(SettingsPage::rawValue(item));
        return;
    }
}

void SettingsPageModel::activate(const QString &item)
{
    if (const auto found = SettingsPage::sidebarItemFromRawValue(item))
        activate(*found, opensExternally(*found));
}

QVariantList SettingsPageModel::sidebarEntries() const
{
    QVariantList entries;
    // The external mark follows externalURL and not opensExternally. Feedback with its form
    // switched off does open outside the page, and so is never highlighted, but it has no address
    // of its own and gets no mark; the release notes get one.
    for (Item item : SettingsPage::allSidebarItems()) {
        const bool external = opensExternally(item);
        entries << QVariantMap{
            {QStringLiteral("key"), SettingsPage::rawValue(item)},
            {QStringLiteral("title"), L10n::format(SettingsPage::titleKey(item))},
            {QStringLiteral("symbol"), SettingsPage::symbol(item)},
            {QStringLiteral("highlighted"), SettingsPage::isHighlighted(item, m_selection, external)},
            {QStringLiteral("externalMark"), SettingsPage::externalURL(item, L10n::currentLanguage()).has_value()},
            {QStringLiteral("dividerAfter"), item == Item::about},
        };
    }
    return entries;
}

QString SettingsPageModel::pageTitle() const
{
    return L10n::format(SettingsPage::titleKey(m_selection));
}

QString SettingsPageModel::pageSubtitle() const
{
    const auto key = SettingsPage::subtitleKey(m_selection);
    return key ? L10n::format(*key) : QString();
}

// Only a definite "on" counts, so a feature state other than on or off does not show the form.
bool SettingsPageModel::feedbackFormOn() const
{
    return Entitlements::featureState(ServerFeature::feedbackForm, entitlements()) == ServerFeatureState::on;
}

// --- sections

QList<Section> SettingsPageModel::sections() const
{
    // The speaker-focus check is passed as a function and not as its result, so the rule can leave
    // the question unasked when the other recognition row already decides that the section shows.
    return SettingsPage::visibleSections(
        {entitlements(), m_services.onDeviceSpeech, offlineLocale(), m_services.speakerFocusAvailable});
}

QVariantList SettingsPageModel::sectionsForView() const
{
    QVariantList list;
    for (Section section : sections()) {
        list << QVariantMap{{QStringLiteral("key"), SettingsPage::sectionKey(section)},
                            {QStringLiteral("title"), L10n::format(SettingsPage::sectionTitleKey(section))},
                            {QStringLiteral("symbol"), SettingsPage::sectionSymbol(section)}};
    }
    return list;
}

SettingsPage::RecognitionRows SettingsPageModel::recognitionRows() const
{
    return SettingsPage::recognitionRows(entitlements(), m_services.speakerFocusAvailable);
}

bool SettingsPageModel::appContextShown() const
{
    return Entitlements::featureState(ServerFeature::imageUnderstanding, entitlements()) == ServerFeatureState::on;
}

// --- shortcut rows

QList<SettingsPageModel::ShortcutRow> SettingsPageModel::shortcutRows() const
{
    QList<ShortcutRow> rows;
    const ShortcutMap shortcuts = m_services.shortcuts ? m_services.shortcuts->shortcuts() : ShortcutMap{};
    for (ShortcutAction action : SettingsPage::offeredActions(entitlements())) {
        ShortcutRow row{action, SettingsPage::bindings(shortcuts, action)};
        row.atDefault = SettingsPage::isAtDefault(row.bindings, action);
        if (GlobalShortcutManager *manager = m_services.shortcuts) {
            row.capturing = manager->isCapturing(action, std::nullopt);
            // A capture can be for a new binding (nullopt, asked above) or for an existing one by
            // its index. The row counts as capturing in both cases, and the loop stops at the
            // first hit. With two bindings and the second being recorded, nullopt and 0 say no and
            // 1 says yes.
            for (int index = 0; index < row.bindings.size() && !row.capturing; ++index)
                row.capturing = manager->isCapturing(action, index);
            // The manager holds one notice for all actions, so it is shown only on the row of the
            // action it names.
            if (const auto &notice = manager->captureNotice(); notice && notice->action == action)
                row.notice = notice->text;
        }
        row.detail = SettingsPage::shortcutDetail(action, row.bindings);
        // Reset is offered when the bindings differ from the default. With the default binding
        // alone, atDefault is true and canReset false, so that single binding gets no delete entry
        // either.
        row.menu = SettingsPage::shortcutMenu(row.bindings, !row.atDefault);
        rows << row;
    }
    return rows;
}

QVariantList SettingsPageModel::shortcutRowsForView() const
{
    QVariantList list;
    for (const ShortcutRow &row : shortcutRows()) {
        QVariantList keycaps;
        for (const KeyboardShortcut &binding : row.bindings)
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

// True while any action is being recorded, whichever row it belongs to; the rows carry their own
// flag.
bool SettingsPageModel::capturing() const
{
    return m_services.shortcuts && m_services.shortcuts->capturingAction().has_value();
}

// Turns a name from the view into an action. A known action that is not configurable is refused
// like an unknown name, so the view cannot start a capture for it.
std::optional<ShortcutAction> SettingsPageModel::actionNamed(const QString &name) const
{
    const auto action = ShortcutAction::fromRawValue(name);
    if (!action || !action->isConfigurable())
        return std::nullopt;
    return action;
}

// The field works as a toggle: a tap during a capture of this row cancels it, otherwise one
// begins. Going through shortcutRows also means that an action the server has switched off has no
// row, and a tap for it does nothing.
void SettingsPageModel::shortcutFieldTapped(const QString &name)
{
    GlobalShortcutManager *manager = m_services.shortcuts;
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

// The kind is one of the names from menuKindName; other names are ignored. "add" and "set" differ
// only in the label the user sees, since both record a new binding, while "change" replaces the
// first one.
void SettingsPageModel::shortcutMenuChosen(const QString &name, const QString &kind, int bindingIndex)
{
    GlobalShortcutManager *manager = m_services.shortcuts;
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
        // The list is read again from the manager, because the index comes from a menu that may
        // have been built before the bindings changed. With two bindings left, 0 and 1 are valid,
        // and 2 or the -1 of the other kinds removes nothing.
        const QList<KeyboardShortcut> list = SettingsPage::bindings(manager->shortcuts(), *action);
        if (bindingIndex >= 0 && bindingIndex < list.size())
            manager->removeShortcut(list[bindingIndex], *action);
    }
}

void SettingsPageModel::cancelCapture()
{
    if (m_services.shortcuts)
        m_services.shortcuts->cancelCapture();
}

// --- ask-context rows

void SettingsPageModel::storeSwitch(const QString &key, bool on)
{
    touchLegacyDefaultsMigration();
    defaults().setValue(key, on);
    defaults().flush();
}

// Keeps the member, the store and the view in step. It checks no permission and starts no refresh,
// so applyPermissionStates can call it without a loop; the check belongs to setLocationEnabled.
void SettingsPageModel::setLocationState(bool on)
{
    m_locationEnabled = on;
    storeSwitch(kLocationEnabledKey, on);
    Q_EMIT contextChanged();
}

void SettingsPageModel::setCalendarState(bool on)
{
    m_calendarEnabled = on;
    storeSwitch(kCalendarEnabledKey, on);
    Q_EMIT contextChanged();
}

// Called after a permission turned out to be missing. For the calendar each known cause holds the
// panel back; for location only a service that is not installed does, so a denial with another
// cause still opens the panel.
void SettingsPageModel::openPrivacyPane(bool location)
{
    // No panel grants a service that is not installed or cannot be reached: the row's note says
    // what to do instead.
    const bool serviceMissing = location ? m_locationCause == LocationService::DenialCause::notInstalled
                                         : m_calendarCause != CalendarStore::DenialCause::unknown;
    if (m_services.privacyPanes && !serviceMissing)
        m_services.privacyPanes->open(location ? PrivacySettingsOpener::Pane::location : PrivacySettingsOpener::Pane::calendars);
}

// Switching on has three outcomes. An undecided permission is asked for and the answer ends in
// finishLocationRequest; a granted one switches on at once and renews a stale place; otherwise the
// switch is stored as off and the privacy panel opens.
void SettingsPageModel::setLocationEnabled(bool on)
{
    if (!on || !m_services.geocoder) {
        setLocationState(false);
        refreshPermissionStates();
        return;
    }
    LocationGeocoder &geocoder = *m_services.geocoder;
    readCachedPermissions();
    if (m_locationPermission == LocationPermission::notDetermined) {
        // The switch stays off until the answer; a newer request replaces a pending one.
        const QPointer<SettingsPageModel> self(this);
        // The geocoder keeps this callback and may call it after the page is gone, so it holds a
        // QPointer, which becomes null on destruction, and not a bare this.
        geocoder.setPermissionCompletion([self](bool granted) {
            if (self)
                self->finishLocationRequest(granted);
        });
        geocoder.service().requestWhenInUseAuthorisation();
        return;
    }
    if (m_locationPermission == LocationPermission::authorized) {
        setLocationState(true);
        refreshPermissionStates();
        geocoder.refreshIfStale();
        return;
    }
    setLocationState(false);
    refreshPermissionStates();
    openPrivacyPane(true);
}

// The second half of setLocationEnabled, run when the user has answered. The answer itself becomes
// the switch: a refusal stores off and leads to the panel, just as an earlier denial does.
void SettingsPageModel::finishLocationRequest(bool granted)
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

// Switching off is done at once. Switching on may have to wait for an answer, so it goes to a
// coroutine, and the switch is stored only when that has finished.
void SettingsPageModel::setCalendarEnabled(bool on)
{
    if (!on) {
        setCalendarState(false);
        refreshPermissionStates();
        return;
    }
    Async::spawn(enableCalendarContext(), "settings calendar access");
}

// The status is taken once, before the wait. Authorised counts as granted without a request,
// undecided asks, and the rest, writeOnly included, stays not granted: the switch is stored as off
// and the privacy panel may open.
QCoro::Task<> SettingsPageModel::enableCalendarContext()
{
    const std::shared_ptr<bool> alive = m_alive;
    readCachedPermissions();
    const CalendarPermission status = m_calendarPermission;
    bool granted = status == CalendarPermission::authorized;
    if (status == CalendarPermission::notDetermined && m_services.requestCalendarAccess) {
        // The function is copied because attach can replace m_services during the wait, which
        // would destroy the function object while its task still runs.
        const auto request = m_services.requestCalendarAccess;
        try {
            granted = co_await request();
        } catch (const std::exception &) {
            // A failed request can also arrive after the page has gone, so the flag is checked on
            // this path as well, before the members are touched. A failure stores off but opens no
            // panel, since nobody refused.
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

// The switch is stored whether or not access is there; the request merely follows it. It runs on a
// worker, and its outcome is not waited for.
void SettingsPageModel::setAppContextEnabled(bool on)
{
    m_appContextEnabled = on;
    storeSwitch(SettingsKeys::kAppContextEnabledKey, on);
    Q_EMIT contextChanged();
    if (on && m_services.requestScreenCaptureAccess)
        (void)QtConcurrent::run(m_services.requestScreenCaptureAccess);
}

// The causes are read only while a permission is missing (unknown otherwise).
QString SettingsPageModel::locationBadge() const
{
    // The service's cause comes before the permission. With a denied permission and a service that
    // is not installed, the badge names the missing service, because granting the permission would
    // not help.
    std::optional<QString> key = SettingsPage::serviceBadgeKey(m_locationCause);
    if (!key)
        key = SettingsPage::badgeKey(m_locationPermission);
    return key ? L10n::format(*key) : QString();
}

QString SettingsPageModel::calendarBadge() const
{
    std::optional<QString> key = SettingsPage::serviceBadgeKey(m_calendarCause);
    if (!key)
        key = SettingsPage::badgeKey(m_calendarPermission);
    return key ? L10n::format(*key) : QString();
}

// A calendar service with a known cause of failure is shown as a warning whatever the permission
// says, to match calendarBadge, where that cause also comes first.
bool SettingsPageModel::calendarBadgeWarning() const
{
    return SettingsPage::badgeIsWarning(m_calendarPermission) || m_calendarCause != CalendarStore::DenialCause::unknown;
}

QString SettingsPageModel::locationNote() const
{
    const auto key = SettingsPage::noteKey(m_locationCause);
    return key ? L10n::format(*key) : QString();
}

QString SettingsPageModel::calendarNote() const
{
    const auto key = SettingsPage::noteKey(m_calendarCause);
    return key ? L10n::format(*key) : QString();
}

bool SettingsPageModel::locationSwitchUsable() const
{
    // A switch that is on stays usable so that it can be turned off. With a denied permission,
    // switching on could do no more than open the privacy panel, so the switch is usable only
    // where that panel can open.
    if (m_locationEnabled || m_locationPermission != LocationPermission::denied)
        return true;
    if (m_locationCause == LocationService::DenialCause::notInstalled)
        return false;
    return m_services.privacyPanes && m_services.privacyPanes->canOpen(PrivacySettingsOpener::Pane::location);
}

bool SettingsPageModel::calendarSwitchUsable() const
{
    // writeOnly is not in this list: adding events does not allow reading them, so it is treated
    // like a denial. With no known cause and a panel that can open, the switch stays usable and
    // leads there.
    if (m_calendarEnabled || m_calendarPermission == CalendarPermission::authorized
        || m_calendarPermission == CalendarPermission::notDetermined)
        return true;
    if (m_calendarCause != CalendarStore::DenialCause::unknown)
        return false;
    return m_services.privacyPanes && m_services.privacyPanes->canOpen(PrivacySettingsOpener::Pane::calendars);
}

QString SettingsPageModel::calendarDetail() const
{
    return L10n::format(SettingsPage::calendarDetailKey());
}

// --- language, captions and text rows

QVariantList SettingsPageModel::interfaceLanguageOptionsForView() const
{
    QVariantList list;
    for (const auto &option : SettingsPage::interfaceLanguageOptions(L10n::availableLanguages()))
        list << QVariantMap{{QStringLiteral("code"), option.code}, {QStringLiteral("name"), option.name}};
    return list;
}

// Nothing is announced here. The shared language model reports the change, and attach has
// connected that signal to this page's languageChanged, so a change made elsewhere arrives the
// same way.
void SettingsPageModel::chooseInterfaceLanguage(const QString &code)
{
    VelorLanguageModel::shared().setChoice(AppLanguages::fromCode(code));
}

bool SettingsPageModel::translationShown() const
{
    // Asks for "not off", where appContextShown asks for "on". A state that is neither would show
    // the translation rows and hide the app-context row.
    return Entitlements::featureState(ServerFeature::translation, entitlements()) != ServerFeatureState::off;
}

QVariantList SettingsPageModel::translationTargetOptions() const
{
    QVariantList list;
    for (TranslationTargetLanguage language : TranslationTargetLanguages::allCases())
        list << QVariantMap{{QStringLiteral("code"), TranslationTargetLanguages::code(language)},
                            {QStringLiteral("name"), TranslationTargetLanguages::localizedName(language)}};
    return list;
}

void SettingsPageModel::setTranslationTarget(const QString &code)
{
    const auto language = TranslationTargetLanguages::fromCode(code);
    if (!language || code == m_translationTarget)
        return;
    // The member is set before the value is stored. A notification raised by the storing then
    // finds both equal in followStoredTranslationTarget and stops there, so the view hears of the
    // change once.
    m_translationTarget = code;
    Q_EMIT translationTargetChanged();
    SettingsKeys::setTranslationTargetLanguage(*language, defaults());
}

void SettingsPageModel::followStoredTranslationTarget()
{
    // Another part stored a target: show it. The stored value already is this one, so nothing is
    // written or announced again.
    const QString stored = TranslationTargetLanguages::code(SettingsKeys::translationTargetLanguage(defaults()));
    if (stored == m_translationTarget)
        return;
    m_translationTarget = stored;
    Q_EMIT translationTargetChanged();
}

// Writes without a flush and without a signal of its own; the valueChanged handler from attach
// tells the view.
void SettingsPageModel::storeBool(const QString &key, bool on)
{
    defaults().setValue(key, on);
}

void SettingsPageModel::setVoiceCaptions(bool on)
{
    // A switch that would caption nothing stays off and the row says why.
    m_captionsRefused = on && !captionsAvailable();
    if (!m_captionsRefused)
        storeBool(kVoiceCaptionsKey, on);
    Q_EMIT captionsStateChanged();
}

// Off takes effect at once by storing an empty locale. On stores nothing yet: it starts the
// preparation, and the locale is written when the assets are ready. While one preparation runs, a
// further "on" starts no second one and only makes the view read the state again.
void SettingsPageModel::setOfflineDictation(bool on)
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

QCoro::Task<> SettingsPageModel::prepareOfflineDictation()
{
    // What the result needs is copied: the page may be gone when it arrives, and the result is
    // stored all the same.
    const std::shared_ptr<bool> alive = m_alive;
    Preferences *store = &defaults();
    const QPointer<StatsStoring> stats = m_services.stats;
    const QString locale = LocalVoice::interfaceSpeechLocale();
    const QStringList words = m_services.dictionaryWords ? m_services.dictionaryWords() : QStringList{};
    const auto prepare = m_services.prepareOfflineAssets;
    const bool ready = co_await prepare(locale, words);
    // The flag is cleared before the early returns below. If a dropped result skipped this,
    // m_preparingOffline would stay true and setOfflineDictation would turn down each later try.
    if (*alive) {
        m_preparingOffline = false;
        Q_EMIT offlineStateChanged();
    }
    // The language changed meanwhile: what was prepared is not what dictation would use.
    if (LocalVoice::interfaceSpeechLocale() != locale) {
        qCInfo(lcSettings).noquote() << "SETTINGS offline-dictation dropped=languageChanged";
        co_return;
    }
    // The right is read after the wait, as the server may have switched the feature off meanwhile.
    // The stats object is held through a QPointer because it can be deleted during the wait; then
    // the rights are unknown.
    const std::optional<Entitlements> rights = stats ? stats->entitlements() : std::nullopt;
    if (Entitlements::featureState(ServerFeature::offlineDictation, rights) != ServerFeatureState::on)
        co_return;
    qCInfo(lcSettings).noquote() << "SETTINGS offline-dictation ready=" + QString(ready ? "true" : "false");
    // Success is stored even when the page has closed. A failure is only a message on the row, so
    // it matters only to a page that is still there.
    if (ready) {
        store->setValue(kOfflineLocaleKey, locale);
    } else if (*alive) {
        m_offlineUnavailable = true;
        Q_EMIT offlineStateChanged();
    }
}

// The preference key is supplied by a service and can be absent; then the hints read as off and
// setHistoryHints stores nothing.
bool SettingsPageModel::historyHints() const
{
    const auto key = m_services.historyHintsKey ? m_services.historyHintsKey() : std::nullopt;
    return key && defaults().boolValue(*key).value_or(false);
}

void SettingsPageModel::setHistoryHints(bool on)
{
    if (const auto key = m_services.historyHintsKey ? m_services.historyHintsKey() : std::nullopt)
        defaults().setValue(*key, on);
    if (!on && m_services.inputState) {
        // A dictation remembered before no longer serves as context.
        const std::lock_guard lock(m_services.inputState->sharedInputStateLock);
        ++m_services.inputState->inputGeneration;
    }
    // Raised on each call, even when the value stays the same, so that bindings which depend on
    // the revision evaluate historyHints again.
    ++m_voicePreferenceRevision;
    Q_EMIT voicePreferenceRevisionChanged();
}

void SettingsPageModel::setDictationCjkLatinSpace(bool on)
{
    storeBool(SettingsKeys::kDictationCjkLatinSpaceKey, on);
}

void SettingsPageModel::setDictationJoiner(bool on)
{
    // The rule for the disabled row is enforced here too and not only in the view: while spaces
    // stand in for punctuation, the stored joiner choice is left as it is and applies again
    // afterwards.
    if (!joinerDisabled())
        storeBool(SettingsKeys::kDictationJoinerKey, on);
}

void SettingsPageModel::setDictationNoPunctuation(bool on)
{
    storeBool(SettingsKeys::kDictationNoPunctuationKey, on);
}

// --- audio and application rows

void SettingsPageModel::setInteractionSounds(bool on)
{
    storeBool(SettingsKeys::kInteractionSoundsKey, on);
}

void SettingsPageModel::setMuteWhileDictating(bool on)
{
    storeBool(SettingsKeys::kMuteWhileDictatingKey, on);
}

// An id that is not in the list gives the automatic entry for display and leaves the stored choice
// untouched.
MicrophoneDevice SettingsPageModel::currentMicrophone() const
{
    return SettingsPage::currentMicrophone(m_microphones, preferredMicrophoneID());
}

QString SettingsPageModel::microphoneText() const
{
    return SettingsPage::microphoneNameLine(currentMicrophone(), m_automaticStatus);
}

// Only the automatic row gets a detail line, since it has to explain which device it resolves to.
// The list and that status are loaded by separate jobs, so the line can still change after the
// rows are shown.
QVariantList SettingsPageModel::microphoneRows() const
{
    const QString selection = preferredMicrophoneID();
    QVariantList list;
    for (const MicrophoneDevice &device : m_microphones) {
        const bool automatic = device.id == MicrophoneDevice::automaticID;
        list << QVariantMap{{QStringLiteral("id"), device.id},
                            {QStringLiteral("name"), SettingsPage::microphoneNameLine(device, m_automaticStatus)},
                            {QStringLiteral("detail"), automatic ? SettingsPage::automaticMicrophoneDetail(m_automaticStatus) : QString()},
                            {QStringLiteral("selected"), device.id == selection}};
    }
    return list;
}

// The flag records the wish to open, and presentMicrophonePicker, called at the end of the reload,
// fulfils it. If the picker is already showing, this only reloads the list.
void SettingsPageModel::openMicrophonePicker()
{
    // The picker shows once this reload is in.
    if (!m_showingMicrophonePicker)
        m_presentingMicrophonePicker = true;
    loadMicrophones();
}

void SettingsPageModel::presentMicrophonePicker()
{
    // The exchange uses up the wish, so one click opens the picker once; reloads for other reasons
    // find the flag false and open nothing.
    if (!std::exchange(m_presentingMicrophonePicker, false) || m_showingMicrophonePicker)
        return;
    // Created before the signal, so that a view which reads microphoneMeter in response already
    // finds it. It is not started here; restartMeter does that.
    m_meter = std::make_unique<MicrophoneLevelMeter>();
    m_showingMicrophonePicker = true;
    Q_EMIT microphonePickerChanged();
}

void SettingsPageModel::closeMicrophonePicker()
{
    // Clearing the wish first means that a reload still on its way cannot open the picker after
    // the user has closed it.
    m_presentingMicrophonePicker = false;
    if (m_showingMicrophonePicker) {
        m_showingMicrophonePicker = false;
        Q_EMIT microphonePickerChanged();
        // After the sheet let go of it.
        m_meter.reset();
    }
    loadMicrophones();
}

// Only stores the id. The valueChanged handler then restarts the meter on the new device and
// announces the rows, the same path a choice from elsewhere takes.
void SettingsPageModel::chooseMicrophone(const QString &id)
{
    if (id == preferredMicrophoneID())
        return;
    defaults().setValue(kPreferredMicrophoneKey, id);
}

QObject *SettingsPageModel::microphoneMeter() const
{
    return m_meter.get();
}

// Does nothing while no picker is open, as the meter exists only with it; the preference handler
// can therefore call this for each change of microphone.
void SettingsPageModel::restartMeter()
{
    if (m_meter)
        m_meter->start(preferredMicrophoneID());
}

void SettingsPageModel::stopMeter()
{
    if (m_meter)
        m_meter->stop();
}

// Passes the stored name through the mode and back, so a missing or unknown name selects the
// system mode and the picker always has a valid entry.
QString SettingsPageModel::appearanceSelection() const
{
    return SettingsKeys::appearanceModeName(SettingsKeys::appearanceModeFromName(appearance()).value_or(SettingsKeys::AppearanceMode::system));
}

// Unknown names are ignored. The mode is stored before it is applied, because applyAppearance is
// handed the store and not the mode.
void SettingsPageModel::chooseAppearance(const QString &mode)
{
    const auto chosen = SettingsKeys::appearanceModeFromName(mode);
    if (!chosen)
        return;
    defaults().setValue(SettingsKeys::kAppearanceKey, SettingsKeys::appearanceModeName(*chosen));
    SettingsKeys::applyAppearance(defaults());
    Q_EMIT storedSettingsChanged();
}

QString SettingsPageModel::launchAtLoginDetail() const
{
    return m_launchAtLoginError ? *m_launchAtLoginError : L10n::format(QStringLiteral("开机自动启动"));
}

// The switch shows what the system reports after the attempt and not what was asked for: if
// switching on fails and login start is still off, it goes back to off and the error message
// becomes the row's detail. A later success clears the message, as the error starts out empty on
// each call.
void SettingsPageModel::applyLaunchAtLogin(bool on)
{
    std::optional<QString> error;
    try {
        SettingsKeys::setLaunchAtLogin(on);
    } catch (const LaunchAtLogin::Error &failure) {
        error = failure.message();
    }
    m_launchAtLogin = SettingsKeys::launchAtLoginEnabled();
    m_launchAtLoginError = error;
    qCInfo(lcSettings).noquote() << "SETTINGS launch-at-login=" + QString(m_launchAtLogin ? "on" : "off")
            + (error ? " failed" : "");
    Q_EMIT applicationRowsChanged();
}

// The setter comes from the root state, so without one the choice is stored and the window policy
// is left alone.
void SettingsPageModel::applyShowDockIcon(bool on)
{
    m_showDockIcon = on;
    defaults().setValue(SettingsKeys::kShowDockIconKey, on);
    Q_EMIT applicationRowsChanged();
    if (m_services.setActivationPolicyRegular)
        m_services.setActivationPolicyRegular(SettingsKeys::showDockIcon(defaults()));
}

// --- about page

QString SettingsPageModel::versionLine() const
{
    return SettingsPage::versionLine(BundleInfo::shortVersion(), BundleInfo::buildVersion());
}

QString SettingsPageModel::siteAddress() const
{
    return SettingsPage::siteAddress(L10n::currentLanguage());
}

// Empty without an updater. Otherwise the text depends on whether the updater is configured, not
// on whether an update is waiting.
QString SettingsPageModel::updateStatus() const
{
    if (!m_services.updater)
        return {};
    return Updater::statusText(m_services.updater->isConfigured());
}

void SettingsPageModel::openWebsite()
{
    openWebPage(L10n::webURL(QStringLiteral("/")));
}

void SettingsPageModel::openWebPage(const QUrl &url)
{
    LinkOpener::shared().open(url, kLinkPlace);
}

// The link opener is shared and holds one notice, marked with the place it came from. A link that
// failed elsewhere is not reported on this page.
QString SettingsPageModel::openFailure() const
{
    const LinkOpener &links = LinkOpener::shared();
    return links.place() == kLinkPlace ? links.notice() : QString();
}

void SettingsPageModel::checkForUpdates()
{
    if (m_services.updater)
        m_services.updater->checkForUpdates();
}

// --- lifecycle

void SettingsPageModel::refreshOnAppear()
{
    m_appeared = true;
    m_launchAtLogin = SettingsKeys::launchAtLoginEnabled();
    m_showDockIcon = SettingsKeys::showDockIcon(defaults());
    touchLegacyDefaultsMigration();
    m_locationEnabled = defaults().boolValue(kLocationEnabledKey).value_or(false);
    m_calendarEnabled = defaults().boolValue(kCalendarEnabledKey).value_or(false);
    m_translationTarget = TranslationTargetLanguages::code(SettingsKeys::translationTargetLanguage(defaults()));
    loadMicrophones();
    refreshPermissionStates();
    Q_EMIT contextChanged();
    Q_EMIT translationTargetChanged();
    Q_EMIT applicationRowsChanged();
}

void SettingsPageModel::disappeared()
{
    cancelCapture();
}

// A capture waits for key presses, so it is given up when the window loses focus; on return the
// permissions are asked for again.
void SettingsPageModel::sceneActiveChanged(bool active)
{
    if (active)
        refreshPermissionStates();
    else
        cancelCapture();
}

// Two counters with different jobs: m_microphoneLoads is the number of reloads still running,
// m_microphoneGeneration names the newest. Two calls from 0 loads and generation 4 give 2 loads
// and generations 5 and 6. When 5 answers, the loads drop to 1 and its list is discarded; 6 brings
// them to 0 and is used.
void SettingsPageModel::loadMicrophones()
{
    ++m_microphoneLoads;
    Async::spawn(reloadMicrophones(++m_microphoneGeneration), "settings microphones");
}

QCoro::Task<> SettingsPageModel::reloadMicrophones(int generation)
{
    const std::shared_ptr<bool> alive = m_alive;
    // The sound server answers on a worker: the GUI thread never waits for it.
    std::optional<QList<MicrophoneDevice>> devices;
    if (m_services.microphones)
        devices = co_await QtConcurrent::run(m_services.microphones);
    if (!*alive)
        co_return;
    // Counted down before the generation check, or a reload that was overtaken would stay counted
    // as running. A wish to open the picker is kept for the newer reload.
    --m_microphoneLoads;
    // A newer reload brings a newer list.
    if (generation != m_microphoneGeneration)
        co_return;
    if (devices) {
        m_microphones = std::move(*devices);
        const QString preferred = preferredMicrophoneID();
        const bool present = std::any_of(m_microphones.begin(), m_microphones.end(),
                                         [&](const MicrophoneDevice &device) { return device.id == preferred; });
        // A chosen microphone that a readable list no longer contains is replaced by automatic
        // detection. The contains check avoids writing a value where none was ever stored.
        if (!present && defaults().contains(kPreferredMicrophoneKey))
            defaults().setValue(kPreferredMicrophoneKey, MicrophoneDevice::automaticID);
    } else if (m_microphones.isEmpty()) {
        // The sound server did not answer: the choice stays as stored (a busy or restarting server
        // is not an unplugged microphone) and the list shows what was last read, at least the
        // automatic entry.
        m_microphones = MicrophoneDevice::availableDevices(audio::DeviceSnapshot{});
    }
    Q_EMIT microphonesChanged();
    // The automatic entry's status is a second question, asked after the list has been announced,
    // so the rows need not wait for it and first show with the status known so far.
    if (m_services.automaticMicrophone) {
        ++m_automaticLoads;
        Async::spawn(loadAutomaticStatus(), "settings automatic microphone");
    }
    // Also reached when the sound server gave no answer, so the click still opens a picker, with
    // the last list or the automatic entry.
    presentMicrophonePicker();
}

QCoro::Task<> SettingsPageModel::loadAutomaticStatus()
{
    const std::shared_ptr<bool> alive = m_alive;
    AutomaticMicrophoneStatus status = co_await QtConcurrent::run(m_services.automaticMicrophone);
    // The page may have gone while the worker ran.
    if (!*alive)
        co_return;
    --m_automaticLoads;
    m_automaticStatus = std::move(status);
    Q_EMIT microphonesChanged();
}

// With a status object this returns before the answer is there, so callers must not expect new
// permissions right after it. Without one the states are applied at once; both then count as
// denied, and switches that are on go off.
void SettingsPageModel::refreshPermissionStates()
{
    // The reads ask the bus: the answer comes back through applyPermissionStates.
    if (m_services.permissions)
        m_services.permissions->refresh();
    else
        applyPermissionStates();
}

// Runs for each permission answer. A permission that is gone turns its switch off in the store
// too, so granting it again later does not switch the context back on; the user has to do that.
// The cache must be read first, since both checks use it.
void SettingsPageModel::applyPermissionStates()
{
    readCachedPermissions();
    if (m_calendarPermission != CalendarPermission::authorized && m_calendarEnabled)
        setCalendarState(false);
    if (m_locationPermission != LocationPermission::authorized && m_locationEnabled)
        setLocationState(false);
    if (m_services.shortcuts)
        m_services.shortcuts->refreshRegistrations();
    Q_EMIT contextChanged();
}
