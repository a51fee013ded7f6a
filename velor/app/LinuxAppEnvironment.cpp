#include "app/LinuxAppEnvironment.h"

#include "account/AuthManager.h"
#include "account/SessionTokenStoreHandle.h"
#include "account/AccountPageServices.h"
#include "account/InviteStore.h"
#include "feedback/FeedbackForms.h"
#include "feedback/FeedbackSheetPresenter.h"
#include "history/HistoryPageModel.h"
#include "history/HistoryPages.h"
#include "history/HistoryStore.h"
#include "library/ContextPageModel.h"
#include "library/ContextPages.h"
#include "history/LocalHistoryStore.h"
#include "app/AppAppearance.h"
#include "app/ButtonAccessibility.h"
#include "app/VelorPalette.h"
#include "app/RootState.h"
#include "app/DisplayFont.h"
#include "app/MainWindowScene.h"
#include "app/VelorSymbols.h"
#include "app/DesktopLauncher.h"
#include "app/StatusMenuController.h"
#include "app/UnslicedIncubation.h"
#include "app/VelorLanguageModel.h"
#include "backend/BackendClientHandle.h"
#include "backend/RemoteConfigSyncVersions.h"
#include "network/SharedURLSession.h"
#include "core/Log.h"
#include "app/LegacyDefaultsMigration.h"
#include "sync/CloudSyncService.h"
#include "app/AppConfiguration.h"
#include "account/SessionTokenStore.h"
#include "dialog/VoiceDialogController.h"
#include "dialog/VoiceDialogEngine.h"
#include "dialog/VoiceDialogWindow.h"
#include "dialog/URLSessionWebSocketTransport.h"
#include "answer/CardFontRuntime.h"
#include "answer/CardFontStore.h"
#include "hud/CapsuleGlow.h"
#include "hud/CapsuleRules.h"
#include "hud/HUDController.h"
#include "hud/HUDVoiceSurfaceWave.h"
#include "delivery/ClipboardObserver.h"
#include "delivery/DictateLearning.h"
#include "delivery/Pasteboard.h"
#include "platform/accessibility/ScreenReaderStatus.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/dialogs/OpenFileChooser.h"
#include "platform/dialogs/SaveFileChooser.h"
#include "shortcuts/GlobalShortcutService.h"
#include "shortcuts/SystemAudioMuter.h"
#include "delivery/HostAccessibilityEnabler.h"
#include "delivery/TextOutputController.h"
#include "audio/MicrophoneDeviceList.h"
#include "network/CommonHeaders.h"
#include "session/SessionAudioRecorder.h"
#include "session/VoiceSessionController.h"
#include "backend/BackendConfigClient.h"
#include "context/AskContextData.h"
#include "context/CalendarAccess.h"
#include "context/LocationGeocoder.h"
#include "context/WindowScreenshot.h"
#include "platform/screen/WindowPictures.h"
#include "context/KnowledgeFile.h"
#include "context/ContextStore.h"
#include "sync/ClipboardCloud.h"
#include "sync/PhraseSyncEngine.h"
#include "speech/OnDeviceSessionSpeech.h"
#include "shortcuts/InteractionSoundOutput.h"
#include "settings/LaunchSettings.h"
#include "settings/SettingsSyncCoordinator.h"
#include "settings/SettingsSyncLaunch.h"
#include "updates/ApplicationUpdater.h"
#include "updates/Updater.h"
#include "announcements/AnnouncementsCenter.h"
#include "announcements/DeepLinkRouter.h"
#include "window/NavigationRouter.h"
#include "personas/PersonalDataReset.h"
#include "personas/SkillsMemoriesBridge.h"
#include "personas/SoulsStore.h"
#include "window/StatsStore.h"
#include "window/InsightsShareSheet.h"
#include "onboarding/OnboardingTutorialSheet.h"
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
#include <QQmlIncubationController>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QThreadPool>

namespace {

// Finishes what `engine` has begun to make asynchronously and not yet made (its controller makes
// it at the end of the turn), for kQuitIncubationBound at most.
void finishViewsBeingMade(QQmlEngine &engine)
{
    if (QQmlIncubationController *controller = engine.incubationController())
        controller->incubateFor(int(LinuxAppEnvironment::kQuitIncubationBound.count()));
}

QCoro::Task<> refreshQuotaIgnoringResult(StatsStoring &stats)
{
    co_await stats.refreshQuota();
}

// The user-data sync's refresh of one kind of the context library.
QCoro::Task<bool> refreshContextKind(ContextStore *store, UserDataKind kind, std::optional<qint64> revision)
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
    std::unique_ptr<Updater> updater;
    LocalHistoryStore history;
    std::weak_ptr<AuthManaging> auth;
    SettingsSyncLaunch settingsSync;
    std::unique_ptr<StatsStore> stats;
    std::unique_ptr<HostAccessibilityEnabler> hostAccessibility;
    std::unique_ptr<KeySender> keySender;
    // The keyboard inside the shortcut service, for its pointer counter while the service lives.
    GlobalKeyboard *keyboard = nullptr;
    std::weak_ptr<ShortcutManaging> shortcuts;
    LaunchSettings settings;
    std::unique_ptr<VoiceDialogWindow> voiceDialog;
    // The calendar of asks and answers (Evolution Data Server).
    CalendarFetcher calendarReader{CalendarStore::shared()};
    CalendarWriter calendar{CalendarStore::shared()};
    MicrophoneDeviceList microphones;
    std::unique_ptr<SoulsStore> souls;
    // The skills and the memories, each with its own backend client on the stored session; the main
    // window's pages, sign-out and the user-data sync use them.
    SkillsStore skills{std::make_shared<BackendClient>()};
    MemoriesStore memories{std::make_shared<BackendClient>()};
    PersonalDataReset personalData{skills, memories};
    // The invite codes, with their own backend client on the stored session.
    InviteStore invites{std::make_shared<BackendClient>()};
    AskContextData sessionContext{AskContextSources{&calendarReader, &LocationGeocoder::shared()}};
    std::unique_ptr<WindowScreenshot> windowScreenshot;
    std::unique_ptr<ContextStore> contextStore;
    std::unique_ptr<OnDeviceSessionSpeech> sessionSpeech;
    std::weak_ptr<HUDController> hud;
    OnboardingTutorialSheet tutorialSheet;
};

LinuxAppEnvironment::LinuxAppEnvironment(QObject *parent)
    : QObject(parent), m_parts(std::make_unique<Parts>()),
      m_accessibility(std::make_unique<AtspiAccessibilityTrust>())
{
    // A lowered output left behind by a crash or a kill is put back first thing.
    SystemAudioMuter::restoreLeftoverDuck();
    // Settings sync asks before a shorter retention from another device deletes entries here.
    SettingsSyncCoordinator::shared().setHistoryStore(&m_parts->history);
    // The history page model over the local history, with a backend client on the stored session
    // for each sync pass and retry.
    // The context library: its knowledge list is read at launch; the voice session's dictation
    // learning refreshes and undoes through it, and sign-out clears it.
    ContextStoreServices context;
    context.defaults = &Preferences::standard();
    context.container = [] { return KnowledgeFile::localContainer(); };
    context.makeClient = [] { return std::make_shared<BackendClient>(); };
    context.sessionToken = []() -> std::optional<QString> {
        try {
            return BackendClient::storedSessionToken();
        } catch (...) {
            return std::nullopt;
        }
    };
    context.refreshQuota = [this] { return refreshQuotaIgnoringResult(statsStore()); };
    context.latestUserDataRevs = [this] { return statsStore().latestUserDataRevs(); };
    context.makePhraseEngine = PhraseSyncEngine::factory(context.defaults);
    context.runLegacyDefaultsMigration = [] { ::touchLegacyDefaultsMigration(); };
    m_parts->contextStore = std::make_unique<ContextStore>(std::move(context));
    m_parts->contextStore->reloadKnowledge();
    SkillsMemoriesBridge::install(&m_parts->skills, &m_parts->memories);
    AccountPageServices account;
    account.invites = &m_parts->invites;
    account.copyText = [](const QString &text) { ClipboardObserver::shared().copyText(text); };
    account.makeClient = [] { return std::make_shared<BackendClient>(); };
    account.defaults = &Preferences::standard();
    account.touchLegacyDefaultsMigration = [] { ::touchLegacyDefaultsMigration(); };
    account.resetClipboardCloud = [] { ClipboardCloud::shared().reset(); };
    account.requestClipboardSync = [] { ClipboardCloud::shared().requestSync(); };
    account.syncSettingsNow = [](QString reason) -> QCoro::Task<> {
        (void)co_await SettingsSyncCoordinator::shared().sync(std::move(reason));
    };
    account.resetHistory = [] { HistoryStore::shared().reset(); };
    account.clearLocalHistory = [local = &m_parts->history] { local->clearAll(); };
    AccountPageServices::install(std::move(account));
    ContextStore *store = m_parts->contextStore.get();
    m_parts->sessionContext.setDictionaryHooks({[store] { store->scheduleLearnedTermsRefresh(); },
                                                [store](const QString &term) { store->removeDictionaryTerm(term); }});
    m_parts->sessionSpeech = std::make_unique<OnDeviceSessionSpeech>(
        [this]() -> std::optional<Entitlements> { return statsStore().entitlements(); });
    HistoryStoreServices history;
    history.local = &m_parts->history;
    history.backend = [] { return std::make_shared<BackendClient>(); };
    history.contextData = &m_parts->sessionContext;
    HistoryStore::shared().configure(std::move(history));
    // The main window's history destination makes its page model here.
    HistoryPages::shared().setMaker([this](AuthManaging &auth) { return makeHistoryPage(auth); });
    // The main window's library destination makes its page model here.
    ContextPages::shared().setMaker([this](AuthManaging &auth) {
        ContextPageServices services;
        services.auth = &auth;
        services.store = m_parts->contextStore.get();
        services.stats = &statsStore();
        services.requestClipboardSync = [] { ClipboardCloud::shared().requestSync(); };
        services.copyText = [](const QString &text) { ClipboardObserver::shared().copyText(text); };
        services.screenReader = &ScreenReaderStatus::shared();
        services.fileChooser = &OpenFileChooser::shared();
        return std::make_unique<ContextPageModel>(std::move(services));
    });
    // The clipboard library follows the account record's switches and cap; the observer hands it
    // the copies.
    ClipboardCloud::shared().setEntitlementsProvider([this]() -> std::optional<Entitlements> { return statsStore().entitlements(); });
    ClipboardObserver::setCloud(&ClipboardCloud::shared());
    // The dashboard's insights share sheet.
    InsightsShareServices insights;
    insights.history = &HistoryStore::shared();
    insights.backend = [] { return std::make_shared<BackendClient>(); };
    insights.copyImage = [](const QByteArray &png) { ClipboardObserver::shared().copyImage(png); };
    insights.saveChooser = &SaveFileChooser::shared();
    insights.refreshCardFont = [] { return CardFontStore::shared().sync(backendBaseURL()); };
    insights.cardFontSHA256 = [] { return CardFontRuntime::shared().currentSHA256(); };
    InsightsSharePresenter::shared().configure(std::move(insights));
    // The feedback forms attach the kept recording of a picked history entry.
    FeedbackServices feedback;
    feedback.recordingPath = [local = &m_parts->history](const std::optional<QString> &name) { return local->recordingPath(name); };
    FeedbackForms::shared().setServices(std::move(feedback));
}

std::unique_ptr<HistoryPageModel> LinuxAppEnvironment::makeHistoryPage(AuthManaging &auth, QObject *parent)
{
    HistoryPageServices services;
    services.auth = &auth;
    services.store = &HistoryStore::shared();
    services.local = &m_parts->history;
    services.stats = &statsStore();
    services.copyText = [](const QString &text) { ClipboardObserver::shared().copyText(text); };
    services.feedback = &FeedbackSheetPresenter::shared();
    services.screenReader = &ScreenReaderStatus::shared();
    return std::make_unique<HistoryPageModel>(std::move(services), parent);
}

LinuxAppEnvironment::~LinuxAppEnvironment()
{
    // A dialog still open hangs up before the services it uses go.
    m_parts->voiceDialog.reset();
    if (m_parts->stats)
        SettingsSyncCoordinator::shared().setEntitlementsProvider({});
    SettingsSyncCoordinator::shared().setHistoryStore(nullptr);
    HistoryPages::shared().setMaker({});
    ContextPages::shared().setMaker({});
    HistoryStore::shared().configure({});
    FeedbackSheetPresenter::shared().dismiss();
    FeedbackForms::shared().setServices({});
    ClipboardObserver::setCloud(nullptr);
    ClipboardCloud::shared().setEntitlementsProvider({});
    CapsuleGlow::setEntitlementsSource({});
    m_tray.reset();
    m_scene.reset();
    // Views begun after the window went (a panel's, a card's) and not yet made, the event loop
    // having ended, are finished before the engine goes.
    if (m_engine)
        finishViewsBeingMade(*m_engine);
    m_engine.reset();
}

ContextStore &LinuxAppEnvironment::contextStore() { return *m_parts->contextStore; }

Updating &LinuxAppEnvironment::updater()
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

std::shared_ptr<HUDControlling> LinuxAppEnvironment::makeHUDController()
{
    auto hud = std::make_shared<HUDController>(std::make_unique<HUDVoiceSurfaceWave>());
    hud->useEngine(qmlEngine());
    m_parts->hud = hud;
    // The capsule's glow follows the account's switches.
    CapsuleGlow::setEntitlementsSource([this]() -> std::optional<Entitlements> {
        return m_parts->stats ? m_parts->stats->entitlements() : std::nullopt;
    });
    return hud;
}

std::shared_ptr<SessionTokenStoring> LinuxAppEnvironment::makeSessionTokenStore(const QString &service, const QString &account)
{
    return std::make_shared<SessionTokenStoreHandle>(service, account);
}

std::shared_ptr<BackendClienting> LinuxAppEnvironment::makeBackendClient(BackendClienting::BaseURLProvider baseURL,
                                                                          BackendClienting::SessionTokenGetter token)
{
    // Before the first response: the configuration refresh reads and registers through the same
    // data-version bookkeeping that the client's responses feed.
    RemoteConfigSyncVersions::install();
    return std::make_shared<BackendClientHandle>(std::move(baseURL), std::move(token), SharedURLSession::shared());
}

std::shared_ptr<VoiceSessionControlling> LinuxAppEnvironment::makeVoiceSessionController(HUDControlling &hud)
{
    // The session has its own backend client on the stored session.
    auto backend = std::make_shared<BackendClient>();
    VoiceSessionServices services;
    services.hud = &hud;
    services.recorder = std::make_shared<SessionAudioRecorder>();
    services.textOutput = makeTextOutputController();
    services.backend = backend;
    services.soundOutput = InteractionSoundOutput::shared();
    services.history = &m_parts->history;
    services.contextData = &m_parts->sessionContext;
    if (!m_parts->windowScreenshot) {
        m_parts->windowScreenshot = std::make_unique<WindowScreenshot>(Workspace::shared(), WindowPictures::shared(),
                                                                          qint32(QCoreApplication::applicationPid()));
    }
    services.windowCapture = m_parts->windowScreenshot.get();
    services.calendar = &m_parts->calendar;
    services.stats = &statsStore();
    services.speech = m_parts->sessionSpeech.get();
    services.preferences = &Preferences::standard();
    services.configClient = std::make_shared<BackendConfigClient>(backend.get());
    // The learning reports through the session's client; Return/Enter reaches it through the
    // shortcut service's keyboard once that service runs.
    DictateLearning::Platform learningPlatform;
    learningPlatform.keyboard = [env = QPointer(this)]() -> GlobalKeyboard * {
        return env && env->m_parts->shortcuts.lock() ? env->m_parts->keyboard : nullptr;
    };
    learningPlatform.workspace = &Workspace::shared();
    learningPlatform.accessibility = &Accessibility::shared();
    services.learning = std::make_shared<DictateLearning>(backend, Preferences::standard(), true, std::move(learningPlatform));
    services.frontmostApplication = [] { return Workspace::shared().frontmostApplication(); };
    services.browserPageTitle = [](std::optional<RunningApplication> application) {
        return ClipboardObserver::shared().frontmostBrowserTitle(std::move(application));
    };
    services.copyText = [](const QString &text) { ClipboardObserver::shared().copyText(text); };
    services.pasteboardText = [](qint64 maxCharacters) {
        return PasteboardReads::pasteboardText(Clipboard::shared(), maxCharacters);
    };
    services.recentCopyText = [](ResultDestinations::Caret caret, std::optional<qint32> processIdentifier) {
        return ClipboardObserver::shared().recentCopyText(caret, processIdentifier);
    };
    services.saveClipboardImage = [](double maxPixelSize) {
        return PasteboardReads::saveClipboardImageToTemporaryFile(Clipboard::shared(), maxPixelSize);
    };
    return std::make_shared<VoiceSessionController>(std::move(services));
}

std::shared_ptr<AuthManaging> LinuxAppEnvironment::makeAuthManager(SessionTokenStoring &tokenStore)
{
    // Its own e-mail and phone channels on the service; sign-out clears the history's, the
    // context library's, the clipboard library's and the usage statistics' account data, and that
    // of the areas not built yet is stood in for.
    (void)statsStore();
    ClipboardCloud &clipboard = ClipboardCloud::shared();
    auto manager = std::make_shared<AuthManager>(SessionTokenStore(tokenStore.service(), tokenStore.account()),
                                                    AuthManager::Providers {},
                                                    AccountDataServices{&m_parts->history, m_parts->contextStore.get(),
                                                                                  &clipboard, m_parts->stats.get(), &souls(),
                                                                                  &m_parts->personalData, &m_parts->invites,
                                                                                  &AnnouncementsCenter::shared()});
    m_parts->auth = manager;
    // The clipboard library keeps the session it read until a sign-in or sign-out replaces it.
    connect(manager.get(), &AuthManaging::stateChanged, &clipboard, &ClipboardCloud::sessionChanged);
    return manager;
}

std::shared_ptr<CloudSyncing> LinuxAppEnvironment::makeCloudSyncService(BackendClienting &backendClient)
{
    auto *handle = dynamic_cast<BackendClientHandle *>(&backendClient);
    Q_ASSERT(handle);
    ContextStore *context = m_parts->contextStore.get();
    CloudSyncServices services;
    services.backend = &handle->client;
    services.defaults = &Preferences::standard();
    services.runLegacyDefaultsMigration = [] { ::touchLegacyDefaultsMigration(); };
    services.syncSettings = [](QString reason) { return SettingsSyncCoordinator::shared().sync(std::move(reason)); };
    services.settingsNeedSync = [] { return SettingsSyncCoordinator::shared().needsSync(); };
    services.refreshContext = [context](UserDataKind kind, std::optional<qint64> revision) {
        return refreshContextKind(context, kind, revision);
    };
    services.contextKindsWithPendingChanges = [context] { return context->kindsWithPendingChanges(); };
    services.historyCloudSyncActive = [history = &m_parts->history] { return history->isCloudSyncActive(); };
    services.syncHistory = [] { return HistoryStore::shared().syncWithServer(); };
    services.historyCompletedSyncs = [] { return HistoryStore::shared().completedSyncs(); };
    services.refreshQuota = [this] { return statsStore().refreshQuota(); };
    services.requestClipboardSync = [] { ClipboardCloud::shared().requestSync(); };
    services.souls = &souls().localStore();
    services.soulsAligned = [store = &souls()] { store->loadCached(); };
    services.reloadMemories = [store = &m_parts->memories] { return store->reloadIfIdle(); };
    services.loadSkills = [store = &m_parts->skills] { return store->reloadIfIdle(); };
    return std::make_shared<CloudSyncService>(std::move(services));
}

SettingsSyncCoordinating &LinuxAppEnvironment::settingsSyncCoordinator() { return m_parts->settingsSync; }

std::shared_ptr<AnnouncementsProviding> LinuxAppEnvironment::makeAnnouncementsCenter(SessionTokenStoring &tokenStore)
{
    // On while someone is signed in and the data terms are accepted.
    AnnouncementsCenter::makeForApp(SessionTokenStore(tokenStore.service(), tokenStore.account()),
                                    [auth = std::weak_ptr<AuthManaging>(m_parts->auth)] {
                                        const auto manager = auth.lock();
                                        return manager && manager->isSignedIn()
                                               && Preferences::standard().boolValue(RootState::kDataConsentKey).value_or(false);
                                    });
    DeepLinkRouter::setActivator([this] { activateApplication(); });
    // The process's centre outlives the application object.
    return std::shared_ptr<AnnouncementsProviding>(&AnnouncementsCenter::shared(), [](AnnouncementsProviding *) {});
}

std::shared_ptr<NavigationRouting> LinuxAppEnvironment::makeNavigationRouter() { return std::make_shared<NavigationRouter>(); }
std::shared_ptr<ShortcutManaging> LinuxAppEnvironment::makeGlobalShortcutManager()
{
    std::unique_ptr<GlobalKeyboard> keyboard = GlobalKeyboard::createDefault();
    m_parts->keyboard = keyboard.get();
    auto service = std::make_shared<GlobalShortcutService>(std::move(keyboard), SessionEvents::shared());
    m_parts->shortcuts = service;
    if (const auto hud = m_parts->hud.lock())
        hud->setKeyboard(m_parts->keyboard); // Escape in Velor's own windows
    return service;
}
AccessibilityTrust &LinuxAppEnvironment::accessibility() { return *m_accessibility; }
QString LinuxAppEnvironment::storedSessionToken() { return BackendClient::storedSessionToken(); }

StatsStoring &LinuxAppEnvironment::statsStore()
{
    if (!m_parts->stats) {
        m_parts->stats = std::make_unique<StatsStore>();
        QObject::connect(m_parts->stats.get(), &StatsStoring::quotaChanged, this, [] {
            CapsuleRules::bumpAll();
            // The account's history-sync feature may have come back.
            HistoryStore::shared().noteCloudSyncState();
        });
        SettingsSyncCoordinator::shared().setEntitlementsProvider(
            [stats = m_parts->stats.get()] { return stats->entitlements(); });
        m_parts->history.setEntitlementsProvider([stats = m_parts->stats.get()] { return stats->entitlements(); });
        VoiceAgentLook::setStatsStore(m_parts->stats.get());
    }
    return *m_parts->stats;
}

HostAccessibilityEnabling &LinuxAppEnvironment::hostAccessibilityEnabler()
{
    if (!m_parts->hostAccessibility)
        m_parts->hostAccessibility = std::make_unique<HostAccessibilityEnabler>(Workspace::shared(), Accessibility::shared(),
                                                                                   *m_accessibility);
    return *m_parts->hostAccessibility;
}

std::shared_ptr<TextOutputControlling> LinuxAppEnvironment::makeTextOutputController()
{
    if (!m_parts->keySender)
        m_parts->keySender = KeySender::createDefault();
    TextOutputEnvironment env = TextOutputEnvironment::standard();
    env.keySender = m_parts->keySender.get();
    env.modifiersHeld = [sender = m_parts->keySender.get()] { return sender->modifiersHeld(); };
    // The shortcut service and its keyboard come after the first text output: looked up per call.
    env.mouseDownCount = [app = QPointer(this)]() -> quint64 {
        GlobalKeyboard *keyboard = app && app->m_parts->shortcuts.lock() ? app->m_parts->keyboard : nullptr;
        return keyboard ? keyboard->pointerButtonCount() : 0;
    };
    return std::make_shared<TextOutputController>(std::move(env));
}
ClipboardObserving &LinuxAppEnvironment::clipboardObserver()
{
    // Images a previous run handed to requests and never got to remove.
    PasteboardReads::removeLeftoverImages();
    return ClipboardObserver::shared();
}
SettingsApplying &LinuxAppEnvironment::settings() { return m_parts->settings; }
CardFontRefreshing &LinuxAppEnvironment::cardFontStore() { return CardFontStore::shared(); }
VoiceDialogPresenting &LinuxAppEnvironment::voiceDialogWindow()
{
    if (!m_parts->voiceDialog)
        m_parts->voiceDialog = std::make_unique<VoiceDialogWindow>([this] { return makeVoiceDialogController(); });
    return *m_parts->voiceDialog;
}

std::unique_ptr<VoiceDialogController> LinuxAppEnvironment::makeVoiceDialogController()
{
    VoiceDialogServices services;
    services.validToken = [] { return SessionTokenStore(sessionKeychainService(), SessionTokenStore::kCurrentAccount).validToken(); };
    services.baseURL = [] { return backendBaseURL(); };
    services.makeAudio = []() -> std::shared_ptr<VoiceDialogAudio> { return VoiceDialogEngine::create(); };
    services.makeTransport = [] { return std::make_unique<URLSessionWebSocketTransport>(); };
    // Its own text output (and with it the key sender that presses Return).
    services.textOutput = makeTextOutputController();
    services.contextData = &m_parts->sessionContext;
    services.calendar = &m_parts->calendar;
    services.workspace = &Workspace::shared();
    services.keySender = m_parts->keySender.get();
    services.copyText = [](const QString &text) { ClipboardObserver::shared().copyText(text); };
    services.ownProcess = QCoreApplication::applicationPid();
    return std::make_unique<VoiceDialogController>(std::move(services));
}
MicrophoneListing &LinuxAppEnvironment::microphones() { return m_parts->microphones; }
SoulsStoring &LinuxAppEnvironment::soulsStore() { return souls(); }
InsightsSharePresenting &LinuxAppEnvironment::insightsShareSheet() { return InsightsSharePresenter::shared(); }
TutorialPresenting &LinuxAppEnvironment::tutorialSheet() { return m_parts->tutorialSheet; }

SoulsStore &LinuxAppEnvironment::souls()
{
    if (!m_parts->souls) {
        // The persona keys may still sit under their legacy names until the migration ran.
        ::touchLegacyDefaultsMigration();
        m_parts->souls = std::make_unique<SoulsStore>(std::make_shared<BackendClient>(), Preferences::standard());
    }
    return *m_parts->souls;
}

namespace {

// The logo as a template image: drawn in the ink of the current appearance, so it shows on the
// light and the dark panels that go with each.
QIcon templateIcon(const QString &name)
{
    const QColor ink = DesignTokens::ink.resolved(AppAppearance::shared().appearance());
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 44, 64})
        icon.addPixmap(QPixmap::fromImage(VelorSymbols::renderTemplateImage(name, ink, QSize(size, size))));
    return icon;
}

const QString kStatusIcon = QStringLiteral("menubar-logo");

} // namespace

void LinuxAppEnvironment::installStatusMenu(StatusMenuController &menu)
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

void LinuxAppEnvironment::createMainWindow(RootState &root)
{
    // The display font is registered before the window's texts exist: a font added to the font
    // database later makes every window lay all its texts out again, with fresh font caches, on
    // its next frame (the first one included).
    (void)DisplayFont::family();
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
        ButtonAccessibility::install();
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/")); // the "Velor" QML module lives at qrc:/Velor
        // Before the first window, which would set its own, sliced, controller.
        UnslicedIncubationController::install(*m_engine);
    }
    return *m_engine;
}

void LinuxAppEnvironment::destroyMainWindow()
{
    // What the window has begun to make and not yet made (a list's rows beyond its edge) is
    // finished first, while all it shows is still there.
    if (m_engine)
        finishViewsBeingMade(*m_engine);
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
