#pragma once

#include "app/AppEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <chrono>
#include <memory>

class AuthManaging;
class ContextStore;
class HistoryPageModel;
class SoulsStore;
class TextOutputControlling;
class VoiceDialogController;

class MainWindowScene;
class QQmlApplicationEngine;
class QSystemTrayIcon;

// The application's own environment: the real preferences, language, desktop registration,
// accessibility layer, global shortcuts, session-token store, microphone list, tray icon and main
// window, and the long-lived services built over them for the whole run.
class LinuxAppEnvironment final : public QObject, public AppEnvironment {
    Q_OBJECT

public:
    explicit LinuxAppEnvironment(QObject *parent = nullptr);
    ~LinuxAppEnvironment() override;

    Updating &updater() override;
    void touchLegacyDefaultsMigration() override;
    Preferences &standardPreferences() override;
    void applyInterfaceLanguage() override;
    void removeSavedWindowFrames() override;
    void installHistorySyncSwitch(std::function<bool()> isOn) override;
    void registerURLScheme(const QString &scheme) override;
    std::shared_ptr<HUDControlling> makeHUDController() override;
    std::shared_ptr<SessionTokenStoring> makeSessionTokenStore(const QString &service, const QString &account) override;
    std::shared_ptr<BackendClienting> makeBackendClient(BackendClienting::BaseURLProvider baseURL,
                                                           BackendClienting::SessionTokenGetter token) override;
    std::shared_ptr<VoiceSessionControlling> makeVoiceSessionController(HUDControlling &hud) override;
    std::shared_ptr<AuthManaging> makeAuthManager(SessionTokenStoring &tokenStore) override;
    std::shared_ptr<CloudSyncing> makeCloudSyncService(BackendClienting &backendClient) override;
    SettingsSyncCoordinating &settingsSyncCoordinator() override;
    std::shared_ptr<AnnouncementsProviding> makeAnnouncementsCenter(SessionTokenStoring &tokenStore) override;
    std::shared_ptr<NavigationRouting> makeNavigationRouter() override;
    std::shared_ptr<ShortcutManaging> makeGlobalShortcutManager() override;
    AccessibilityTrust &accessibility() override;
    QString storedSessionToken() override;

    StatsStoring &statsStore() override;
    HostAccessibilityEnabling &hostAccessibilityEnabler() override;
    ClipboardObserving &clipboardObserver() override;
    void installStatusMenu(StatusMenuController &menu) override;
    void setActivationPolicyRegular(bool regular) override;
    SettingsApplying &settings() override;
    CardFontRefreshing &cardFontStore() override;
    VoiceDialogPresenting &voiceDialogWindow() override;
    MicrophoneListing &microphones() override;
    SoulsStoring &soulsStore() override;
    InsightsSharePresenting &insightsShareSheet() override;
    TutorialPresenting &tutorialSheet() override;

    void createMainWindow(RootState &root) override;
    void activateApplication() override;
    void quit() override;
    // Deletes the main window, once it has finished the views it was still making (for
    // kQuitIncubationBound at most). Called before the root state it shows goes (at quit), so no
    // binding reads a deleted object.
    void destroyMainWindow();
    static constexpr std::chrono::milliseconds kQuitIncubationBound{1000};

    // The reader of the focused field for a voice session or the voice dialog (one per caller).
    std::shared_ptr<TextOutputControlling> makeTextOutputController();
    // The user's context library (dictionary, phrases, knowledge) for the run.
    [[nodiscard]] ContextStore &contextStore();
    // A fresh controller for each opening of the voice dialog window.
    std::unique_ptr<VoiceDialogController> makeVoiceDialogController();
    // The model of the history page (the main window's history destination, shown by the QML
    // HistoryView) over the application's history, statistics, clipboard and screen reader.
    std::unique_ptr<HistoryPageModel> makeHistoryPage(AuthManaging &auth, QObject *parent = nullptr);

    [[nodiscard]] QQuickWindow *mainWindow() const { return m_window; }
    [[nodiscard]] QSystemTrayIcon *trayIcon() const { return m_tray.get(); }

private:
    // The one engine of the capsule, its cards and the main window, made on first use: the
    // Velor module's types are loaded once, into one JavaScript heap. It goes last.
    QQmlApplicationEngine &qmlEngine();
    // The personas store of the run, made on first use.
    SoulsStore &souls();

    // The services the environment keeps for the run (real ones and stand-ins).
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    std::unique_ptr<AccessibilityTrust> m_accessibility;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    std::unique_ptr<MainWindowScene> m_scene; // goes before the window
    std::unique_ptr<QSystemTrayIcon> m_tray;
    bool m_regular = true;
};
