#pragma once

#include "audio/MicrophoneDevice.h"
#include "settings/SettingsPage.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class CalendarStore;
class LaunchAtLogin;
class GlobalShortcutManager;
class ContextPermissionStatus;
class LocationGeocoder;
class StatsStoring;
class Updating;
class Preferences;
class PrivacySettingsOpener;
class MicrophoneLevelMeter;
struct SharedInputState;

// What the settings page works with. Every member may be missing; the page then leaves out what
// needs it. `fromRootState` fills it from the application's services.
struct SettingsPageServices {
    Preferences *defaults = nullptr; // the standard preferences
    GlobalShortcutManager *shortcuts = nullptr;
    StatsStoring *stats = nullptr;
    Updating *updater = nullptr;
    LaunchAtLogin *launchAtLogin = nullptr;
    LocationGeocoder *geocoder = nullptr; // with its location service
    PrivacySettingsOpener *privacyPanes = nullptr;
    // The location and calendar permissions as last read (the page never waits on their reads)
    // and the request the calendar switch makes when its permission is not determined (may throw).
    ContextPermissionStatus *permissions = nullptr;
    std::function<QCoro::Task<bool>()> requestCalendarAccess;
    // The microphone list (automatic entry first; none when the sound server could not be asked)
    // and the automatic status, both run off the GUI thread.
    std::function<std::optional<QList<MicrophoneDevice>>()> microphones;
    std::function<AutomaticMicrophoneStatus()> automaticMicrophone;
    // Asks for screen-capture access, off the GUI thread; its answer is dropped.
    std::function<void()> requestScreenCaptureAccess;
    std::function<bool()> speakerFocusAvailable;
    // On-device recognition is part of this build (its sections exist).
    bool onDeviceSpeech = false;
    // Whether the device recognises speech in a locale (a model for it is installed and loads).
    std::function<bool(const QString &locale)> onDeviceSpeechFor;
    // Readies on-device recognition of a speech locale with the user's words as hints; whether its
    // model ends up installed. Never throws; may take long (the GUI thread stays free).
    std::function<QCoro::Task<bool>(QString locale, QStringList terms)> prepareOfflineAssets;
    // The user's dictionary words.
    std::function<QStringList()> dictionaryWords;
    // The per-account key of the dictation-context switch; none while signed out.
    std::function<std::optional<QString>()> historyHintsKey;
    // Whose recent-dictation generation the context switch advances when turned off.
    SharedInputState *inputState = nullptr;
    // The main window's taskbar entry (regular) or none (accessory).
    std::function<void(bool regular)> setActivationPolicyRegular;
    // The help entry's action while the feedback form is off.
    std::function<void()> joinUserGroup;

    // The application's: the standard preferences, the shared geocoder, the desktop's panels,
    // Evolution Data Server, the audio layer, speaker focus and on-device speech, with the
    // shortcut manager, statistics store and updater given.
    [[nodiscard]] static SettingsPageServices application(GlobalShortcutManager *shortcuts, StatsStoring *stats,
                                                             Updating *updater);
};

// The settings page's state (SettingsPage.qml): the stored settings, read from the standard
// preferences each time with their defaults (opening the page writes nothing), the page-local
// states loaded when the page is built and reloaded when it appears, the sidebar, the sections with
// their conditions, the shortcut rows and the ask-context rows with their permission rules, and the
// about page. The page's lifecycle (appeared, disappeared, selection, the window's active state,
// the application becoming active) calls in here. GUI thread.
class SettingsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The application's root state: the page takes its services from it when set.
    Q_PROPERTY(QObject *rootState READ rootState WRITE setRootState NOTIFY servicesChanged)
    Q_PROPERTY(QString selection READ selectionName WRITE selectByName NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList sidebarEntries READ sidebarEntries NOTIFY sidebarChanged)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY selectionChanged)
    Q_PROPERTY(QString pageSubtitle READ pageSubtitle NOTIFY selectionChanged)
    Q_PROPERTY(bool feedbackFormOn READ feedbackFormOn NOTIFY sidebarChanged)
    Q_PROPERTY(QVariantList sections READ sectionsForView NOTIFY sectionsChanged)
    Q_PROPERTY(QVariantList shortcutRows READ shortcutRowsForView NOTIFY shortcutsChanged)
    Q_PROPERTY(bool capturing READ capturing NOTIFY shortcutsChanged)
    Q_PROPERTY(bool speakerFocusShown READ speakerFocusShown NOTIFY sectionsChanged)
    Q_PROPERTY(bool historyHintsShown READ historyHintsShown NOTIFY sectionsChanged)
    Q_PROPERTY(bool locationEnabled READ locationEnabled NOTIFY contextChanged)
    Q_PROPERTY(bool calendarEnabled READ calendarEnabled NOTIFY contextChanged)
    Q_PROPERTY(bool appContextEnabled READ appContextEnabled NOTIFY contextChanged)
    Q_PROPERTY(bool appContextShown READ appContextShown NOTIFY sectionsChanged)
    Q_PROPERTY(QString locationPermission READ locationPermissionName NOTIFY contextChanged)
    Q_PROPERTY(QString calendarPermission READ calendarPermissionName NOTIFY contextChanged)
    Q_PROPERTY(QString locationBadge READ locationBadge NOTIFY contextChanged)
    Q_PROPERTY(QString calendarBadge READ calendarBadge NOTIFY contextChanged)
    Q_PROPERTY(bool calendarBadgeWarning READ calendarBadgeWarning NOTIFY contextChanged)
    Q_PROPERTY(QString calendarDetail READ calendarDetail NOTIFY contextChanged)
    Q_PROPERTY(QString locationNote READ locationNote NOTIFY contextChanged)
    Q_PROPERTY(QString calendarNote READ calendarNote NOTIFY contextChanged)
    Q_PROPERTY(bool locationSwitchUsable READ locationSwitchUsable NOTIFY contextChanged)
    Q_PROPERTY(bool calendarSwitchUsable READ calendarSwitchUsable NOTIFY contextChanged)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString openFailure READ openFailure NOTIFY openFailureChanged)
    Q_PROPERTY(QString siteAddress READ siteAddress NOTIFY languageChanged)
    Q_PROPERTY(QString updateStatus READ updateStatus NOTIFY updaterChanged)
    // --- language, captions and text rows
    Q_PROPERTY(QVariantList interfaceLanguageOptions READ interfaceLanguageOptionsForView NOTIFY languageChanged)
    Q_PROPERTY(bool translationShown READ translationShown NOTIFY sectionsChanged)
    Q_PROPERTY(QVariantList translationTargetOptions READ translationTargetOptions NOTIFY languageChanged)
    Q_PROPERTY(QString translationTarget READ translationTargetLanguage WRITE setTranslationTarget NOTIFY translationTargetChanged)
    Q_PROPERTY(bool voiceCaptions READ voiceCaptions WRITE setVoiceCaptions NOTIFY storedSettingsChanged)
    Q_PROPERTY(bool captionsUnavailable READ captionsUnavailable NOTIFY captionsStateChanged)
    Q_PROPERTY(bool offlineDictation READ offlineDictationOn NOTIFY storedSettingsChanged)
    Q_PROPERTY(bool preparingOffline READ preparingOffline NOTIFY offlineStateChanged)
    Q_PROPERTY(bool offlineUnavailable READ offlineUnavailable NOTIFY offlineStateChanged)
    Q_PROPERTY(bool historyHints READ historyHints NOTIFY voicePreferenceRevisionChanged)
    Q_PROPERTY(int voicePreferenceRevision READ voicePreferenceRevision NOTIFY voicePreferenceRevisionChanged)
    Q_PROPERTY(bool dictationCjkLatinSpace READ dictationCjkLatinSpace WRITE setDictationCjkLatinSpace NOTIFY storedSettingsChanged)
    Q_PROPERTY(bool dictationJoiner READ dictationJoiner WRITE setDictationJoiner NOTIFY storedSettingsChanged)
    Q_PROPERTY(bool dictationNoPunctuation READ dictationNoPunctuation WRITE setDictationNoPunctuation NOTIFY storedSettingsChanged)
    Q_PROPERTY(bool joinerDisabled READ joinerDisabled NOTIFY storedSettingsChanged)
    // --- audio and application rows
    Q_PROPERTY(bool interactionSounds READ interactionSounds WRITE setInteractionSounds NOTIFY storedSettingsChanged)
    Q_PROPERTY(bool muteWhileDictating READ muteWhileDictating WRITE setMuteWhileDictating NOTIFY storedSettingsChanged)
    Q_PROPERTY(QString microphoneText READ microphoneText NOTIFY microphonesChanged)
    Q_PROPERTY(QString preferredMicrophone READ preferredMicrophoneID NOTIFY microphonesChanged)
    Q_PROPERTY(QVariantList microphoneRows READ microphoneRows NOTIFY microphonesChanged)
    Q_PROPERTY(bool showingMicrophonePicker READ showingMicrophonePicker NOTIFY microphonePickerChanged)
    Q_PROPERTY(QObject *microphoneMeter READ microphoneMeter NOTIFY microphonePickerChanged)
    Q_PROPERTY(QString appearanceSelection READ appearanceSelection WRITE chooseAppearance NOTIFY storedSettingsChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY applicationRowsChanged)
    Q_PROPERTY(QString launchAtLoginDetail READ launchAtLoginDetail NOTIFY applicationRowsChanged)
    Q_PROPERTY(bool showDockIcon READ showDockIcon NOTIFY applicationRowsChanged)

public:
    using Item = SettingsSidebarItem;
    using Section = SettingsPage::Section;

    // The keys of the stored settings and of the ask-context switches.
    static inline const QString kVoiceCaptionsKey = QStringLiteral("mac.voice.liveCaptions");
    static inline const QString kOfflineLocaleKey = QStringLiteral("mac.voice.offlineLocale");
    static inline const QString kPreferredMicrophoneKey = QStringLiteral("velor.mac.preferredMicrophoneID");
    static inline const QString kLocationEnabledKey = QStringLiteral("velor.askContext.locationEnabled");
    static inline const QString kCalendarEnabledKey = QStringLiteral("velor.askContext.calendarEnabled");

    // Without services until the root state is set (QML).
    explicit SettingsPageModel(QObject *parent = nullptr);
    // Builds the page over `services`: reads every page-local state now.
    explicit SettingsPageModel(SettingsPageServices services, QObject *parent = nullptr);
    ~SettingsPageModel() override;

    [[nodiscard]] QObject *rootState() const { return m_rootState; }
    void setRootState(QObject *rootState);
    // Replaces the services (tests hand doubles to a page QML built) and reads the states again.
    void setServices(SettingsPageServices services) { attach(std::move(services)); }

    // --- stored settings (read each time; the default for an absent key)
    // The stored switch, off while the device cannot caption the interface language.
    [[nodiscard]] bool voiceCaptions() const;
    [[nodiscard]] QString offlineLocale() const;
    [[nodiscard]] bool interactionSounds() const;
    [[nodiscard]] QString appearance() const;
    [[nodiscard]] bool muteWhileDictating() const;
    [[nodiscard]] bool dictationCjkLatinSpace() const;
    [[nodiscard]] bool dictationJoiner() const;
    [[nodiscard]] bool dictationNoPunctuation() const;
    [[nodiscard]] QString preferredMicrophoneID() const;

    // --- page states
    [[nodiscard]] int voicePreferenceRevision() const { return m_voicePreferenceRevision; }
    [[nodiscard]] bool preparingOffline() const { return m_preparingOffline; }
    [[nodiscard]] bool offlineUnavailable() const { return m_offlineUnavailable; }
    // The device cannot caption the interface language, and the switch was turned on (now or
    // before): the row says so.
    [[nodiscard]] bool captionsUnavailable() const;
    [[nodiscard]] bool launchAtLogin() const { return m_launchAtLogin; }
    [[nodiscard]] std::optional<QString> launchAtLoginError() const { return m_launchAtLoginError; }
    [[nodiscard]] bool showDockIcon() const { return m_showDockIcon; }
    [[nodiscard]] bool locationEnabled() const { return m_locationEnabled; }
    [[nodiscard]] bool calendarEnabled() const { return m_calendarEnabled; }
    [[nodiscard]] bool appContextEnabled() const { return m_appContextEnabled; }
    [[nodiscard]] QString translationTargetLanguage() const { return m_translationTarget; }
    [[nodiscard]] const QList<MicrophoneDevice> &microphoneDevices() const { return m_microphones; }
    [[nodiscard]] bool showingMicrophonePicker() const { return m_showingMicrophonePicker; }
    [[nodiscard]] const AutomaticMicrophoneStatus &automaticMicrophoneStatus() const { return m_automaticStatus; }
    [[nodiscard]] LocationPermission locationPermission() const { return m_locationPermission; }
    [[nodiscard]] CalendarPermission calendarPermission() const { return m_calendarPermission; }
    // The automatic-status task still runs.
    [[nodiscard]] bool loadingAutomaticStatus() const { return m_automaticLoads > 0; }
    // A reload of the device list still runs.
    [[nodiscard]] bool loadingMicrophones() const { return m_microphoneLoads > 0; }

    // --- sidebar and page frame
    [[nodiscard]] Item selection() const { return m_selection; }
    [[nodiscard]] QString selectionName() const { return SettingsPage::rawValue(m_selection); }
    void selectByName(const QString &name);
    [[nodiscard]] bool opensExternally(Item item) const;
    // The click on an entry: release notes open in the browser, help opens the user group while
    // the form is off; every other entry becomes the selection.
    void activate(Item item, bool opensExternally);
    Q_INVOKABLE void activate(const QString &item);
    [[nodiscard]] QVariantList sidebarEntries() const;
    [[nodiscard]] QString pageTitle() const;
    [[nodiscard]] QString pageSubtitle() const;
    // What the page says when a web page it opens (the release notes, the web site) did not open:
    // there is no browser to show it. Empty otherwise; gone with the next selection or link.
    [[nodiscard]] QString openFailure() const;
    [[nodiscard]] bool feedbackFormOn() const;

    // --- sections
    [[nodiscard]] QList<Section> sections() const;
    [[nodiscard]] QVariantList sectionsForView() const;
    [[nodiscard]] SettingsPage::RecognitionRows recognitionRows() const;
    [[nodiscard]] bool appContextShown() const;
    [[nodiscard]] bool speakerFocusShown() const { return recognitionRows().speakerFocus; }
    [[nodiscard]] bool historyHintsShown() const { return recognitionRows().historyHints; }

    // --- shortcut rows
    struct ShortcutRow {
        ShortcutAction action;
        QList<KeyboardShortcut> bindings;
        bool atDefault = true;
        bool capturing = false;
        std::optional<QString> notice;
        QString detail;
        QList<SettingsPage::ShortcutMenuEntry> menu;
    };
    [[nodiscard]] QList<ShortcutRow> shortcutRows() const;
    [[nodiscard]] QVariantList shortcutRowsForView() const;
    // A shortcut capture runs (on any row).
    [[nodiscard]] bool capturing() const;
    // The field's click: ends a capture of this row, else starts one (replacing the first binding,
    // or adding when there is none).
    Q_INVOKABLE void shortcutFieldTapped(const QString &action);
    // A menu entry of the row: its kind ("change", "add", "set", "reset", "remove") and, for
    // remove, the binding's index.
    Q_INVOKABLE void shortcutMenuChosen(const QString &action, const QString &kind, int bindingIndex);

    // --- ask-context rows
    Q_INVOKABLE void setLocationEnabled(bool on);
    Q_INVOKABLE void setCalendarEnabled(bool on);
    Q_INVOKABLE void setAppContextEnabled(bool on);
    void finishLocationRequest(bool granted);
    [[nodiscard]] QString locationPermissionName() const { return SettingsPage::permissionName(m_locationPermission); }
    [[nodiscard]] QString calendarPermissionName() const { return SettingsPage::permissionName(m_calendarPermission); }
    [[nodiscard]] QString locationBadge() const;
    [[nodiscard]] QString calendarBadge() const;
    [[nodiscard]] bool calendarBadgeWarning() const;
    [[nodiscard]] QString calendarDetail() const;
    // Why the permission is missing and what to do (empty while no cause is known).
    [[nodiscard]] QString locationNote() const;
    [[nodiscard]] QString calendarNote() const;
    // A switch that cannot come on by a click (its service is missing, or the permission is
    // missing and no panel of the desktop grants it) is shown disabled, beside its note.
    [[nodiscard]] bool locationSwitchUsable() const;
    [[nodiscard]] bool calendarSwitchUsable() const;

    // --- language, captions and text rows
    [[nodiscard]] QVariantList interfaceLanguageOptionsForView() const;
    // VelorLanguageModel::setChoice with the language of `code` (none: follow the system).
    Q_INVOKABLE void chooseInterfaceLanguage(const QString &code);
    [[nodiscard]] bool translationShown() const;
    [[nodiscard]] QVariantList translationTargetOptions() const;
    // Stores the target (both keys; the change is announced once when it differs).
    void setTranslationTarget(const QString &code);
    // On is refused (and said so) where the device cannot caption the interface language.
    void setVoiceCaptions(bool on);
    // The switch reads on exactly while a locale is stored.
    [[nodiscard]] bool offlineDictationOn() const { return !offlineLocale().isEmpty(); }
    // Off clears the locale; on prepares the interface language's model and stores its locale when
    // that worked, the language is still the same and the server still offers the feature. The
    // result is stored even when the page has gone meanwhile.
    Q_INVOKABLE void setOfflineDictation(bool on);
    [[nodiscard]] bool historyHints() const;
    Q_INVOKABLE void setHistoryHints(bool on);
    void setDictationCjkLatinSpace(bool on);
    void setDictationJoiner(bool on);
    void setDictationNoPunctuation(bool on);
    [[nodiscard]] bool joinerDisabled() const { return SettingsPage::joinerDisabled(dictationNoPunctuation()); }

    // --- audio and application rows
    void setInteractionSounds(bool on);
    void setMuteWhileDictating(bool on);
    [[nodiscard]] MicrophoneDevice currentMicrophone() const;
    [[nodiscard]] QString microphoneText() const;
    // The picker's rows: id, name line, the automatic entry's second line, selected.
    [[nodiscard]] QVariantList microphoneRows() const;
    // The microphone button: the devices again (from a worker), then the picker with a new level
    // meter.
    Q_INVOKABLE void openMicrophonePicker();
    // Any dismissal: the meter goes, the devices are read again.
    Q_INVOKABLE void closeMicrophonePicker();
    // A click on a picker row: stores its id unless it is already the choice.
    Q_INVOKABLE void chooseMicrophone(const QString &id);
    // The picker's meter (while it is shown): measures the choice while the application is active.
    [[nodiscard]] QObject *microphoneMeter() const;
    [[nodiscard]] MicrophoneLevelMeter *levelMeter() const { return m_meter.get(); }
    Q_INVOKABLE void restartMeter();
    Q_INVOKABLE void stopMeter();
    // "system", "light" or "dark"; "system" for any other stored text.
    [[nodiscard]] QString appearanceSelection() const;
    // Writes the mode's name, then applies it.
    void chooseAppearance(const QString &mode);
    [[nodiscard]] QString launchAtLoginDetail() const;
    // Registers or removes the login item; the switch then shows the state read back, a failure's
    // text the detail.
    Q_INVOKABLE void applyLaunchAtLogin(bool on);
    // Writes the key, then sets the taskbar entry from it.
    Q_INVOKABLE void applyShowDockIcon(bool on);

    // --- about page
    [[nodiscard]] QString versionLine() const;
    [[nodiscard]] QString siteAddress() const;
    [[nodiscard]] QString updateStatus() const;
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void checkForUpdates();

    // --- lifecycle
    Q_INVOKABLE void refreshOnAppear();
    Q_INVOKABLE void disappeared();
    // The window's active state changed: active refreshes the permissions, anything else ends a
    // shortcut capture.
    Q_INVOKABLE void sceneActiveChanged(bool active);
    // Reads the devices again on a worker (loadingMicrophones() meanwhile); a stored device that
    // is gone becomes automatic, then the automatic status is read on a worker.
    void loadMicrophones();
    // Reads both permissions again off the GUI thread; when the answer arrives (and whenever the
    // permissions change), a switch whose permission is missing turns off (stored false) and the
    // shortcuts register again. Never turns a switch on.
    void refreshPermissionStates();

Q_SIGNALS:
    void servicesChanged();
    void selectionChanged();
    void sidebarChanged();
    void sectionsChanged();
    void shortcutsChanged();
    void contextChanged();
    void microphonesChanged();
    void languageChanged();
    void updaterChanged();
    void translationTargetChanged();
    void storedSettingsChanged();
    void offlineStateChanged();
    void captionsStateChanged();
    void voicePreferenceRevisionChanged();
    void microphonePickerChanged();
    void applicationRowsChanged();
    void openFailureChanged();

private:
    void attach(SettingsPageServices services);
    void loadStates();
    void cancelCapture();
    void storeSwitch(const QString &key, bool on);
    void setLocationState(bool on);
    void setCalendarState(bool on);
    void openPrivacyPane(bool location);
    // Opens a web page; says so on the page when no browser showed it.
    void openWebPage(const QUrl &url);
    void readCachedPermissions();
    void applyPermissionStates();
    QCoro::Task<> enableCalendarContext();
    QCoro::Task<> reloadMicrophones(int generation);
    void presentMicrophonePicker();
    QCoro::Task<> loadAutomaticStatus();
    QCoro::Task<> prepareOfflineDictation();
    void storeBool(const QString &key, bool on);
    void followStoredTranslationTarget();
    [[nodiscard]] std::optional<Entitlements> entitlements() const;
    [[nodiscard]] bool captionsAvailable() const;
    [[nodiscard]] Preferences &defaults() const;
    [[nodiscard]] std::optional<ShortcutAction> actionNamed(const QString &name) const;

    QPointer<QObject> m_rootState;
    SettingsPageServices m_services;
    QList<QMetaObject::Connection> m_connections;
    Item m_selection = Item::settings;
    int m_voicePreferenceRevision = 0;
    bool m_preparingOffline = false;
    bool m_offlineUnavailable = false;
    bool m_captionsRefused = false;
    bool m_launchAtLogin = false;
    std::optional<QString> m_launchAtLoginError;
    bool m_showDockIcon = true;
    bool m_locationEnabled = false;
    bool m_calendarEnabled = false;
    bool m_appContextEnabled = true;
    QString m_translationTarget;
    QList<MicrophoneDevice> m_microphones;
    bool m_showingMicrophonePicker = false;
    // refreshOnAppear() ran: new services read the page's states again.
    bool m_appeared = false;
    AutomaticMicrophoneStatus m_automaticStatus;
    int m_automaticLoads = 0;
    int m_microphoneLoads = 0;
    int m_microphoneGeneration = 0;
    bool m_presentingMicrophonePicker = false;
    std::unique_ptr<MicrophoneLevelMeter> m_meter;
    quint64 m_translationObserver = 0;
    LocationPermission m_locationPermission = LocationPermission::denied;
    CalendarPermission m_calendarPermission = CalendarPermission::denied;
    LocationService::DenialCause m_locationCause = LocationService::DenialCause::unknown;
    CalendarStore::DenialCause m_calendarCause = CalendarStore::DenialCause::unknown;
    // Cleared when the page goes: work finishing after that writes nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
