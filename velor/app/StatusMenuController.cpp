/*
 * Builds a tray menu from the account limits and the interface language, and passes each choice to
 * the service that does the work. Signals drive it: a change of limits or language throws the
 * whole menu away and makes it again, while shortcut texts and submenu contents are read afresh
 * just before they are shown. Feature checks use a stored copy of the limits, not the live
 * account, so that copy must be updated before a rebuild. Picked values are kept by the services,
 * and the check marks are read back from them at the next fill.
 */
#include "app/StatusMenuController.h"

#include "account/AuthManaging.h"
#include "app/L10n.h"
#include "app/ActionRouter.h"
#include "app/VelorLanguageModel.h"
#include "core/Log.h"
#include "dialog/VoiceAudioArbiter.h"
#include "dialog/VoiceDialogPresenting.h"
#include "audio/MicrophoneDevice.h"
#include "audio/MicrophoneListing.h"
#include "shortcuts/ShortcutManaging.h"
#include "updates/Updating.h"
#include "window/NavigationRouting.h"
#include "personas/SoulsStoring.h"

#include "platform/preferences/Preferences.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

// The menu is held by a unique_ptr because a QWidget cannot have a plain QObject as its parent.
StatusMenuController::StatusMenuController(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_menu(std::make_unique<QMenu>())
{
    connect(m_services.stats, &StatsStoring::quotaChanged, this, &StatusMenuController::quotaChanged);
    // Nothing here listens for changed key bindings, so the rows catch up each time the menu is
    // about to open.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusMenuController::refreshBindingTexts);
    // Every title is made in the interface language: a new language makes the menu again.
    connect(&VelorLanguageModel::shared(), &VelorLanguageModel::languageChanged, this, &StatusMenuController::rebuild);
    // Must come before the first rebuild, which reads this copy to decide which items to show.
    m_entitlements = m_services.stats->entitlements();
    rebuild();
}

// Defined here because the header only forward-declares QMenu, and unique_ptr needs the full type
// to delete it.
StatusMenuController::~StatusMenuController() = default;

// Searches the top level only: the entries inside the microphone and persona submenus are not
// found. Null when no item has the name, as for a feature that is off.
QAction *StatusMenuController::item(const QString &name) const
{
    const auto actions = m_menu->actions();
    for (QAction *action : actions) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

bool StatusMenuController::featureOn(ServerFeature feature) const
{
    return Entitlements::featureState(feature, m_entitlements) == ServerFeatureState::on;
}

bool StatusMenuController::actionAvailable(ShortcutAction action) const
{
    // An action that needs no server feature is available whatever the limits are.
    const std::optional<ServerFeature> needed = ActionRouter::feature(action);
    return !needed || featureOn(*needed);
}

void StatusMenuController::quotaChanged()
{
    auto entitlements = m_services.stats->entitlements();
    if (entitlements == m_entitlements)
        return; // the same limits again: nothing to redraw
    m_entitlements = std::move(entitlements);
    rebuild();
}

void StatusMenuController::rebuild()
{
    ++m_buildCount;
    m_menu->clear();
    // The old rows went with the clear; a row skipped in this build must not leave its entry
    // behind.
    m_actionRows.clear();
    // The object name stays the same in every language, so lookups don't depend on the title. An
    // empty `run` makes an item without a click handler.
    const auto addItem = [this](const QString &name, const QString &title, std::function<void()> run) {
        QAction *action = m_menu->addAction(title);
        action->setObjectName(name);
        if (run)
            connect(action, &QAction::triggered, this, std::move(run));
        return action;
    };

    QAction *header = addItem(QStringLiteral("header"), QStringLiteral("Velor"), {});
    header->setEnabled(false);
    m_menu->addSeparator();

    // The shortcut rows show what to press; the shortcuts themselves do the work.
    for (const ShortcutAction::Value action : {ShortcutAction::dictate, ShortcutAction::ask, ShortcutAction::translate}) {
        if (!actionAvailable(action))
            continue;
        QAction *row = addItem(ShortcutAction(action).rawValue(), QString(), {});
        row->setEnabled(false);
        m_actionRows.insert(action, row);
    }
    // The rows were added with empty titles; this gives them their text once all are in the map.
    refreshBindingTexts();

    if (actionAvailable(ShortcutAction::voiceDialog))
        addItem(QStringLiteral("voiceDialog"), L10n::format(QStringLiteral("Lumaro 语音对话")), [this] { openVoiceDialog(); });
    addItem(QStringLiteral("addWord"), L10n::format(QStringLiteral("添加词典词条…")), [this] { addDictionaryWord(); });
    if (featureOn(ServerFeature::knowledgeBase))
        addItem(QStringLiteral("knowledge"), L10n::format(QStringLiteral("知识库")), [this] { openKnowledge(); });
    m_menu->addSeparator();

    auto *microphones = m_menu->addMenu(L10n::format(QStringLiteral("麦克风")));
    // The name goes on the submenu's action, since that is what the menu's action list holds.
    microphones->menuAction()->setObjectName(QStringLiteral("microphones"));
    connect(microphones, &QMenu::aboutToShow, this, [this, microphones] { fillMicrophones(*microphones); });
    fillMicrophones(*microphones);
    auto *souls = m_menu->addMenu(L10n::format(QStringLiteral("灵魂")));
    souls->menuAction()->setObjectName(QStringLiteral("souls"));
    // Unlike the microphones, this submenu is not filled during the build: its entries are first
    // made when it is about to open.
    connect(souls, &QMenu::aboutToShow, this, [this, souls] { fillSouls(*souls); });
    m_menu->addSeparator();

    addItem(QStringLiteral("settings"), L10n::format(QStringLiteral("设置…")), [this] { openSettings(); });
    addItem(QStringLiteral("checkForUpdates"), L10n::format(QStringLiteral("检查更新…")), [this] { checkForUpdates(); });
    m_menu->addSeparator();
    addItem(QStringLiteral("quit"), L10n::format(QStringLiteral("退出 Velor")), [this] {
        // The callback may be unset, and calling an empty std::function throws.
        if (m_services.quit)
            m_services.quit();
    });
}

void StatusMenuController::refreshBindingTexts()
{
    for (auto it = m_actionRows.cbegin(); it != m_actionRows.cend(); ++it) {
        if (!it.value())
            continue;
        const ShortcutAction action(it.key());
        const QStringList bindings = m_services.shortcuts->bindingTexts(action);
        const QString title = L10n::format(action.title());
        // QMenu draws what follows the tab in its shortcut column. Two bindings X and Y give the
        // title, a tab and "X, Y"; with none, the title stands alone.
        it.value()->setText(bindings.isEmpty() ? title : title + QLatin1Char('\t') + bindings.join(QStringLiteral(", ")));
    }
}

void StatusMenuController::fillMicrophones(QMenu &submenu)
{
    submenu.clear();
    const QString current = m_services.preferences->stringValue(kPreferredMicrophoneKey).value_or(MicrophoneDevice::automaticID);
    auto *group = new QActionGroup(&submenu);
    const auto devices = m_services.microphones->availableDevices();
    // Stays -1 when the stored device is not in the list. With three devices and the second one
    // chosen, the log line reads microphones=3 checked=1.
    qsizetype checked = -1;
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const auto &device = devices.at(i);
        QAction *action = submenu.addAction(device.name);
        action->setCheckable(true);
        // setChecked does not emit triggered, so filling the list never writes the preference.
        action->setChecked(device.id == current);
        if (action->isChecked())
            checked = i;
        action->setData(device.id);
        group->addAction(action);
        // The id is captured by value because the device list is gone by the time the entry is
        // clicked.
        connect(action, &QAction::triggered, this, [this, id = device.id] { chooseMicrophone(id); });
    }
    // Where the mark is, by position: device names stay out of the log.
    qCInfo(lcApp).noquote() << QStringLiteral("MAC-MENU microphones=%1 checked=%2").arg(devices.size()).arg(checked);
}

void StatusMenuController::fillSouls(QMenu &submenu)
{
    submenu.clear();
    // Comes before allSouls() so that the list is read after the cached personas are loaded.
    m_services.souls->loadCached();
    auto *group = new QActionGroup(&submenu);
    const auto souls = m_services.souls->allSouls();
    for (const auto &soul : souls) {
        QAction *action = submenu.addAction(L10n::format(soul.name));
        action->setCheckable(true);
        action->setChecked(soul.active);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, id = soul.id] { m_services.souls->activate(id); });
    }
}

void StatusMenuController::openVoiceDialog()
{
    // The audio side is prepared before the dialog is shown; keep this order.
    VoiceAudioArbiter::shared().prepareForVoiceDialog();
    m_services.voiceDialog->show();
}

void StatusMenuController::openSettings()
{
    m_services.navigation->navigate(SidebarItem::settings);
    m_services.activateApplication();
}

void StatusMenuController::addDictionaryWord()
{
    // Signed out, the user lands on the account page and no add request is set, so signing in
    // later does not resume it from here.
    if (m_services.auth->isSignedIn()) {
        m_services.navigation->navigate(SidebarItem::context);
        m_services.navigation->setDictionaryAddRequested(true);
    } else {
        m_services.navigation->navigate(SidebarItem::account);
    }
    m_services.activateApplication();
}

void StatusMenuController::openKnowledge()
{
    if (m_services.auth->isSignedIn()) {
        m_services.navigation->navigate(SidebarItem::context);
        m_services.navigation->setKnowledgeRequested(true);
    } else {
        m_services.navigation->navigate(SidebarItem::account);
    }
    m_services.activateApplication();
}

void StatusMenuController::checkForUpdates()
{
    m_services.updater->checkForUpdates();
}

void StatusMenuController::chooseMicrophone(const QString &id)
{
    m_services.preferences->setValue(kPreferredMicrophoneKey, id);
    // Only the automatic choice is logged by its id; any other is written as "device", which keeps
    // hardware ids out of the log.
    qCInfo(lcApp).noquote() << "MAC-MENU microphone=" + (id == MicrophoneDevice::automaticID ? id : QStringLiteral("device"));
}
