#pragma once

#include "app/AppEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <memory>

class MacAuthManaging;
class MacContextStore;
class MacHistoryPageModel;
class MacSoulsStore;
class MacTextOutputControlling;
class MacVoiceDialogController;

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

    MacUpdating &updater() override;
    void touchLegacyDefaultsMigration() override;
    Preferences &standardPreferences() override;
    void applyInterfaceLanguage() override;
    void removeSavedWindowFrames() override;
    void installHistorySyncSwitch(std::function<bool()> isOn) override;
    void registerURLScheme(const QString &scheme) override;
    std::shared_ptr<MacHUDControlling> makeHUDController() override;
    std::shared_ptr<MacSessionTokenStoring> makeSessionTokenStore(const QString &service, const QString &account) override;
    std::shared_ptr<MacBackendClienting> makeBackendClient(MacBackendClienting::BaseURLProvider baseURL,
                                                           MacBackendClienting::SessionTokenGetter token) override;
    std::shared_ptr<MacVoiceSessionControlling> makeVoiceSessionController(MacHUDControlling &hud) override;
    std::shared_ptr<MacAuthManaging> makeAuthManager(MacSessionTokenStoring &tokenStore) override;
    std::shared_ptr<MacCloudSyncing> makeCloudSyncService(MacBackendClienting &backendClient) override;
    MacSettingsSyncCoordinating &settingsSyncCoordinator() override;
    std::shared_ptr<MacAnnouncementsProviding> makeAnnouncementsCenter(MacSessionTokenStoring &tokenStore) override;
    std::shared_ptr<MacNavigationRouting> makeNavigationRouter() override;
    std::shared_ptr<MacShortcutManaging> makeGlobalShortcutManager() override;
    AccessibilityTrust &accessibility() override;
    QString storedSessionToken() override;

    MacStatsStoring &statsStore() override;
    MacHostAccessibilityEnabling &hostAccessibilityEnabler() override;
    MacClipboardObserving &clipboardObserver() override;
    void installStatusMenu(MacStatusMenuController &menu) override;
    void setActivationPolicyRegular(bool regular) override;
    MacSettingsApplying &settings() override;
    MacCardFontRefreshing &cardFontStore() override;
    MacVoiceDialogPresenting &voiceDialogWindow() override;
    MacMicrophoneListing &microphones() override;
    MacSoulsStoring &soulsStore() override;
    MacInsightsSharePresenting &insightsShareSheet() override;
    MacTutorialPresenting &tutorialSheet() override;

    void createMainWindow(MacRootState &root) override;
    void activateApplication() override;
    void quit() override;
    // Deletes the main window and its QML engine. Called before the root state it shows goes (at
    // quit), so no binding reads a deleted object.
    void destroyMainWindow();

    // The reader of the focused field for a voice session or the voice dialog (one per caller).
    std::shared_ptr<MacTextOutputControlling> makeTextOutputController();
    // The user's context library (dictionary, phrases, knowledge) for the run.
    [[nodiscard]] MacContextStore &contextStore();
    // A fresh controller for each opening of the voice dialog window.
    std::unique_ptr<MacVoiceDialogController> makeVoiceDialogController();
    // The model of the history page (the main window's history destination, shown by the QML
    // MacHistoryView) over the application's history, statistics, clipboard and screen reader.
    std::unique_ptr<MacHistoryPageModel> makeHistoryPage(MacAuthManaging &auth, QObject *parent = nullptr);

    [[nodiscard]] QQuickWindow *mainWindow() const { return m_window; }
    [[nodiscard]] QSystemTrayIcon *trayIcon() const { return m_tray.get(); }

private:
    // The one engine of the capsule, its cards and the main window, made on first use: the
    // Velor module's types are loaded once, into one JavaScript heap. It goes last.
    QQmlApplicationEngine &qmlEngine();
    // The personas store of the run, made on first use.
    MacSoulsStore &souls();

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
