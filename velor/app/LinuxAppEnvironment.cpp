#include "app/LinuxAppEnvironment.h"

#include "account/MacAuthManager.h"
#include "account/MacSessionTokenStoreHandle.h"
#include "account/MacAccountPageServices.h"
#include "account/MacInviteStore.h"
#include "feedback/MacFeedbackForms.h"
#include "feedback/MacFeedbackSheetPresenter.h"
#include "history/MacHistoryPageModel.h"
#include "history/MacHistoryPages.h"
#include "history/MacHistoryStore.h"
#include "library/MacContextPageModel.h"
#include "library/MacContextPages.h"
#include "history/MacLocalHistoryStore.h"
#include "app/AppAppearance.h"
#include "app/MacPalette.h"
#include "app/MacRootState.h"
#include "app/MacDisplayFont.h"
#include "app/MainWindowScene.h"
#include "app/MacSymbols.h"
#include "app/DesktopLauncher.h"
#include "app/MacStatusMenuController.h"
#include "app/VelorLanguageModel.h"
#include "backend/MacBackendClientHandle.h"
#include "backend/RemoteConfigSyncVersions.h"
#include "network/SharedURLSession.h"
#include "core/Log.h"
#include "app/LegacyDefaultsMigration.h"
#include "sync/MacCloudSyncService.h"
#include "app/AppConfiguration.h"
#include "account/MacSessionTokenStore.h"
#include "dialog/MacVoiceDialogController.h"
#include "dialog/MacVoiceDialogEngine.h"
#include "dialog/MacVoiceDialogWindow.h"
#include "dialog/URLSessionWebSocketTransport.h"
#include "answer/CardFontRuntime.h"
#include "answer/CardFontStore.h"
#include "hud/MacCapsuleGlow.h"
#include "hud/MacCapsuleRules.h"
#include "hud/MacHUDController.h"
#include "hud/MacVoiceSurfaceWave.h"
#include "delivery/MacClipboardObserver.h"
#include "delivery/MacDictateLearning.h"
#include "delivery/MacPasteboard.h"
#include "platform/accessibility/ScreenReaderStatus.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/dialogs/OpenFileChooser.h"
#include "platform/dialogs/SaveFileChooser.h"
#include "shortcuts/MacGlobalShortcutService.h"
#include "shortcuts/MacSystemAudioMuter.h"
#include "delivery/MacHostAccessibilityEnabler.h"
#include "delivery/MacTextOutputController.h"
#include "audio/MacMicrophoneDeviceList.h"
#include "network/CommonHeaders.h"
#include "session/MacSessionAudioRecorder.h"
#include "session/MacVoiceSessionController.h"
#include "backend/MacBackendConfigClient.h"
#include "context/MacAskContextData.h"
#include "context/MacCalendarAccess.h"
#include "context/MacLocationGeocoder.h"
#include "context/MacWindowScreenshot.h"
#include "platform/screen/WindowPictures.h"
#include "context/KnowledgeFile.h"
#include "context/MacContextStore.h"
#include "sync/ClipboardCloud.h"
#include "sync/PhraseSyncEngine.h"
#include "speech/OnDeviceSessionSpeech.h"
#include "shortcuts/MacInteractionSoundOutput.h"
#include "settings/MacLaunchSettings.h"
#include "settings/MacSettingsSyncCoordinator.h"
#include "settings/MacSettingsSyncLaunch.h"
#include "updates/ApplicationUpdater.h"
#include "updates/MacUpdater.h"
#include "announcements/AnnouncementsCenter.h"
#include "announcements/DeepLinkRouter.h"
#include "window/MacNavigationRouter.h"
#include "personas/MacPersonalDataReset.h"
#include "personas/MacSkillsMemoriesBridge.h"
#include "personas/MacSoulsStore.h"
#include "window/MacStatsStore.h"
#include "window/MacInsightsShareSheet.h"
#include "onboarding/MacOnboardingTutorialSheet.h"
#include "effects/VoiceAgentLook.h"

#include "platform/accessibility/linux/AtspiAccessibilityTrust.h"
#include "platform/desktop/URLSchemeRegistration.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/keyboard/GlobalKeyboard.h"
#include "platform/keyboard/KeySender.h"
#include "platform/windows/Workspace.h"
#include "platform/session/SessionEvents.h"
#include "platform/preferences/Preferences.h"

#include <QGuiApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QThreadPool>

namespace {

QCoro::Task<> refreshQuotaIgnoringResult(MacStatsStoring &stats)
{
    co_await stats.refreshQuota();
}

// The user-data sync's refresh of one kind of the context library.
QCoro::Task<bool> refreshContextKind(MacContextStore *store, UserDataKind kind, std::optional<qint64> revision)
{
    switch (kind) {
    case UserDataKind::dictionary:
        co_return co_await store->refreshDictionaryFromServer(revision, false);
    case UserDataKind::phrases:
        co_return co_await store->refreshPhrasesFromServer(revision);
    case UserDataKind::knowledge:
        co_return co_await store->refreshKnowledgeFromServer(revision, false);
    default:
        break;
    }
    co_return false;
}

} // namespace

struct LinuxAppEnvironment::Parts {
    std::unique_ptr<MacUpdater> updater;
    MacLocalHistoryStore history;
    std::weak_ptr<MacAuthManaging> auth;
    MacSettingsSyncLaunch settingsSync;
    std::unique_ptr<MacStatsStore> stats;
    std::unique_ptr<MacHostAccessibilityEnabler> hostAccessibility;
    std::unique_ptr<KeySender> keySender;
    // The keyboard inside the shortcut service, for its pointer counter while the service lives.
    GlobalKeyboard *keyboard = nullptr;
    std::weak_ptr<MacShortcutManaging> shortcuts;
    MacLaunchSettings settings;
    std::unique_ptr<MacVoiceDialogWindow> voiceDialog;
    // The calendar of asks and answers (Evolution Data Server).
    MacCalendarFetcher calendarReader{CalendarStore::shared()};
    MacCalendarWriter calendar{CalendarStore::shared()};
    MacMicrophoneDeviceList microphones;
    std::unique_ptr<MacSoulsStore> souls;
    // The skills and the memories, each with its own backend client on the stored session; the main
    // window's pages, sign-out and the user-data sync use them.
    MacSkillsStore skills{std::make_shared<MacBackendClient>()};
    MacMemoriesStore memories{std::make_shared<MacBackendClient>()};
    MacPersonalDataReset personalData{skills, memories};
    // The invite codes, with their own backend client on the stored session.
    MacInviteStore invites{std::make_shared<MacBackendClient>()};
    MacAskContextData sessionContext{MacAskContextSources{&calendarReader, &MacLocationGeocoder::shared()}};
    std::unique_ptr<MacWindowScreenshot> windowScreenshot;
    std::unique_ptr<MacContextStore> contextStore;
    std::unique_ptr<OnDeviceSessionSpeech> sessionSpeech;
    std::weak_ptr<MacHUDController> hud;
    MacOnboardingTutorialSheet tutorialSheet;
};

LinuxAppEnvironment::LinuxAppEnvironment(QObject *parent)
    : QObject(parent), m_parts(std::make_unique<Parts>()),
      m_accessibility(std::make_unique<AtspiAccessibilityTrust>())
{
    // A lowered output left behind by a crash or a kill is put back first thing.
    MacSystemAudioMuter::restoreLeftoverDuck();
    // Settings sync asks before a shorter retention from another device deletes entries here.
    MacSettingsSyncCoordinator::shared().setHistoryStore(&m_parts->history);
    // The history page model over the local history, with a backend client on the stored session
    // for each sync pass and retry.
    // The context library: its knowledge list is read at launch; the voice session's dictation
    // learning refreshes and undoes through it, and sign-out clears it.
    MacContextStoreServices context;
    context.defaults = &Preferences::standard();
    context.container = [] { return KnowledgeFile::localContainer(); };
    context.makeClient = [] { return std::make_shared<MacBackendClient>(); };
    context.sessionToken = []() -> std::optional<QString> {
        try {
            return MacBackendClient::storedSessionToken();
        } catch (...) {
            return std::nullopt;
        }
    };
    context.refreshQuota = [this] { return refreshQuotaIgnoringResult(statsStore()); };
    context.latestUserDataRevs = [this] { return statsStore().latestUserDataRevs(); };
    context.makePhraseEngine = PhraseSyncEngine::factory(context.defaults);
    context.runLegacyDefaultsMigration = [] { ::touchLegacyDefaultsMigration(); };
    m_parts->contextStore = std::make_unique<MacContextStore>(std::move(context));
    m_parts->contextStore->reloadKnowledge();
    MacSkillsMemoriesBridge::install(&m_parts->skills, &m_parts->memories);
    MacAccountPageServices account;
    account.invites = &m_parts->invites;
    account.copyText = [](const QString &text) { MacClipboardObserver::shared().copyText(text); };
    account.makeClient = [] { return std::make_shared<MacBackendClient>(); };
    account.defaults = &Preferences::standard();
    account.touchLegacyDefaultsMigration = [] { ::touchLegacyDefaultsMigration(); };
    account.resetClipboardCloud = [] { ClipboardCloud::shared().reset(); };
    account.requestClipboardSync = [] { ClipboardCloud::shared().requestSync(); };
    account.syncSettingsNow = [](QString reason) -> QCoro::Task<> {
        (void)co_await MacSettingsSyncCoordinator::shared().sync(std::move(reason));
    };
    account.resetHistory = [] { MacHistoryStore::shared().reset(); };
    account.clearLocalHistory = [local = &m_parts->history] { local->clearAll(); };
    MacAccountPageServices::install(std::move(account));
    MacContextStore *store = m_parts->contextStore.get();
    m_parts->sessionContext.setDictionaryHooks({[store] { store->scheduleLearnedTermsRefresh(); },
                                                [store](const QString &term) { store->removeDictionaryTerm(term); }});
    m_parts->sessionSpeech = std::make_unique<OnDeviceSessionSpeech>(
        [this]() -> std::optional<Entitlements> { return statsStore().entitlements(); });
    MacHistoryStoreServices history;
    history.local = &m_parts->history;
    history.backend = [] { return std::make_shared<MacBackendClient>(); };
    history.contextData = &m_parts->sessionContext;
    MacHistoryStore::shared().configure(std::move(history));
    // The main window's history destination makes its page model here.
    MacHistoryPages::shared().setMaker([this](MacAuthManaging &auth) { return makeHistoryPage(auth); });
    // The main window's library destination makes its page model here.
    MacContextPages::shared().setMaker([this](MacAuthManaging &auth) {
        MacContextPageServices services;
        services.auth = &auth;
        services.store = m_parts->contextStore.get();
        services.stats = &statsStore();
        services.requestClipboardSync = [] { ClipboardCloud::shared().requestSync(); };
        services.copyText = [](const QString &text) { MacClipboardObserver::shared().copyText(text); };
        services.screenReader = &ScreenReaderStatus::shared();
        services.fileChooser = &OpenFileChooser::shared();
        return std::make_unique<MacContextPageModel>(std::move(services));
    });
    // The clipboard library follows the account record's switches and cap; the observer hands it
    // the copies.
    ClipboardCloud::shared().setEntitlementsProvider([this]() -> std::optional<Entitlements> { return statsStore().entitlements(); });
    MacClipboardObserver::setCloud(&ClipboardCloud::shared());
    // The dashboard's insights share sheet.
    MacInsightsShareServices insights;
    insights.history = &MacHistoryStore::shared();
    insights.backend = [] { return std::make_shared<MacBackendClient>(); };
    insights.copyImage = [](const QByteArray &png) { MacClipboardObserver::shared().copyImage(png); };
    insights.saveChooser = &SaveFileChooser::shared();
    insights.refreshCardFont = [] { return CardFontStore::shared().sync(backendBaseURL()); };
    insights.cardFontSHA256 = [] { return CardFontRuntime::shared().currentSHA256(); };
    MacInsightsSharePresenter::shared().configure(std::move(insights));
    // The feedback forms attach the kept recording of a picked history entry.
    MacFeedbackServices feedback;
    feedback.recordingPath = [local = &m_parts->history](const std::optional<QString> &name) { return local->recordingPath(name); };
    MacFeedbackForms::shared().setServices(std::move(feedback));
}

std::unique_ptr<MacHistoryPageModel> LinuxAppEnvironment::makeHistoryPage(MacAuthManaging &auth, QObject *parent)
{
    MacHistoryPageServices services;
    services.auth = &auth;
    services.store = &MacHistoryStore::shared();
    services.local = &m_parts->history;
    services.stats = &statsStore();
    services.copyText = [](const QString &text) { MacClipboardObserver::shared().copyText(text); };
    services.feedback = &MacFeedbackSheetPresenter::shared();
    services.screenReader = &ScreenReaderStatus::shared();
    return std::make_unique<MacHistoryPageModel>(std::move(services), parent);
}

LinuxAppEnvironment::~LinuxAppEnvironment()
{
    // A dialog still open hangs up before the services it uses go.
    m_parts->voiceDialog.reset();
    if (m_parts->stats)
        MacSettingsSyncCoordinator::shared().setEntitlementsProvider({});
    MacSettingsSyncCoordinator::shared().setHistoryStore(nullptr);
    MacHistoryPages::shared().setMaker({});
    MacContextPages::shared().setMaker({});
    MacHistoryStore::shared().configure({});
    MacFeedbackSheetPresenter::shared().dismiss();
    MacFeedbackForms::shared().setServices({});
    MacClipboardObserver::setCloud(nullptr);
    ClipboardCloud::shared().setEntitlementsProvider({});
    MacCapsuleGlow::setEntitlementsSource({});
    m_tray.reset();
    m_scene.reset();
    m_engine.reset();
}

MacContextStore &LinuxAppEnvironment::contextStore() { return *m_parts->contextStore; }

MacUpdating &LinuxAppEnvironment::updater()
{
    if (!m_parts->updater)
        m_parts->updater = ApplicationUpdater::make({[this] { return m_parts->voiceDialog && m_parts->voiceDialog->hasPanel(); },
                                                     [this] { activateApplication(); }, [this] { quit(); }});
    return *m_parts->updater;
}
void LinuxAppEnvironment::touchLegacyDefaultsMigration() { ::touchLegacyDefaultsMigration(); }
Preferences &LinuxAppEnvironment::standardPreferences() { return Preferences::standard(); }
void LinuxAppEnvironment::applyInterfaceLanguage() { (void)VelorLanguageModel::shared(); }
void LinuxAppEnvironment::removeSavedWindowFrames() {} // nothing is ever saved

void LinuxAppEnvironment::installHistorySyncSwitch(std::function<bool()> isOn)
{
    installHistorySyncProvider(std::move(isOn));
}

void LinuxAppEnvironment::registerURLScheme(const QString &scheme)
{
    // On a worker: a first start writes the launcher's entry and icons to disk and starts
    // xdg-mime, which the main window's first frame need not wait for.
    QThreadPool::globalInstance()->start([scheme, program = ApplicationUpdater::launcherPath(),
                                          folder = URLSchemeRegistration::userDataFolder()] {
        const bool ok = URLSchemeRegistration::registerScheme(DesktopLauncher::launcher(scheme, program), folder);
        qCInfo(lcApp).noquote() << "MAC-START scheme=" + scheme + (ok ? QStringLiteral(" registered=true") : QStringLiteral(" registered=false"));
    });
}

std::shared_ptr<MacHUDControlling> LinuxAppEnvironment::makeHUDController()
{
    auto hud = std::make_shared<MacHUDController>(std::make_unique<MacVoiceSurfaceWave>());
    hud->useEngine(qmlEngine());
    m_parts->hud = hud;
    // The capsule's glow follows the account's switches.
    MacCapsuleGlow::setEntitlementsSource([this]() -> std::optional<Entitlements> {
        return m_parts->stats ? m_parts->stats->entitlements() : std::nullopt;
    });
    return hud;
}

std::shared_ptr<MacSessionTokenStoring> LinuxAppEnvironment::makeSessionTokenStore(const QString &service, const QString &account)
{
    return std::make_shared<MacSessionTokenStoreHandle>(service, account);
}

std::shared_ptr<MacBackendClienting> LinuxAppEnvironment::makeBackendClient(MacBackendClienting::BaseURLProvider baseURL,
                                                                          MacBackendClienting::SessionTokenGetter token)
{
    // Before the first response: the configuration refresh reads and registers through the same
    // data-version bookkeeping that the client's responses feed.
    RemoteConfigSyncVersions::install();
    return std::make_shared<MacBackendClientHandle>(std::move(baseURL), std::move(token), SharedURLSession::shared());
}

std::shared_ptr<MacVoiceSessionControlling> LinuxAppEnvironment::makeVoiceSessionController(MacHUDControlling &hud)
{
    // The session has its own backend client on the stored session.
    auto backend = std::make_shared<MacBackendClient>();
    MacVoiceSessionServices services;
    services.hud = &hud;
    services.recorder = std::make_shared<MacSessionAudioRecorder>();
    services.textOutput = makeTextOutputController();
    services.backend = backend;
    services.soundOutput = MacInteractionSoundOutput::shared();
    services.history = &m_parts->history;
    services.contextData = &m_parts->sessionContext;
    if (!m_parts->windowScreenshot) {
        m_parts->windowScreenshot = std::make_unique<MacWindowScreenshot>(Workspace::shared(), WindowPictures::shared(),
                                                                          qint32(QCoreApplication::applicationPid()));
    }
    services.windowCapture = m_parts->windowScreenshot.get();
    services.calendar = &m_parts->calendar;
    services.stats = &statsStore();
    services.speech = m_parts->sessionSpeech.get();
    services.preferences = &Preferences::standard();
    services.configClient = std::make_shared<MacBackendConfigClient>(backend.get());
    // The learning reports through the session's client; Return/Enter reaches it through the
    // shortcut service's keyboard once that service runs.
    MacDictateLearning::Platform learningPlatform;
    learningPlatform.keyboard = [env = QPointer(this)]() -> GlobalKeyboard * {
        return env && env->m_parts->shortcuts.lock() ? env->m_parts->keyboard : nullptr;
    };
    learningPlatform.workspace = &Workspace::shared();
    learningPlatform.accessibility = &Accessibility::shared();
    services.learning = std::make_shared<MacDictateLearning>(backend, Preferences::standard(), true, std::move(learningPlatform));
    services.frontmostApplication = [] { return Workspace::shared().frontmostApplication(); };
    services.browserPageTitle = [](std::optional<RunningApplication> application) {
        return MacClipboardObserver::shared().frontmostBrowserTitle(std::move(application));
    };
    services.copyText = [](const QString &text) { MacClipboardObserver::shared().copyText(text); };
    services.pasteboardText = [](qint64 maxCharacters) {
        return MacPasteboardReads::pasteboardText(Clipboard::shared(), maxCharacters);
    };
    services.recentCopyText = [](MacResultDestinations::Caret caret, std::optional<qint32> processIdentifier) {
        return MacClipboardObserver::shared().recentCopyText(caret, processIdentifier);
    };
    services.saveClipboardImage = [](double maxPixelSize) {
        return MacPasteboardReads::saveClipboardImageToTemporaryFile(Clipboard::shared(), maxPixelSize);
    };
    return std::make_shared<MacVoiceSessionController>(std::move(services));
}

std::shared_ptr<MacAuthManaging> LinuxAppEnvironment::makeAuthManager(MacSessionTokenStoring &tokenStore)
{
    // Its own e-mail and phone channels on the service; sign-out clears the history's, the
    // context library's, the clipboard library's and the usage statistics' account data, and that
    // of the areas not built yet is stood in for.
    (void)statsStore();
    ClipboardCloud &clipboard = ClipboardCloud::shared();
    auto manager = std::make_shared<MacAuthManager>(MacSessionTokenStore(tokenStore.service(), tokenStore.account()),
                                                    MacAuthManager::Providers {},
                                                    MacAccountDataServices{&m_parts->history, m_parts->contextStore.get(),
                                                                                  &clipboard, m_parts->stats.get(), &souls(),
                                                                                  &m_parts->personalData, &m_parts->invites,
                                                                                  &AnnouncementsCenter::shared()});
    m_parts->auth = manager;
    // The clipboard library keeps the session it read until a sign-in or sign-out replaces it.
    connect(manager.get(), &MacAuthManaging::stateChanged, &clipboard, &ClipboardCloud::sessionChanged);
    return manager;
}

std::shared_ptr<MacCloudSyncing> LinuxAppEnvironment::makeCloudSyncService(MacBackendClienting &backendClient)
{
    auto *handle = dynamic_cast<MacBackendClientHandle *>(&backendClient);
    Q_ASSERT(handle);
    MacContextStore *context = m_parts->contextStore.get();
    MacCloudSyncServices services;
    services.backend = &handle->client;
    services.defaults = &Preferences::standard();
    services.runLegacyDefaultsMigration = [] { ::touchLegacyDefaultsMigration(); };
    services.syncSettings = [](QString reason) { return MacSettingsSyncCoordinator::shared().sync(std::move(reason)); };
    services.settingsNeedSync = [] { return MacSettingsSyncCoordinator::shared().needsSync(); };
    services.refreshContext = [context](UserDataKind kind, std::optional<qint64> revision) {
        return refreshContextKind(context, kind, revision);
    };
    services.contextKindsWithPendingChanges = [context] { return context->kindsWithPendingChanges(); };
    services.historyCloudSyncActive = [history = &m_parts->history] { return history->isCloudSyncActive(); };
    services.syncHistory = [] { return MacHistoryStore::shared().syncWithServer(); };
    services.historyCompletedSyncs = [] { return MacHistoryStore::shared().completedSyncs(); };
    services.refreshQuota = [this] { return statsStore().refreshQuota(); };
    services.requestClipboardSync = [] { ClipboardCloud::shared().requestSync(); };
    services.souls = &souls().localStore();
    services.soulsAligned = [store = &souls()] { store->loadCached(); };
    services.reloadMemories = [store = &m_parts->memories] { return store->reloadIfIdle(); };
    services.loadSkills = [store = &m_parts->skills] { return store->reloadIfIdle(); };
    return std::make_shared<MacCloudSyncService>(std::move(services));
}

MacSettingsSyncCoordinating &LinuxAppEnvironment::settingsSyncCoordinator() { return m_parts->settingsSync; }

std::shared_ptr<MacAnnouncementsProviding> LinuxAppEnvironment::makeAnnouncementsCenter(MacSessionTokenStoring &tokenStore)
{
    // On while someone is signed in and the data terms are accepted.
    AnnouncementsCenter::makeForApp(MacSessionTokenStore(tokenStore.service(), tokenStore.account()),
                                    [auth = std::weak_ptr<MacAuthManaging>(m_parts->auth)] {
                                        const auto manager = auth.lock();
                                        return manager && manager->isSignedIn()
                                               && Preferences::standard().boolValue(MacRootState::kDataConsentKey).value_or(false);
                                    });
    DeepLinkRouter::setActivator([this] { activateApplication(); });
    // The process's centre outlives the application object.
    return std::shared_ptr<MacAnnouncementsProviding>(&AnnouncementsCenter::shared(), [](MacAnnouncementsProviding *) {});
}

std::shared_ptr<MacNavigationRouting> LinuxAppEnvironment::makeNavigationRouter() { return std::make_shared<MacNavigationRouter>(); }
std::shared_ptr<MacShortcutManaging> LinuxAppEnvironment::makeGlobalShortcutManager()
{
    std::unique_ptr<GlobalKeyboard> keyboard = GlobalKeyboard::createDefault();
    m_parts->keyboard = keyboard.get();
    auto service = std::make_shared<MacGlobalShortcutService>(std::move(keyboard), SessionEvents::shared());
    m_parts->shortcuts = service;
    if (const auto hud = m_parts->hud.lock())
        hud->setKeyboard(m_parts->keyboard); // Escape in Velor's own windows
    return service;
}
AccessibilityTrust &LinuxAppEnvironment::accessibility() { return *m_accessibility; }
QString LinuxAppEnvironment::storedSessionToken() { return MacBackendClient::storedSessionToken(); }

MacStatsStoring &LinuxAppEnvironment::statsStore()
{
    if (!m_parts->stats) {
        m_parts->stats = std::make_unique<MacStatsStore>();
        QObject::connect(m_parts->stats.get(), &MacStatsStoring::quotaChanged, this, [] {
            MacCapsuleRules::bumpAll();
            // The account's history-sync feature may have come back.
            MacHistoryStore::shared().noteCloudSyncState();
        });
        MacSettingsSyncCoordinator::shared().setEntitlementsProvider(
            [stats = m_parts->stats.get()] { return stats->entitlements(); });
        m_parts->history.setEntitlementsProvider([stats = m_parts->stats.get()] { return stats->entitlements(); });
        VoiceAgentLook::setStatsStore(m_parts->stats.get());
    }
    return *m_parts->stats;
}

MacHostAccessibilityEnabling &LinuxAppEnvironment::hostAccessibilityEnabler()
{
    if (!m_parts->hostAccessibility)
        m_parts->hostAccessibility = std::make_unique<MacHostAccessibilityEnabler>(Workspace::shared(), Accessibility::shared(),
                                                                                   *m_accessibility);
    return *m_parts->hostAccessibility;
}

std::shared_ptr<MacTextOutputControlling> LinuxAppEnvironment::makeTextOutputController()
{
    if (!m_parts->keySender)
        m_parts->keySender = KeySender::createDefault();
    MacTextOutputEnvironment env = MacTextOutputEnvironment::standard();
    env.keySender = m_parts->keySender.get();
    env.modifiersHeld = [sender = m_parts->keySender.get()] { return sender->modifiersHeld(); };
    // The shortcut service and its keyboard come after the first text output: looked up per call.
    env.mouseDownCount = [app = QPointer(this)]() -> quint64 {
        GlobalKeyboard *keyboard = app && app->m_parts->shortcuts.lock() ? app->m_parts->keyboard : nullptr;
        return keyboard ? keyboard->pointerButtonCount() : 0;
    };
    return std::make_shared<MacTextOutputController>(std::move(env));
}
MacClipboardObserving &LinuxAppEnvironment::clipboardObserver()
{
    // Images a previous run handed to requests and never got to remove.
    MacPasteboardReads::removeLeftoverImages();
    return MacClipboardObserver::shared();
}
MacSettingsApplying &LinuxAppEnvironment::settings() { return m_parts->settings; }
MacCardFontRefreshing &LinuxAppEnvironment::cardFontStore() { return CardFontStore::shared(); }
MacVoiceDialogPresenting &LinuxAppEnvironment::voiceDialogWindow()
{
    if (!m_parts->voiceDialog)
        m_parts->voiceDialog = std::make_unique<MacVoiceDialogWindow>([this] { return makeVoiceDialogController(); });
    return *m_parts->voiceDialog;
}

std::unique_ptr<MacVoiceDialogController> LinuxAppEnvironment::makeVoiceDialogController()
{
    MacVoiceDialogServices services;
    services.validToken = [] { return MacSessionTokenStore(sessionKeychainService(), MacSessionTokenStore::kCurrentAccount).validToken(); };
    services.baseURL = [] { return backendBaseURL(); };
    services.makeAudio = []() -> std::shared_ptr<MacVoiceDialogAudio> { return MacVoiceDialogEngine::create(); };
    services.makeTransport = [] { return std::make_unique<URLSessionWebSocketTransport>(); };
    // Its own text output (and with it the key sender that presses Return).
    services.textOutput = makeTextOutputController();
    services.contextData = &m_parts->sessionContext;
    services.calendar = &m_parts->calendar;
    services.workspace = &Workspace::shared();
    services.keySender = m_parts->keySender.get();
    services.copyText = [](const QString &text) { MacClipboardObserver::shared().copyText(text); };
    services.ownProcess = QCoreApplication::applicationPid();
    return std::make_unique<MacVoiceDialogController>(std::move(services));
}
MacMicrophoneListing &LinuxAppEnvironment::microphones() { return m_parts->microphones; }
MacSoulsStoring &LinuxAppEnvironment::soulsStore() { return souls(); }
MacInsightsSharePresenting &LinuxAppEnvironment::insightsShareSheet() { return MacInsightsSharePresenter::shared(); }
MacTutorialPresenting &LinuxAppEnvironment::tutorialSheet() { return m_parts->tutorialSheet; }

MacSoulsStore &LinuxAppEnvironment::souls()
{
    if (!m_parts->souls) {
        // The persona keys may still sit under their legacy names until the migration ran.
        ::touchLegacyDefaultsMigration();
        m_parts->souls = std::make_unique<MacSoulsStore>(std::make_shared<MacBackendClient>(), Preferences::standard());
    }
    return *m_parts->souls;
}

namespace {

// The logo as a template image: drawn in the ink of the current appearance, so it shows on the
// light and the dark panels that go with each.
QIcon templateIcon(const QString &name)
{
    const QColor ink = MacDesignTokens::ink.resolved(AppAppearance::shared().appearance());
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 44, 64})
        icon.addPixmap(QPixmap::fromImage(MacSymbols::renderTemplateImage(name, ink, QSize(size, size))));
    return icon;
}

const QString kStatusIcon = QStringLiteral("menubar-logo");

} // namespace

void LinuxAppEnvironment::installStatusMenu(MacStatusMenuController &menu)
{
    m_tray = std::make_unique<QSystemTrayIcon>(templateIcon(kStatusIcon));
    connect(&AppAppearance::shared(), &AppAppearance::appearanceChanged, m_tray.get(), [tray = m_tray.get()] {
        tray->setIcon(templateIcon(kStatusIcon));
    });
    m_tray->setToolTip(QStringLiteral("Velor"));
    m_tray->setContextMenu(&menu.menu());
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            activateApplication();
    });
    m_tray->show();
    qCInfo(lcApp).noquote() << QStringLiteral("MAC-START tray=%1").arg(QSystemTrayIcon::isSystemTrayAvailable() ? "shown" : "noTray");
}

void LinuxAppEnvironment::setActivationPolicyRegular(bool regular)
{
    m_regular = regular;
    if (m_window)
        m_window->setFlag(Qt::Tool, !regular);
}

void LinuxAppEnvironment::createMainWindow(MacRootState &root)
{
    // The display font is registered before the window's texts exist: a font added to the font
    // database later makes every window lay all its texts out again, with fresh font caches, on
    // its next frame (the first one included).
    (void)MacDisplayFont::family();
    QQmlApplicationEngine &engine = qmlEngine();
    QVariantMap initial{{QStringLiteral("rootState"), QVariant::fromValue(&root)}};
    // A quiet relaunch after an update starts with its main window hidden. Shown as the window is
    // made and hidden again as its root appears, the window still reaches the screen, and the
    // window manager may give it the focus: that activation would stand for the one the relaunch
    // hands back, and the user's next activation of Velor would be handed back instead.
    if (m_parts->updater && m_parts->updater->quietRelaunchPending())
        initial.insert(QStringLiteral("visible"), false);
    engine.setInitialProperties(initial);
    engine.load(QUrl(QStringLiteral("qrc:/Velor/app/qml/Main.qml")));
    const auto roots = engine.rootObjects();
    m_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.constFirst());
    if (!m_window) {
        qCCritical(lcApp).noquote() << "MAC-START window=failed";
        return;
    }
    m_window->setFlag(Qt::Tool, !m_regular);
    m_scene = std::make_unique<MainWindowScene>(*m_window, engine);
    connect(m_scene.get(), &MainWindowScene::released, this, [] { qCInfo(lcApp).noquote() << "MAC-WINDOW scene=released"; });
    connect(m_scene.get(), &MainWindowScene::restored, this, [this] {
        connect(
            m_window, &QQuickWindow::frameSwapped, this, [] { qCInfo(lcApp).noquote() << "MAC-WINDOW frame=reopened"; },
            Qt::SingleShotConnection);
    });
    connect(
        m_window, &QQuickWindow::frameSwapped, this, [] { qCInfo(lcApp).noquote() << "MAC-START frame=first"; },
        Qt::SingleShotConnection);
    qCInfo(lcApp).noquote() << "MAC-START window=main";
}

QQmlApplicationEngine &LinuxAppEnvironment::qmlEngine()
{
    if (!m_engine) {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/")); // the "Velor" QML module lives at qrc:/Velor
    }
    return *m_engine;
}

void LinuxAppEnvironment::destroyMainWindow()
{
    // The window's QML goes before the state it shows; the engine stays for the capsule's
    // panels, which go with the application.
    m_scene.reset();
    delete m_window.data();
    m_window = nullptr;
}

void LinuxAppEnvironment::activateApplication()
{
    if (!m_window)
        return;
    // show() leaves a minimised window minimised.
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    // What Qt knows of the window can lag behind the window manager (a minimise it has not read
    // yet), and a window manager may take an application's own request for focus stealing: the
    // desktop is asked directly too, as for the user's own action.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        Workspace::shared().activateWindow(m_window->winId());
}

void LinuxAppEnvironment::quit()
{
    QCoreApplication::quit();
}
