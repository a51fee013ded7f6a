// The shortcut manager: state, start and stop, hot-key registration, the event tap's installation,
// health and repair, the key monitors, the server's feature switch, the system's reserved shortcuts,
// the published authorisation status and the stored bindings. What the listeners do with their
// events is in GlobalShortcutManagerKeyEvents.cpp, triggering and holds in
// GlobalShortcutManagerHolds.cpp, capture in GlobalShortcutManagerCapture.cpp.
#include "shortcuts/GlobalShortcutManager.h"

#include "core/BundleInfo.h"
#include "core/Log.h"
#include "shortcuts/SharedInputState.h"
#include "shortcuts/ShortcutListenerLifecycle.h"

#include "platform/preferences/Preferences.h"
#include "platform/session/SessionEvents.h"
#include "platform/time/Clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QThread>

namespace {

// The two keys hold different shapes: here each action name maps to an array of bindings, under
// the older key to one binding. saveShortcuts() writes this key and leaves the older one
// untouched.
const QString kShortcutsKey = QStringLiteral("velor.mac.globalShortcuts.v4");
const QString kLegacyShortcutsKey = QStringLiteral("velor.mac.globalShortcuts.v2");

// Hot-key numbers are this base plus the binding's slot in its action's list, so slot 1 of ask is
// 401. hotKeyBinding() subtracts the base again, so both must use the same table. The gap to the
// next base limits a list: a dictate slot of 100 would get number 200, which is translate's first.
quint32 baseNumber(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::dictate:
        return 100;
    case ShortcutAction::translate:
        return 200;
    case ShortcutAction::ask:
        return 400;
    case ShortcutAction::refine:
        return 500;
    case ShortcutAction::voiceDialog:
        return 600;
    }
    return 0;
}

// The names under which the server's feature table lists an action. An action without a name here,
// such as dictate or refine, cannot be switched off by featureOffActions().
std::optional<QString> featureKey(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::translate:
        return QStringLiteral("translation");
    case ShortcutAction::ask:
        return QStringLiteral("sayIt");
    case ShortcutAction::voiceDialog:
        return QStringLiteral("voiceAgent");
    default:
        return std::nullopt;
    }
}

// Hot keys know four modifier kinds and no sides. A function modifier would be dropped silently
// here, turning Fn+Shift+K into Shift+K, which is why refreshRegistrations() skips such bindings
// before it calls this.
quint32 hotKeyModifiers(ShortcutModifiers modifiers)
{
    quint32 bits = 0;
    if (modifiers.contains(ShortcutModifiers::command))
        bits |= GlobalKeyboard::hotKeyCommand;
    if (modifiers.contains(ShortcutModifiers::shift))
        bits |= GlobalKeyboard::hotKeyShift;
    if (modifiers.contains(ShortcutModifiers::option))
        bits |= GlobalKeyboard::hotKeyOption;
    if (modifiers.contains(ShortcutModifiers::control))
        bits |= GlobalKeyboard::hotKeyControl;
    return bits;
}

// The way back from hotKeyModifiers(), used for the system's own hot keys. Bits other than these
// four are ignored.
ShortcutModifiers modifiersFromHotKeyBits(quint32 bits)
{
    ShortcutModifiers modifiers;
    if (bits & GlobalKeyboard::hotKeyCommand)
        modifiers |= ShortcutModifiers::command;
    if (bits & GlobalKeyboard::hotKeyControl)
        modifiers |= ShortcutModifiers::control;
    if (bits & GlobalKeyboard::hotKeyOption)
        modifiers |= ShortcutModifiers::option;
    if (bits & GlobalKeyboard::hotKeyShift)
        modifiers |= ShortcutModifiers::shift;
    return modifiers;
}

// Flag-word kind bits of a set of kinds, with the side bits a binding names.
quint64 flagsFor(const KeyboardShortcut &shortcut)
{
    // A side bit is added only together with its kind. Command with the left side named gives the
    // command bit and the left-command bit; command without sides gives the command bit alone,
    // which leaves the side open.
    quint64 flags = 0;
    const auto add = [&](qint64 kind, quint64 kindBit, qint64 left, quint64 leftBit, qint64 right, quint64 rightBit) {
        if (!shortcut.modifiers.contains(kind))
            return;
        flags |= kindBit;
        if (shortcut.sides && shortcut.sides->contains(left))
            flags |= leftBit;
        if (shortcut.sides && shortcut.sides->contains(right))
            flags |= rightBit;
    };
    add(ShortcutModifiers::control, ModifierFlags::control, ModifierSides::leftControl, ModifierFlags::leftControl,
        ModifierSides::rightControl, ModifierFlags::rightControl);
    add(ShortcutModifiers::option, ModifierFlags::option, ModifierSides::leftOption, ModifierFlags::leftOption,
        ModifierSides::rightOption, ModifierFlags::rightOption);
    add(ShortcutModifiers::shift, ModifierFlags::shift, ModifierSides::leftShift, ModifierFlags::leftShift,
        ModifierSides::rightShift, ModifierFlags::rightShift);
    add(ShortcutModifiers::command, ModifierFlags::command, ModifierSides::leftCommand, ModifierFlags::leftCommand,
        ModifierSides::rightCommand, ModifierFlags::rightCommand);
    // The function modifier has no left and right variants, so its kind bit is all there is to
    // add.
    if (shortcut.modifiers.contains(ShortcutModifiers::function))
        flags |= ModifierFlags::function;
    return flags;
}

QString yesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }
QString trueFalse(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

// Tests the same category and level that fnTrace() writes to, so a caller can ask first and spare
// itself the building of a long text.
bool fnTraceEnabled()
{
    return lcFnTrace().isInfoEnabled();
}

// The prefix is joined on inside the logging statement, which Qt evaluates only when the category
// is enabled. The text passed in has been built by the caller either way.
void fnTrace(const QString &text)
{
    qCInfo(lcFnTrace).noquote() << QStringLiteral("FN-TRACE ") + text;
}

// Keeps typed characters out of the log: only codes in the listed ranges are written as numbers,
// the rest become the same word. Code 53 gives "53", while 12, 102 and any negative code give
// "char". Widening the ranges could make typed text readable from a log.
QString loggableKeyCode(qint64 keyCode)
{
    const bool named = (keyCode >= 53 && keyCode <= 64) || keyCode == 79 || keyCode == 80 || keyCode == 90
        || (keyCode >= 96 && keyCode <= 101) || keyCode == 103 || (keyCode >= 105 && keyCode <= 255);
    return named ? QString::number(keyCode) : QStringLiteral("char");
}

// The stored bindings are read here, but nothing is registered or listened to before start(). The
// keyboard is kept by address, also inside the tap detector's button-count callback, so it must
// outlive the manager.
GlobalShortcutManager::GlobalShortcutManager(GlobalKeyboard &keyboard, SessionEvents &session, QObject *parent)
    : QObject(parent)
    , m_keyboard(keyboard)
    , m_session(session)
    , m_inputState(&SharedInputState::shared())
    , m_shortcuts(loadShortcuts(Preferences::standard()))
    , m_modifierTaps([keyboard = &keyboard] { return keyboard->pointerButtonCount(); })
{
}

GlobalShortcutManager::~GlobalShortcutManager()
{
    // A keys-up notice that stop() queues from here is not delivered: Qt discards calls still
    // posted to an object when that object is destroyed.
    stop();
}

bool GlobalShortcutManager::globalShortcutsAvailable() const
{
    return m_keyboard.isAvailable();
}

double GlobalShortcutManager::now() const
{
    return Clock::shared().uptimeSeconds();
}

bool GlobalShortcutManager::isMainThread() const
{
    // Compares with the thread this object lives on, not with the application's main thread as
    // such. The two agree as long as the manager is created on the GUI thread and not moved.
    return QThread::currentThread() == thread();
}

// The call is queued even when the caller is already on the manager's thread, so it runs after the
// current handler has returned and cannot re-enter it. Queued calls run in the order they were
// posted.
void GlobalShortcutManager::queueCallback(std::function<void(GlobalShortcutManager &)> call)
{
    // Held weakly: a manager released before the turn comes calls nothing.
    QMetaObject::invokeMethod(
        this, [self = QPointer<GlobalShortcutManager>(this), call = std::move(call)] {
            if (self)
                call(*self);
        },
        Qt::QueuedConnection);
}

// --- stored bindings --------------------------------------------------------------------------

ShortcutMap GlobalShortcutManager::defaultShortcuts()
{
    ShortcutMap map;
    for (ShortcutAction action : ShortcutAction::configurable)
        map[action] = {KeyboardShortcut::defaultShortcut(action)};
    return map;
}

// Tries the current form, then the older one, then the defaults. A value that is missing, does not
// parse, is not an object or holds a malformed binding falls through to the next step, so the
// result has an entry for each configurable action.
ShortcutMap GlobalShortcutManager::loadShortcuts(const Preferences &preferences)
{
    // The current form: an object of arrays of bindings. One malformed binding fails the whole value.
    if (const std::optional<QByteArray> data = preferences.dataValue(kShortcutsKey)) {
        if (const std::optional<Json::Value> root = Json::parse(*data); root && root->is_object()) {
            std::map<QString, QList<KeyboardShortcut>> decoded;
            bool valid = true;
            for (const auto &[name, member] : root->items()) {
                if (!member.is_array()) {
                    valid = false;
                    break;
                }
                QList<KeyboardShortcut> list;
                for (const Json::Value &item : member) {
                    const std::optional<KeyboardShortcut> shortcut = KeyboardShortcut::fromJson(item);
                    if (!shortcut) {
                        valid = false;
                        break;
                    }
                    list.append(*shortcut);
                }
                // The break in the item loop leaves only that loop; this check ends the walk over
                // the actions too. A malformed binding under an unknown name therefore also
                // rejects the value, although valid unknown names are merely ignored below.
                if (!valid)
                    break;
                decoded[QString::fromStdString(name)] = list;
            }
            if (valid) {
                ShortcutMap map = defaultShortcuts();
                for (ShortcutAction action : ShortcutAction::configurable) {
                    const auto found = decoded.find(action.rawValue());
                    // An action that was not stored is passed on as no value, one stored with an
                    // empty array as an empty list. The two are kept apart so that sanitized() can
                    // tell "never set" from "cleared".
                    const std::optional<QList<KeyboardShortcut>> stored =
                        found == decoded.end() ? std::nullopt : std::optional(found->second);
                    map[action] = KeyboardShortcut::sanitized(stored, {KeyboardShortcut::defaultShortcut(action)});
                }
                return map;
            }
        }
    }
    // The older form, read only to migrate: an object of single bindings. Nothing is written here;
    // the next save writes the current form.
    if (const std::optional<QByteArray> data = preferences.dataValue(kLegacyShortcutsKey)) {
        if (const std::optional<Json::Value> root = Json::parse(*data); root && root->is_object()) {
            std::map<QString, KeyboardShortcut> decoded;
            bool valid = true;
            for (const auto &[name, member] : root->items()) {
                const std::optional<KeyboardShortcut> shortcut = KeyboardShortcut::fromJson(member);
                if (!shortcut) {
                    valid = false;
                    break;
                }
                decoded.emplace(QString::fromStdString(name), *shortcut);
            }
            if (valid) {
                ShortcutMap map = defaultShortcuts();
                for (ShortcutAction action : ShortcutAction::configurable) {
                    // An action missing from the older form keeps the default that the map was
                    // filled with; only bindings actually found go through sanitized().
                    const auto found = decoded.find(action.rawValue());
                    if (found == decoded.end())
                        continue;
                    map[action] = KeyboardShortcut::sanitized(QList<KeyboardShortcut>{found->second},
                                                                 {KeyboardShortcut::defaultShortcut(action)});
                }
                return map;
            }
        }
    }
    return defaultShortcuts();
}

// Writes the whole map at once, one array per action, under the raw names that loadShortcuts()
// looks up. An empty list is written as an empty array, so a cleared action stays distinguishable
// from one that was never stored.
void GlobalShortcutManager::saveShortcuts(const ShortcutMap &shortcuts, Preferences &preferences)
{
    Json::Value root = Json::Value::object();
    for (const auto &[action, list] : shortcuts) {
        Json::Value array = Json::Value::array();
        for (const KeyboardShortcut &shortcut : list)
            array.push_back(shortcut.toJson());
        root[Json::utf8(action.rawValue())] = std::move(array);
    }
    // Declared outside the try block so that the write happens only after encoding has succeeded.
    // On failure the previously stored value stays as it was.
    QByteArray data;
    try {
        data = Json::encode(root);
    } catch (...) {
        return; // nothing is written when the map cannot be encoded
    }
    preferences.setValue(kShortcutsKey, data);
}

// Only a missing entry falls back to the default. An entry with an empty list is returned empty
// and means that the action has no binding.
QList<KeyboardShortcut> GlobalShortcutManager::bindings(ShortcutAction action) const
{
    const auto found = m_shortcuts.find(action);
    if (found != m_shortcuts.end())
        return found->second;
    return {KeyboardShortcut::defaultShortcut(action)};
}

// The map and the preferences are both updated before the signal, so a directly connected receiver
// reads the new list. No hot key is registered here: that takes a call of refreshRegistrations().
void GlobalShortcutManager::storeShortcuts(ShortcutAction action, const QList<KeyboardShortcut> &list)
{
    m_shortcuts[action] = list;
    saveShortcuts(m_shortcuts, Preferences::standard());
    Q_EMIT shortcutsChanged();
}

// --- published state ----------------------------------------------------------------------------

void GlobalShortcutManager::setAuthorizationStatus(ShortcutAuthorizationStatus status)
{
    // Repeats are dropped, so refreshAuthorizationStatus() can be run as often as needed without
    // causing notifications for an unchanged status.
    if (m_authorizationStatus == status)
        return;
    m_authorizationStatus = status;
    Q_EMIT authorizationStatusChanged();
}

void GlobalShortcutManager::setCapturing(std::optional<ShortcutAction> action, std::optional<int> index)
{
    if (m_capturingAction == action && m_capturingShortcutIndex == index)
        return;
    // The intercepted keys depend on whether a capture runs, not on which binding it is for.
    // Moving from one slot to another therefore skips the rebuild, while starting or ending a
    // capture makes it, after the members have changed and before receivers are told.
    const bool wasCapturing = isCapturingNow();
    m_capturingAction = action;
    m_capturingShortcutIndex = index;
    if (wasCapturing != isCapturingNow())
        updateInterceptedKeys();
    Q_EMIT capturingChanged();
}

void GlobalShortcutManager::setCaptureNotice(std::optional<ShortcutCaptureNotice> notice)
{
    if (m_captureNotice == notice)
        return;
    m_captureNotice = std::move(notice);
    Q_EMIT captureNoticeChanged();
}

// --- start and stop -----------------------------------------------------------------------------

QString GlobalShortcutManager::buildIdentityDescription(const QString &executablePath)
{
    const QString version = BundleInfo::shortVersion().value_or(QStringLiteral("?"));
    const QString build = BundleInfo::buildVersion().value_or(QStringLiteral("?"));
    QString modified = QStringLiteral("?");
    const QFileInfo executable(executablePath);
    if (!executablePath.isEmpty() && executable.exists()) {
        const QDateTime time = executable.lastModified().toUTC();
        if (time.isValid())
            modified = time.toString(Qt::ISODate);
    }
    // Installed by the system's package manager, run from a mounted image (an AppImage runs from a
    // temporary mount, moved aside like a translocated bundle), or anywhere else.
    const QString folder = executable.absolutePath();
    // The three installed folders must match exactly, the mount marker may stand anywhere in the
    // path. So /usr/bin counts as "applications", but /tmp/.mount_x/usr/bin does not equal it and
    // is reported as "mounted".
    QString location = QStringLiteral("elsewhere");
    if (folder == QLatin1String("/usr/bin") || folder == QLatin1String("/usr/local/bin") || folder == QLatin1String("/opt/velor"))
        location = QStringLiteral("applications");
    else if (folder.contains(QLatin1String("/.mount_")))
        location = QStringLiteral("mounted");
    return QStringLiteral("build version=%1 build=%2 config=release exeModified=%3 location=%4")
        .arg(version, build, modified, location);
}

// The order matters. The handler is in place before hot keys are registered, so an early press has
// a receiver. The tap comes before the registrations, whose last step hands over intercepted keys
// only if a tap exists. The status comes last because it is judged from both. The installers
// return at once if their part is already there, so a second start replaces the callback and
// registers the hot keys anew.
void GlobalShortcutManager::start(std::function<void(ShortcutAction)> onAction)
{
    m_onAction = std::move(onAction);
    qCInfo(lcHotkey).noquote() << "MAC-HOTKEY manager start";
    fnTrace(QStringLiteral("manager start ") + buildIdentityDescription(QCoreApplication::applicationFilePath()));
    if (!m_keyboard.isAvailable())
        qCInfo(lcHotkey).noquote() << "MAC-HOTKEY unavailable reason=noX11Session";
    installHotKeyHandler();
    installListenerLifecycle();
    installEventTap();
    installDictateKeyMonitors();
    refreshRegistrations();
    refreshAuthorizationStatus();
}

// Press state and timers are cleared before the listeners go, so no hold timer is left running for
// a key whose release will not be heard. Unlike resetDictateKeyState(), this also drops the
// modifier hold and the press hold.
void GlobalShortcutManager::stop()
{
    m_dictateKeyIsDown = false;
    m_dictateAwaitingModifierRelease = false;
    m_dictateKeyDownAt.reset();
    m_activeDictateShortcut.reset();
    m_modifierTaps.reset();
    m_modifierHold = {};
    m_pressHold = {};
    m_modifierHoldTimer.cancel();
    m_modifierHoldTimer = {};
    m_mainKeyDictateHoldTimer.cancel();
    m_mainKeyDictateHoldTimer = {};
    m_mainKeyDictateHoldStarted = false;
    m_pressHoldTimer.cancel();
    m_pressHoldTimer = {};
    m_swallowCurrentFlagsChanged = false;
    // No key is heard any more: a chord reported down ends here.
    if (std::exchange(m_shortcutKeysDown, false)) {
        // The flag was cleared by the exchange, so a second stop() does not report again. The
        // notice is queued, and the receiver is looked up when its turn comes, not now.
        queueCallback([](GlobalShortcutManager &self) {
            if (self.onShortcutKeysUp)
                self.onShortcutKeysUp();
        });
    }
    m_shortcutKeysKinds = {};
    m_shortcutKeysPressed.clear();
    cancelCapture();
    // Goes before the tap: its resume callback leads to refreshAuthorizationStatus(), which
    // installs a tap when there is none.
    m_listenerLifecycle.reset();
    tearDownEventTap();
    removeDictateKeyMonitors();
    unregisterHotKeys();
    if (m_hotKeyHandlerInstalled) {
        m_keyboard.removeHotKeyHandler();
        m_hotKeyHandlerInstalled = false;
    }
    setAuthorizationStatus(ShortcutAuthorizationStatus::unknown);
}

// --- the server's feature switch ------------------------------------------------------------------

std::set<ShortcutAction> GlobalShortcutManager::featureOffActions(const std::optional<Entitlements> &entitlements)
{
    std::set<ShortcutAction> off;
    // Without a record, or with a record that has no feature table, nothing is switched off:
    // missing information leaves the shortcuts working.
    if (!entitlements || !entitlements->features)
        return off;
    for (ShortcutAction action : ShortcutAction::configurable) {
        const std::optional<QString> key = featureKey(action);
        if (!key)
            continue;
        // Exactly "off" switches an action off; any other text, or none, leaves it on.
        const auto found = entitlements->features->find(*key);
        if (found != entitlements->features->end() && found->second == QLatin1String("off"))
            off.insert(action);
    }
    return off;
}

// Binding again replaces the earlier source. The remembered set is cleared with it, so the first
// set of the new source is passed on even if it equals the last one of the old source;
// applyFeatureOffActions() then compares it with what is really in force.
void GlobalShortcutManager::bindFeatureOffActions(ShortcutFeatureSource &source)
{
    disconnect(m_featureSwitchObserver);
    m_lastFeatureOffValue.reset();
    // Every published record (the current one first), mapped to its switched-off actions; repeats
    // are dropped and each new set is applied on a later turn of the GUI thread.
    const auto receive = [this, source = QPointer<ShortcutFeatureSource>(&source)] {
        if (!source)
            return;
        std::set<ShortcutAction> off = featureOffActions(source->entitlements());
        if (m_lastFeatureOffValue == off)
            return;
        m_lastFeatureOffValue = off;
        queueCallback([off](GlobalShortcutManager &self) { self.applyFeatureOffActions(off); });
    };
    m_featureSwitchObserver = connect(&source, &ShortcutFeatureSource::quotaChanged, this, receive);
    receive();
}

void GlobalShortcutManager::applyFeatureOffActions(const std::set<ShortcutAction> &actions)
{
    if (actions == m_featureOffActions)
        return;
    m_featureOffActions = actions;
    // Before start() there is no callback and nothing to register again. The set is kept all the
    // same, and start() picks it up through listenedActions().
    if (m_onAction)
        refreshRegistrations();
}

// The common filter for registration, interception and status: a switched-off action keeps its
// stored bindings but is passed over by all of them. The order is that of the configurable
// actions.
QList<ShortcutAction> GlobalShortcutManager::listenedActions() const
{
    QList<ShortcutAction> actions;
    for (ShortcutAction action : ShortcutAction::configurable) {
        if (!m_featureOffActions.count(action))
            actions.append(action);
    }
    return actions;
}

// True when some listened binding is beyond a hot key: modifiers alone, the function key, or a
// named side, since a hot key cannot tell left Command from right. The test must agree with the
// skip in refreshRegistrations(); otherwise a binding could be refused there without the tap being
// asked for here.
bool GlobalShortcutManager::requiresEventTap() const
{
    for (ShortcutAction action : listenedActions()) {
        for (const KeyboardShortcut &shortcut : bindings(action)) {
            if (shortcut.isModifierOnly() || shortcut.modifiers.contains(ShortcutModifiers::function) || shortcut.sides)
                return true;
        }
    }
    return false;
}

bool GlobalShortcutManager::usesFunctionKey() const
{
    for (ShortcutAction action : listenedActions()) {
        for (const KeyboardShortcut &shortcut : bindings(action)) {
            if (shortcut.modifiers.contains(ShortcutModifiers::function))
                return true;
        }
    }
    return false;
}

// --- registration ---------------------------------------------------------------------------------

void GlobalShortcutManager::installHotKeyHandler()
{
    if (m_hotKeyHandlerInstalled)
        return;
    const QPointer<GlobalShortcutManager> self(this);
    const int status = m_keyboard.installHotKeyHandler([self](quint32 id, quint32 kind) {
        if (self)
            self->handleHotKeyEvent(id, kind);
    });
    // Zero means success. After a failure the flag stays false, so a later start() tries again and
    // stop() does not remove a handler that was not installed.
    m_hotKeyHandlerInstalled = status == 0;
    qCInfo(lcHotkey).noquote() << QStringLiteral("MAC-HOTKEY install handler status=%1").arg(status);
}

// Finds the binding behind a hot-key number: 201 for translate is slot 1. The subtraction is done
// in signed 64 bits, so number 100 for translate gives -100 and is refused instead of wrapping to
// a huge slot. The upper check covers a list that has become shorter since the registration.
std::optional<KeyboardShortcut> GlobalShortcutManager::hotKeyBinding(quint32 id, ShortcutAction action) const
{
    const QList<KeyboardShortcut> list = bindings(action);
    const qint64 slot = qint64(id) - qint64(baseNumber(action));
    if (slot < 0 || slot >= list.size())
        return std::nullopt;
    return list.at(slot);
}

// References and the number table are emptied together, so no number stays mapped to an action
// whose hot key is gone.
void GlobalShortcutManager::unregisterHotKeys()
{
    for (quint64 reference : std::as_const(m_hotKeyRefs))
        m_keyboard.unregisterHotKey(reference);
    m_hotKeyRefs.clear();
    m_hotKeyActionsByID.clear();
}

// Rebuilds everything from the current bindings instead of working out differences. The press in
// progress is dropped first, as its binding may no longer exist, and old hot keys are released
// before new ones are requested, because the same numbers and key combinations are used again.
void GlobalShortcutManager::refreshRegistrations()
{
    resetDictateKeyState();
    m_swallowCurrentFlagsChanged = false;
    unregisterHotKeys();
    readSystemReservedShortcuts();
    rebuildModifierBindings();
    for (ShortcutAction action : listenedActions()) {
        const QList<KeyboardShortcut> list = bindings(action);
        for (qsizetype slot = 0; slot < list.size(); ++slot) {
            const KeyboardShortcut &shortcut = list[slot];
            if (shortcut.sides || shortcut.modifiers.contains(ShortcutModifiers::function) || shortcut.isModifierOnly()) {
                qCInfo(lcHotkey).noquote()
                    << QStringLiteral("MAC-HOTKEY register skipped action=%1 reason=eventTapShortcut display=%2")
                           .arg(action.rawValue(), shortcut.compactSymbolName());
                continue;
            }
            // A key without modifiers gets no hot key, and unlike the tap bindings above it is
            // passed over without a log line.
            if (shortcut.modifiers.isEmpty())
                continue;
            const quint32 number = baseNumber(action) + quint32(slot);
            GlobalKeyboard::Registration registration;
            if (shortcut.keyCode < 0 || shortcut.keyCode > 0xFFFFFFFFLL) {
                // A hot key's key code is unsigned; such a stored binding cannot be registered.
                registration.status = GlobalKeyboard::hotKeyParameterStatus;
            } else {
                registration = m_keyboard.registerHotKey(hotKeySignature, number, shortcut.keyCode,
                                                         hotKeyModifiers(shortcut.modifiers));
            }
            // Both parts are needed: the status says it worked, and the reference is the handle by
            // which unregisterHotKeys() can release it. A refused binding is only logged, and the
            // loop goes on with the next one.
            const bool registered = registration.status == 0 && registration.reference.has_value();
            if (registered) {
                m_hotKeyRefs.append(*registration.reference);
                m_hotKeyActionsByID.insert_or_assign(number, action);
            }
            qCInfo(lcHotkey).noquote()
                << QStringLiteral("MAC-HOTKEY register action=%1 keyCode=%2 modifiers=%3 display=%4 status=%5 registered=%6")
                       .arg(action.rawValue())
                       .arg(shortcut.keyCode)
                       .arg(shortcut.modifiers.rawValue)
                       .arg(shortcut.compactSymbolName())
                       .arg(registration.status)
                       .arg(yesNo(registered));
        }
    }
    // The bindings or the switched-off actions may have changed, so the tap's key list has to
    // follow. This runs after the loop and covers the bindings that the loop skipped.
    updateInterceptedKeys();
}

void GlobalShortcutManager::readSystemReservedShortcuts()
{
    // Emptied before asking, so if the system's list cannot be read, nothing counts as reserved
    // instead of an outdated set staying in force.
    m_systemReservedShortcuts.clear();
    const std::optional<QList<GlobalKeyboard::SystemHotKey>> hotKeys = m_keyboard.systemHotKeys();
    if (!hotKeys)
        return;
    for (const GlobalKeyboard::SystemHotKey &hotKey : *hotKeys) {
        if (!hotKey.enabled)
            continue;
        m_systemReservedShortcuts.insert(
            KeyboardShortcut{hotKey.keyCode, modifiersFromHotKeyBits(hotKey.modifiers), std::nullopt});
    }
}

// The keys whose swallow verdict the tap must be able to make stick: Escape (the HUD's cancel), the
// character-viewer alias, Fn+E and every key binding the tap handles. Everything else the tap only
// watches. Outside a capture the tap swallows every press of all but Escape (whose verdict depends
// on the session), so those are marked as always swallowed: the keyboard layer keeps them from the
// application without waiting for this thread, which may be busy. A capture decides key by key, so
// while one runs nothing is marked (the list is rebuilt when it starts and ends).
void GlobalShortcutManager::updateInterceptedKeys()
{
    QList<GlobalKeyboard::InterceptedKey> keys;
    // Without a tap there is no verdict to keep.
    if (!m_keyboard.hasTap()) {
        // The empty list is sent, not just skipped, so that keys handed over for an earlier tap
        // are not held back any longer.
        m_keyboard.setInterceptedKeys(keys);
        return;
    }
    const bool alwaysSwallowed = !isCapturingNow();
    // Keeps one entry per key and flags, marked as swallowed if any request asks for it. A binding
    // on Fn+E, for example, meets the entry already added for the function key and is merged into
    // it instead of being listed twice.
    const auto add = [&keys](qint64 keyCode, quint64 flags, bool swallowed) {
        for (GlobalKeyboard::InterceptedKey &key : keys) {
            if (key.keyCode == keyCode && key.flags == flags) {
                key.alwaysSwallowed = key.alwaysSwallowed || swallowed;
                return;
            }
        }
        keys.append({keyCode, flags, swallowed});
    };
    add(VirtualKey::escape, 0, false);
    if (dictateHasFunctionOnlyBinding())
        add(VirtualKey::space, ModifierFlags::command | ModifierFlags::control, alwaysSwallowed);
    if (usesFunctionKey())
        add(VirtualKey::e, ModifierFlags::function, alwaysSwallowed);
    for (ShortcutAction action : listenedActions()) {
        for (const KeyboardShortcut &shortcut : bindings(action)) {
            // A binding of modifiers alone has no key to list, and a binding served by a hot key
            // does not need the tap's verdict.
            if (!shortcut.isModifierOnly() && isTapHandled(shortcut))
                add(shortcut.keyCode, flagsFor(shortcut), alwaysSwallowed);
        }
    }
    m_keyboard.setInterceptedKeys(keys);
}

// --- the event tap --------------------------------------------------------------------------------

void GlobalShortcutManager::installEventTap()
{
    if (m_keyboard.hasTap())
        return;
    // Without the permission no tap is attempted. The active flag is cleared, and
    // refreshAuthorizationStatus() can come back here once the permission is there.
    const bool trusted = m_keyboard.isTrusted();
    if (!trusted) {
        m_dictateEventTapActive = false;
        fnTrace(QStringLiteral("tap install skipped accessibility=0"));
        qCInfo(lcHotkey).noquote()
            << QStringLiteral("MAC-HOTKEY dictate eventTap skipped accessibilityTrusted=false listenAccess=%1")
                   .arg(trueFalse(m_keyboard.canListen()));
        return;
    }
    const QPointer<GlobalShortcutManager> self(this);
    const std::optional<QString> location = m_keyboard.installTap([self](const KeyboardEvent &event) {
        // Without the manager the event goes on untouched.
        return self ? self->handleTapEvent(event) : GlobalKeyboard::TapVerdict::pass;
    });
    if (!location) {
        m_dictateEventTapActive = false;
        fnTrace(QStringLiteral("tap install failed accessibility=") + (trusted ? QStringLiteral("1") : QStringLiteral("0")));
        qCInfo(lcHotkey).noquote()
            << QStringLiteral("MAC-HOTKEY dictate eventTap install failed trusted=%1 listenAccess=%2")
                   .arg(trueFalse(trusted), trueFalse(m_keyboard.canListen()));
        return;
    }
    m_keyboard.setTapEnabled(true);
    // The state is read back instead of assumed, since the request to enable may not take effect;
    // the status "listening" rests on this flag. The key list is sent again below because
    // updateInterceptedKeys() sends an empty one while no tap exists.
    m_dictateEventTapActive = m_keyboard.tapIsEnabled();
    ++m_tapGeneration;
    updateInterceptedKeys();
    fnTrace(QStringLiteral("tap installed loc=") + *location + QStringLiteral(" ") + tapHealthDescription());
    qCInfo(lcHotkey).noquote() << QStringLiteral("MAC-HOTKEY dictate eventTap installed location=%1").arg(*location);
}

// The key list is cleared along with the tap: with nobody left to give a verdict, no key may be
// held back. Press state is not touched, so callers that rebuild the tap reset it themselves.
void GlobalShortcutManager::tearDownEventTap()
{
    m_keyboard.removeTap();
    m_keyboard.setInterceptedKeys({});
    m_dictateEventTapActive = false;
}

// "valid" and "enabled" are asked of the keyboard now, while "active" is what was noted at the
// last install or re-enable. A line with enabled=0 active=1 thus shows a tap that was switched off
// since.
QString GlobalShortcutManager::tapHealthDescription() const
{
    if (!m_keyboard.hasTap())
        return QStringLiteral("tap=nil gen=%1").arg(m_tapGeneration);
    return QStringLiteral("valid=%1 enabled=%2 active=%3 gen=%4 reenables=%5")
        .arg(m_keyboard.tapIsValid() ? 1 : 0)
        .arg(m_keyboard.tapIsEnabled() ? 1 : 0)
        .arg(m_dictateEventTapActive ? 1 : 0)
        .arg(m_tapGeneration)
        .arg(m_tapReenables);
}

// There are three cases: an invalid tap is replaced, an enabled one is left alone together with
// the press in progress, and a disabled one is switched on again.
void GlobalShortcutManager::reenableEventTap()
{
    if (!m_keyboard.hasTap())
        return;
    if (!m_keyboard.tapIsValid()) {
        fnTrace(QStringLiteral("tap invalid -> rebuild"));
        tearDownEventTap();
        m_modifierTaps.reset();
        resetDictateKeyState();
        m_swallowCurrentFlagsChanged = false;
        installEventTap();
        return;
    }
    if (m_keyboard.tapIsEnabled()) {
        fnTrace(QStringLiteral("tap reenable skipped (already enabled)"));
        return;
    }
    // While the tap was off a key release may have passed unseen. Keeping the press would leave
    // the dictate key down with no event to end it, so it is discarded before events flow again.
    m_modifierTaps.reset();
    resetDictateKeyState();
    m_swallowCurrentFlagsChanged = false;
    m_keyboard.setTapEnabled(true);
    m_dictateEventTapActive = m_keyboard.tapIsEnabled();
    ++m_tapReenables;
    fnTrace(QStringLiteral("tap reenabled ok=%1 -> press discarded").arg(m_dictateEventTapActive ? 1 : 0));
    // If switching on did not help, a fresh tap is tried once. installEventTap() sets the flag
    // anew, so the log line below tells the outcome of that attempt, while the trace above tells
    // that of the first.
    if (!m_dictateEventTapActive) {
        tearDownEventTap();
        installEventTap();
    }
    qCInfo(lcHotkey).noquote() << QStringLiteral("MAC-HOTKEY dictate eventTap reenabled=%1").arg(trueFalse(m_dictateEventTapActive));
}

// --- the dictate key monitors and the lifecycle --------------------------------------------------

void GlobalShortcutManager::installDictateKeyMonitors()
{
    if (m_localDictateKeyMonitor || m_globalDictateKeyMonitor)
        return;
    const QPointer<GlobalShortcutManager> self(this);
    const auto handler = [self](const KeyboardEvent &event) {
        if (self)
            self->handleDictateMonitorEvent(event);
        return GlobalKeyboard::TapVerdict::pass; // the local monitor hands every event on unchanged
    };
    // Only key presses and releases are asked for; changes of modifiers alone do not reach these
    // monitors.
    const quint64 mask = GlobalKeyboard::keyDownMask | GlobalKeyboard::keyUpMask;
    m_localDictateKeyMonitor = m_keyboard.addLocalMonitor(mask, handler);
    m_globalDictateKeyMonitor = m_keyboard.addGlobalMonitor(mask, handler);
    qCInfo(lcHotkey).noquote() << "MAC-HOTKEY NSEvent monitors installed";
}

void GlobalShortcutManager::removeDictateKeyMonitors()
{
    if (m_localDictateKeyMonitor)
        m_keyboard.removeMonitor(*m_localDictateKeyMonitor);
    if (m_globalDictateKeyMonitor)
        m_keyboard.removeMonitor(*m_globalDictateKeyMonitor);
    // Emptied so that installDictateKeyMonitors() installs again after a stop; it takes either one
    // being set as a sign that both are in place.
    m_localDictateKeyMonitor.reset();
    m_globalDictateKeyMonitor.reset();
}

void GlobalShortcutManager::installListenerLifecycle()
{
    if (m_listenerLifecycle)
        return;
    const QPointer<GlobalShortcutManager> self(this);
    m_listenerLifecycle = std::make_unique<ShortcutListenerLifecycle>(
        m_session,
        [self] {
            fnTrace(QStringLiteral("lifecycle suspend -> discard press"));
            if (self)
                self->suspendListeners();
        },
        [self] {
            if (self)
                self->resumeListeners();
        });
}

void GlobalShortcutManager::suspendListeners()
{
    // The press in progress is forgotten; the press hold, the modifier hold and the measurement stay.
    m_modifierTaps.reset();
    // The tap and the hot keys stay installed; only the memory of the press goes, since its
    // release may happen while the session is away.
    resetDictateKeyState();
    m_swallowCurrentFlagsChanged = false;
}

void GlobalShortcutManager::resumeListeners()
{
    if (m_keyboard.isSecureInputEnabled())
        fnTrace(QStringLiteral("lifecycle resume secureInput=1"));
    // A healthy tap needs nothing. The next check leaves early when permission was already known
    // to be missing and still is. If it has been granted meanwhile, the code goes on, and the
    // refresh installs the tap.
    if (m_keyboard.hasTap() && m_dictateEventTapActive && m_keyboard.tapIsValid() && m_keyboard.tapIsEnabled())
        return;
    if (!m_keyboard.hasTap() && m_authorizationStatus == ShortcutAuthorizationStatus::needsPermission
        && !m_keyboard.isTrusted())
        return;
    fnTrace(QStringLiteral("lifecycle resume tap unhealthy ") + tapHealthDescription() + QStringLiteral(" -> refresh"));
    refreshAuthorizationStatus();
}

// --- authorisation status -------------------------------------------------------------------------

void GlobalShortcutManager::refreshAuthorizationStatus()
{
    // The cases are tried in order: nothing to listen to, permission missing, then repair of the
    // tap, and last the result. The method thus also installs or revives the tap, not just reports
    // on it.
    const QList<ShortcutAction> listened = listenedActions();
    if (listened.isEmpty()) {
        setAuthorizationStatus(ShortcutAuthorizationStatus::unbound);
        return;
    }
    // An action without a stored entry counts as bound by its default.
    bool allEmpty = true;
    for (ShortcutAction action : listened) {
        const auto found = m_shortcuts.find(action);
        if (found == m_shortcuts.end() || !found->second.isEmpty()) {
            allEmpty = false;
            break;
        }
    }
    if (allEmpty) {
        setAuthorizationStatus(ShortcutAuthorizationStatus::unbound);
        return;
    }
    const bool trusted = m_keyboard.isTrusted();
    // Missing permission matters only if some binding needs the tap. With plain hot keys alone the
    // code goes on and can still end in "hotKeysOnly".
    if (requiresEventTap() && !trusted) {
        setAuthorizationStatus(ShortcutAuthorizationStatus::needsPermission);
        return;
    }
    // Removing an invalid tap makes hasTap() false, so the second branch below installs a new one
    // in the same pass when permission is there.
    if (m_keyboard.hasTap() && !m_keyboard.tapIsValid()) {
        tearDownEventTap();
        m_modifierTaps.reset();
        resetDictateKeyState();
        m_swallowCurrentFlagsChanged = false;
    }
    if (m_keyboard.hasTap() && !m_keyboard.tapIsEnabled())
        reenableEventTap();
    else if (!m_keyboard.hasTap() && trusted)
        installEventTap();
    if (!requiresEventTap()) {
        // Judged by the hot keys actually held, so refreshRegistrations() must have run before;
        // asked too early, this would report missing permission.
        setAuthorizationStatus(m_hotKeyRefs.isEmpty() ? ShortcutAuthorizationStatus::needsPermission
                                                      : ShortcutAuthorizationStatus::hotKeysOnly);
        return;
    }
    setAuthorizationStatus(m_dictateEventTapActive ? ShortcutAuthorizationStatus::listening
                                                   : ShortcutAuthorizationStatus::needsPermission);
}

// Forgets the dictate press as a whole. The timer is cancelled as well, so it cannot start a hold
// for a press that no longer counts. The modifier taps are not part of this, which is why callers
// that lost events reset them separately.
void GlobalShortcutManager::resetDictateKeyState()
{
    m_dictateKeyIsDown = false;
    m_dictateAwaitingModifierRelease = false;
    m_dictateKeyDownAt.reset();
    m_activeDictateShortcut.reset();
    m_mainKeyDictateHoldTimer.cancel();
    m_mainKeyDictateHoldTimer = {};
    m_mainKeyDictateHoldStarted = false;
}
