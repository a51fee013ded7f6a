#include "platform/keyboard/linux/X11GlobalKeyboard.h"

#include "platform/keyboard/linux/SystemKeyBindings.h"
#include "platform/keyboard/linux/X11KeyCodes.h"
#include "platform/keyboard/linux/X11LocalKeyFilter.h"
#include "platform/keyboard/linux/X11OwnInput.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QLoggingCategory>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>
// xkb.h names a structure member "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcX11Keyboard, "ai.velor.mac.x11-keyboard", QtWarningMsg)

namespace {

using Clock = std::chrono::steady_clock;

// How long a grabbed key may wait for the tap's verdict before it is replayed.
constexpr auto kVerdictTimeout = std::chrono::seconds(1);
constexpr quint16 kLockMask = XCB_MOD_MASK_LOCK;
constexpr quint16 kModifierBits = 0xFF;

struct FreeDeleter {
    void operator()(void *pointer) const { std::free(pointer); }
};
template<typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

quint64 nowNs()
{
    return quint64(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

// Flag-word kind bits only.
constexpr quint64 kKindBits = ModifierFlags::control | ModifierFlags::option | ModifierFlags::shift
    | ModifierFlags::command | ModifierFlags::function;

// Held flags satisfy an intercepted key's flags when exactly its kinds are held and, for every kind
// it names a side of, exactly that side (the rule the shortcuts match key bindings by).
bool flagsSatisfy(quint64 held, quint64 wanted)
{
    using namespace ModifierFlags;
    if ((held & kKindBits) != (wanted & kKindBits))
        return false;
    for (const quint64 pair : {leftControl | rightControl, leftOption | rightOption, leftShift | rightShift,
                               leftCommand | rightCommand}) {
        if ((wanted & pair) && (held & pair) != (wanted & pair))
            return false;
    }
    return true;
}

quint64 kindsFromHotKeyBits(quint32 modifiers)
{
    quint64 kinds = 0;
    if (modifiers & GlobalKeyboard::hotKeyCommand)
        kinds |= ModifierFlags::command;
    if (modifiers & GlobalKeyboard::hotKeyShift)
        kinds |= ModifierFlags::shift;
    if (modifiers & GlobalKeyboard::hotKeyOption)
        kinds |= ModifierFlags::option;
    if (modifiers & GlobalKeyboard::hotKeyControl)
        kinds |= ModifierFlags::control;
    return kinds;
}

} // namespace

X11GlobalKeyboard::X11GlobalKeyboard(const QByteArray &displayName, bool allowed, QObject *parent)
    : GlobalKeyboard(parent)
{
    m_localFilter = new X11LocalKeyFilter([this](const KeyboardEvent &event) { return deliverLocal(event); }, this);
    if (!allowed) {
        qCInfo(lcX11Keyboard).noquote() << "X11 keyboard off: not an X11 session";
        return;
    }
    connectToDisplay(displayName);
    if (!m_listen)
        return;
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_worker = std::thread([this] { run(); });
}

X11GlobalKeyboard::~X11GlobalKeyboard()
{
    m_stopping = true;
    if (m_wakeFd >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof one);
    }
    if (m_worker.joinable())
        m_worker.join();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_grab) {
        // A frozen keyboard must never outlive us.
        xcb_allow_events(m_grab, XCB_ALLOW_REPLAY_KEYBOARD, XCB_CURRENT_TIME);
        xcb_ungrab_key(m_grab, XCB_GRAB_ANY, m_root, XCB_MOD_MASK_ANY);
        xcb_flush(m_grab);
        xcb_disconnect(m_grab);
    }
    if (m_listen)
        xcb_disconnect(m_listen);
}

void X11GlobalKeyboard::connectToDisplay(const QByteArray &displayName)
{
    const char *name = displayName.isEmpty() ? nullptr : displayName.constData();
    if (!name && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qCInfo(lcX11Keyboard).noquote() << "X11 keyboard off: no DISPLAY";
        return;
    }
    int screenNumber = 0;
    xcb_connection_t *listen = xcb_connect(name, &screenNumber);
    xcb_connection_t *grab = xcb_connect(name, nullptr);
    if (xcb_connection_has_error(listen) || xcb_connection_has_error(grab)) {
        qCInfo(lcX11Keyboard).noquote() << "X11 keyboard off: cannot open the display";
        xcb_disconnect(listen);
        xcb_disconnect(grab);
        return;
    }
    m_listen = listen;
    m_grab = grab;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_listen));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;

    // XInput 2.2: raw events reach every client that selected them, grabs or not.
    const xcb_query_extension_reply_t *input = xcb_get_extension_data(m_listen, &xcb_input_id);
    if (input && input->present) {
        m_inputOpcode = input->major_opcode;
        XcbReply<xcb_input_xi_query_version_reply_t> version(
            xcb_input_xi_query_version_reply(m_listen, xcb_input_xi_query_version(m_listen, 2, 2), nullptr));
        if (version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 2))) {
            struct {
                xcb_input_event_mask_t header;
                quint32 mask;
            } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                        XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE
                            | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
            xcb_generic_error_t *error =
                xcb_request_check(m_listen, xcb_input_xi_select_events_checked(m_listen, m_root, 1, &selection.header));
            m_rawEvents = error == nullptr;
            std::free(error);
        }
        // Synthetic input arrives from the XTEST slave keyboards.
        XcbReply<xcb_input_xi_query_device_reply_t> devices(
            xcb_input_xi_query_device_reply(m_listen, xcb_input_xi_query_device(m_listen, XCB_INPUT_DEVICE_ALL), nullptr));
        if (devices) {
            for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem; xcb_input_xi_device_info_next(&it)) {
                const QByteArray deviceName(xcb_input_xi_device_info_name(it.data), xcb_input_xi_device_info_name_length(it.data));
                if (it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD && deviceName.contains("XTEST"))
                    m_xtestDevices.insert(it.data->deviceid);
            }
        }
    }
    const xcb_query_extension_reply_t *test = xcb_get_extension_data(m_grab, &xcb_test_id);
    const bool xtest = test && test->present;

    // Key repeats of a grabbed key arrive as presses only, never as a release and a new press.
    const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(m_grab, &xcb_xkb_id);
    if (xkb && xkb->present) {
        std::free(xcb_xkb_use_extension_reply(m_grab, xcb_xkb_use_extension(m_grab, 1, 0), nullptr));
        std::free(xcb_xkb_per_client_flags_reply(
            m_grab,
            xcb_xkb_per_client_flags(m_grab, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
            nullptr));
    }
    readModifierMapping();
    m_available = m_rawEvents && xtest;
    qCInfo(lcX11Keyboard).noquote() << QStringLiteral("X11 keyboard rawEvents=%1 xtest=%2").arg(m_rawEvents).arg(xtest);
}

void X11GlobalKeyboard::readModifierMapping()
{
    m_keyMask.fill(0);
    XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(m_grab, xcb_get_modifier_mapping(m_grab), nullptr));
    if (!mapping)
        return;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code)
                m_keyMask[code] |= quint16(1u << modifier);
        }
    }
    m_numLockMask = m_keyMask[X11KeyCodes::numLock] ? m_keyMask[X11KeyCodes::numLock] : quint16(XCB_MOD_MASK_2);
}

quint16 X11GlobalKeyboard::modifierMask(quint64 flags) const
{
    using namespace ModifierFlags;
    const auto maskOf = [this](quint8 key, quint16 fallback) { return m_keyMask[key] ? m_keyMask[key] : fallback; };
    quint16 mask = 0;
    if (flags & control)
        mask |= maskOf(X11KeyCodes::leftControl, XCB_MOD_MASK_CONTROL);
    if (flags & function)
        mask |= maskOf(X11KeyCodes::rightControl, XCB_MOD_MASK_CONTROL);
    if (flags & shift)
        mask |= (flags & rightShift) && !(flags & leftShift) ? maskOf(X11KeyCodes::rightShift, XCB_MOD_MASK_SHIFT)
                                                            : maskOf(X11KeyCodes::leftShift, XCB_MOD_MASK_SHIFT);
    if (flags & option)
        mask |= (flags & rightOption) && !(flags & leftOption) ? maskOf(X11KeyCodes::rightAlt, XCB_MOD_MASK_1)
                                                              : maskOf(X11KeyCodes::leftAlt, XCB_MOD_MASK_1);
    if (flags & command)
        mask |= (flags & rightCommand) && !(flags & leftCommand) ? maskOf(X11KeyCodes::rightSuper, XCB_MOD_MASK_4)
                                                                : maskOf(X11KeyCodes::leftSuper, XCB_MOD_MASK_4);
    return mask;
}

// --- grabs ------------------------------------------------------------------------------------------

bool X11GlobalKeyboard::grab(const GrabKey &key)
{
    // With and without Caps Lock and Num Lock, so the lock state never hides the combination.
    const quint16 locks[] = {0, kLockMask, m_numLockMask, quint16(kLockMask | m_numLockMask)};
    std::vector<xcb_void_cookie_t> cookies;
    for (quint16 lock : locks) {
        cookies.push_back(xcb_grab_key_checked(m_grab, 1, m_root, key.mask | lock, key.keyCode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_SYNC));
    }
    bool refused = false;
    for (xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(m_grab, cookie)) {
            refused = true; // BadAccess: another client holds the combination
            std::free(error);
        }
    }
    if (refused)
        ungrab(key);
    return !refused;
}

void X11GlobalKeyboard::ungrab(const GrabKey &key)
{
    const quint16 locks[] = {0, kLockMask, m_numLockMask, quint16(kLockMask | m_numLockMask)};
    for (quint16 lock : locks)
        xcb_ungrab_key(m_grab, key.keyCode, m_root, key.mask | lock);
    xcb_flush(m_grab);
}

void X11GlobalKeyboard::releaseEntryIfUnused(const GrabKey &key)
{
    bool release = false;
    {
        std::lock_guard guard(m_lock);
        const auto found = m_grabs.find(key);
        if (found != m_grabs.end() && found->second.hotKeys.empty() && found->second.intercepts.empty()) {
            m_grabs.erase(found);
            release = true;
        }
    }
    if (release)
        ungrab(key);
}

GlobalKeyboard::Registration X11GlobalKeyboard::registerHotKey(quint32 /*signature*/, quint32 id, qint64 keyCode,
                                                               quint32 modifiers)
{
    if (!m_grab)
        return {hotKeyParameterStatus, std::nullopt};
    const std::optional<quint8> code = X11KeyCodes::xKeyCode(keyCode);
    if (!code)
        return {hotKeyParameterStatus, std::nullopt};
    const quint64 kinds = kindsFromHotKeyBits(modifiers);
    const GrabKey key{*code, modifierMask(kinds)};
    bool needsGrab = false;
    {
        std::lock_guard guard(m_lock);
        needsGrab = !m_grabs.count(key);
    }
    if (needsGrab && !grab(key))
        return {hotKeyExistsStatus, std::nullopt};
    const quint64 reference = m_nextReference++;
    {
        std::lock_guard guard(m_lock);
        m_grabs[key].hotKeys[reference] = HotKeyEntry{id, kinds};
    }
    m_hotKeyReferences[reference] = key;
    return {0, reference};
}

void X11GlobalKeyboard::unregisterHotKey(quint64 reference)
{
    const auto found = m_hotKeyReferences.find(reference);
    if (found == m_hotKeyReferences.end())
        return;
    const GrabKey key = found->second;
    m_hotKeyReferences.erase(found);
    {
        std::lock_guard guard(m_lock);
        if (auto entry = m_grabs.find(key); entry != m_grabs.end())
            entry->second.hotKeys.erase(reference);
    }
    releaseEntryIfUnused(key);
}

int X11GlobalKeyboard::installHotKeyHandler(HotKeyHandler handler)
{
    m_hotKeyHandler = std::move(handler);
    return 0;
}

void X11GlobalKeyboard::setInterceptedKeys(const QList<InterceptedKey> &keys)
{
    m_interceptedKeys = keys;
    if (!m_grab)
        return;
    std::map<GrabKey, std::vector<Intercept>> wanted;
    for (const InterceptedKey &key : keys) {
        if (const std::optional<quint8> code = X11KeyCodes::xKeyCode(key.keyCode))
            wanted[GrabKey{*code, modifierMask(key.flags)}].push_back(Intercept{key.flags, key.alwaysSwallowed});
    }
    for (const GrabKey &key : std::set<GrabKey>(m_interceptGrabs)) {
        if (wanted.count(key))
            continue;
        {
            std::lock_guard guard(m_lock);
            if (auto entry = m_grabs.find(key); entry != m_grabs.end())
                entry->second.intercepts.clear();
        }
        m_interceptGrabs.erase(key);
        releaseEntryIfUnused(key);
    }
    for (auto &[key, intercepts] : wanted) {
        if (!m_interceptGrabs.count(key)) {
            bool needsGrab = false;
            {
                std::lock_guard guard(m_lock);
                needsGrab = !m_grabs.count(key);
            }
            if (needsGrab && !grab(key)) {
                // Another client holds it: the tap still sees the key but cannot keep it from the window.
                qCInfo(lcX11Keyboard).noquote()
                    << QStringLiteral("X11 keyboard intercept refused keyCode=%1 mask=%2").arg(key.keyCode).arg(key.mask);
                continue;
            }
            m_interceptGrabs.insert(key);
        }
        std::lock_guard guard(m_lock);
        m_grabs[key].intercepts = std::move(intercepts);
    }
    std::lock_guard guard(m_lock);
    m_interceptedKeyCodes.clear();
    for (const GrabKey &key : m_interceptGrabs)
        m_interceptedKeyCodes.insert(key.keyCode);
}

bool X11GlobalKeyboard::alwaysSwallowedLocked(quint8 keyCode, quint64 flags) const
{
    for (auto it = m_grabs.lower_bound(GrabKey{keyCode, 0}); it != m_grabs.end() && it->first.keyCode == keyCode; ++it) {
        for (const Intercept &intercept : it->second.intercepts) {
            if (intercept.alwaysSwallowed && flagsSatisfy(flags, intercept.flags))
                return true;
        }
    }
    return false;
}

std::optional<QList<GlobalKeyboard::SystemHotKey>> X11GlobalKeyboard::systemHotKeys() const
{
    return SystemKeyBindings::read(m_grab);
}

// --- the tap ----------------------------------------------------------------------------------------

std::optional<QString> X11GlobalKeyboard::installTap(TapCallback callback)
{
    if (!m_available || m_connectionBroken)
        return std::nullopt;
    m_tapCallback = std::move(callback);
    m_tapEnabled = false;
    m_tapInstalled = true;
    // Raw events come from the devices themselves, before any window sees them.
    return QStringLiteral("hid");
}

void X11GlobalKeyboard::removeTap()
{
    m_tapCallback = {};
    m_tapInstalled = false;
    m_tapEnabled = false;
    // A key waiting for a verdict goes on to its window.
    std::lock_guard guard(m_lock);
    if (m_pending) {
        finishGrabLocked(m_pending->key, m_pending->time, m_pending->heldKinds, std::nullopt);
        m_pending.reset();
    }
}

bool X11GlobalKeyboard::tapIsValid() const
{
    return hasTap() && !m_connectionBroken.load();
}

void X11GlobalKeyboard::setTapEnabled(bool enabled)
{
    if (!hasTap())
        return;
    m_tapEnabled = enabled && !m_connectionBroken;
}

// --- the worker -------------------------------------------------------------------------------------

void X11GlobalKeyboard::run()
{
    pollfd fds[3] = {{xcb_get_file_descriptor(m_listen), POLLIN, 0},
                     {xcb_get_file_descriptor(m_grab), POLLIN, 0},
                     {m_wakeFd, POLLIN, 0}};
    while (!m_stopping) {
        int timeoutMs = -1;
        {
            std::lock_guard guard(m_lock);
            if (m_pending) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_pending->deadline - Clock::now());
                timeoutMs = int(std::max<qint64>(0, left.count()) + 1);
            }
        }
        // Events xcb already read off the socket are not signalled by poll.
        drainListener();
        while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_grab)) {
            handleGrabEvent(event);
            std::free(event);
        }
        const int ready = ::poll(fds, 3, timeoutMs);
        if (m_stopping)
            break;
        if (ready < 0 && errno != EINTR)
            break;
        if (xcb_connection_has_error(m_listen) || xcb_connection_has_error(m_grab)) {
            m_connectionBroken = true;
            break;
        }
        drainListener();
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_grab)) {
            drainListener(); // the raw events of a grabbed key come first: keep the held modifiers current
            handleGrabEvent(event);
            std::free(event);
        }
        std::lock_guard guard(m_lock);
        expirePendingLocked();
    }
    if (m_connectionBroken)
        qCWarning(lcX11Keyboard).noquote() << "X11 keyboard connection lost";
}

void X11GlobalKeyboard::drainListener()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_listen)) {
        handleListenerEvent(event);
        std::free(event);
    }
}

std::optional<X11GlobalKeyboard::RawTranslation> X11GlobalKeyboard::translateRawEvent(const xcb_generic_event_t *event)
{
    if ((event->response_type & 0x7F) != XCB_GE_GENERIC)
        return std::nullopt;
    const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
    if (generic->extension != m_inputOpcode)
        return std::nullopt;
    const auto *raw = reinterpret_cast<const xcb_input_raw_key_press_event_t *>(event);
    if (raw->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
        // The wheel (buttons 4–7) is not a mouse-down.
        if (raw->detail < 4 || raw->detail > 7)
            ++m_pointerDowns;
        return std::nullopt;
    }
    if (raw->event_type != XCB_INPUT_RAW_KEY_PRESS && raw->event_type != XCB_INPUT_RAW_KEY_RELEASE)
        return std::nullopt;
    if (raw->detail > 255)
        return std::nullopt;
    const quint8 code = quint8(raw->detail);
    const bool press = raw->event_type == XCB_INPUT_RAW_KEY_PRESS;
    RawTranslation translation;
    translation.xKeyCode = code;
    translation.serverTime = raw->time;
    translation.press = press;
    KeyboardEvent &out = translation.event;
    out.timestampNs = nowNs();
    out.fromThisProcess = m_xtestDevices.count(raw->sourceid) && X11OwnInput::consume(code, press);

    if (const std::optional<X11KeyCodes::ModifierKey> modifier = X11KeyCodes::modifierKey(code)) {
        m_modifiersDown.set(code, press);
        quint64 flags = 0;
        for (int key = 0; key < 256; ++key) {
            if (m_modifiersDown.test(size_t(key))) {
                if (const auto held = X11KeyCodes::modifierKey(quint8(key)))
                    flags |= held->flags;
            }
        }
        m_heldFlags = flags;
        ++m_flagsChanges;
        out.type = KeyboardEvent::Type::flagsChanged;
        out.keyCode = modifier->virtualKeyCode;
        out.flags = flags;
        return translation;
    }
    out.flags = m_heldFlags.load();
    if (const std::optional<qint64> auxType = X11KeyCodes::auxiliaryKeyType(code)) {
        out.type = KeyboardEvent::Type::systemDefined;
        out.subtype = 8;
        out.data1 = (*auxType << 16) | ((press ? 0x0A : 0x0B) << 8);
        return translation;
    }
    out.keyCode = X11KeyCodes::virtualKeyCode(code);
    if (press) {
        // The server repeats a held key without raw events; a second press is a repeat all the same.
        out.type = KeyboardEvent::Type::keyDown;
        out.autorepeat = m_keysDown.test(code) ? 1 : 0;
        m_keysDown.set(code);
    } else {
        out.type = KeyboardEvent::Type::keyUp;
        m_keysDown.reset(code);
    }
    return translation;
}

void X11GlobalKeyboard::handleListenerEvent(xcb_generic_event_t *event)
{
    if (m_watchesMouseDowns)
        noticeMouseDown(event);
    const std::optional<RawTranslation> translation = translateRawEvent(event);
    // A switched-off tap hears nothing of what happens while it is off.
    if (!translation || !m_tapInstalled || !m_tapEnabled)
        return;
    bool needsVerdict = false;
    if (translation->press) {
        {
            std::lock_guard guard(m_lock);
            // A press the tap always swallows is taken without waiting for it.
            needsVerdict = m_interceptedKeyCodes.count(translation->xKeyCode) > 0
                && !alwaysSwallowedLocked(translation->xKeyCode, translation->event.flags);
        }
        m_rawPresses[translation->xKeyCode] = RawPress{translation->serverTime, translation->event.flags, needsVerdict, true};
    }
    QMetaObject::invokeMethod(
        this,
        [this, event = translation->event, code = translation->xKeyCode, time = translation->serverTime, needsVerdict] {
            deliver(event, code, time, needsVerdict);
        },
        Qt::QueuedConnection);
}

void X11GlobalKeyboard::handleGrabEvent(xcb_generic_event_t *event)
{
    const quint8 type = event->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return;
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    // Whose press this is, before the lock: finding out may read the listening connection.
    std::optional<RawPress> rawPress;
    if (type == XCB_KEY_PRESS && m_tapInstalled && m_tapEnabled) {
        bool keyboardTaken = false;
        {
            std::lock_guard guard(m_lock);
            keyboardTaken = m_activeGrabKey.has_value();
        }
        if (!keyboardTaken)
            rawPress = rawPressOf(key->detail, key->time);
    }
    std::lock_guard guard(m_lock);
    if (type == XCB_KEY_RELEASE) {
        if (m_activeGrabKey == key->detail) {
            m_activeGrabKey.reset();
            if (const std::optional<quint32> id = std::exchange(m_activeHotKey, std::nullopt))
                postHotKey(*id, hotKeyReleased);
        }
        return;
    }
    if (m_activeGrabKey) {
        // The keyboard is ours until the taken key is released: its repeats and any other keys
        // pressed meanwhile arrive here. Nothing is frozen, so a replay is ignored by the server;
        // should the keyboard be frozen after all, it goes on to its window rather than stall.
        if (key->detail != *m_activeGrabKey) {
            xcb_allow_events(m_grab, XCB_ALLOW_REPLAY_KEYBOARD, key->time);
            xcb_flush(m_grab);
        }
        return;
    }
    // A passive grab just fired: the keyboard is frozen until we allow events.
    const quint16 mask = key->state & kModifierBits & ~quint16(kLockMask | m_numLockMask);
    const GrabKey grabbed{key->detail, mask};
    const quint64 heldKinds = (rawPress ? rawPress->flags : m_heldFlags.load()) & kKindBits;
    const auto entry = m_grabs.find(grabbed);
    // Without a raw press the tap never hears of this one: an auto-repeat goes where its press went.
    if (entry == m_grabs.end() || entry->second.intercepts.empty() || !m_tapInstalled || !m_tapEnabled || !rawPress) {
        finishGrabLocked(grabbed, key->time, heldKinds, std::nullopt);
        return;
    }
    if (alwaysSwallowedLocked(key->detail, rawPress->flags)) {
        finishGrabLocked(grabbed, key->time, heldKinds, TapVerdict::swallow);
        return;
    }
    // The intercepted keys changed since the raw press was read: no verdict was asked for, so none
    // will come.
    if (!rawPress->verdictAsked) {
        finishGrabLocked(grabbed, key->time, heldKinds, std::nullopt);
        return;
    }
    // The tap decides first, as it sees keys before hot keys do.
    for (auto it = m_earlyVerdicts.begin(); it != m_earlyVerdicts.end(); ++it) {
        if (std::get<0>(*it) == key->detail && std::get<1>(*it) == key->time) {
            const TapVerdict verdict = std::get<2>(*it);
            m_earlyVerdicts.erase(it);
            finishGrabLocked(grabbed, key->time, heldKinds, verdict);
            return;
        }
    }
    m_pending = PendingVerdict{grabbed, key->time, heldKinds, Clock::now() + kVerdictTimeout};
}

std::optional<X11GlobalKeyboard::RawPress> X11GlobalKeyboard::rawPressOf(quint8 keyCode, quint32 time)
{
    const auto matching = [this, keyCode, time]() -> std::optional<RawPress> {
        const RawPress &press = m_rawPresses[keyCode];
        return press.seen && press.time == time ? std::optional(press) : std::nullopt;
    };
    if (const std::optional<RawPress> press = matching())
        return press;
    // The server sends a press's raw event before the press itself, but on the other connection: a
    // round trip there brings in everything sent before it.
    std::free(xcb_get_input_focus_reply(m_listen, xcb_get_input_focus(m_listen), nullptr));
    drainListener();
    return matching();
}

void X11GlobalKeyboard::finishGrabLocked(const GrabKey &grabbed, quint32 time, quint64 heldKinds,
                                         std::optional<TapVerdict> verdict)
{
    if (verdict == TapVerdict::swallow) {
        allowLocked(time, true, grabbed.keyCode);
        return;
    }
    const auto entry = m_grabs.find(grabbed);
    if (entry != m_grabs.end()) {
        for (const auto &[reference, hotKey] : entry->second.hotKeys) {
            // Without raw events the grab's own modifier mask is all there is to go by.
            if (!m_rawEvents || hotKey.kinds == heldKinds) {
                allowLocked(time, true, grabbed.keyCode);
                m_activeHotKey = hotKey.id;
                postHotKey(hotKey.id, hotKeyPressed);
                return;
            }
        }
    }
    allowLocked(time, false, grabbed.keyCode);
}

void X11GlobalKeyboard::allowLocked(quint32 time, bool swallow, quint8 keyCode)
{
    if (swallow)
        m_activeGrabKey = keyCode;
    xcb_allow_events(m_grab, swallow ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD, time);
    xcb_flush(m_grab);
}

void X11GlobalKeyboard::expirePendingLocked()
{
    if (!m_pending || Clock::now() < m_pending->deadline)
        return;
    // The tap took too long: the key goes on to its window, and the tap is switched off and told so,
    // as the system does with a tap that holds up the keyboard.
    finishGrabLocked(m_pending->key, m_pending->time, m_pending->heldKinds, std::nullopt);
    m_pending.reset();
    m_tapEnabled = false;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_tapCallback)
                return;
            KeyboardEvent event;
            event.type = KeyboardEvent::Type::tapDisabledByTimeout;
            event.timestampNs = nowNs();
            m_tapCallback(event);
        },
        Qt::QueuedConnection);
}

void X11GlobalKeyboard::postHotKey(quint32 id, quint32 kind)
{
    QMetaObject::invokeMethod(
        this,
        [this, id, kind] {
            if (m_hotKeyHandler)
                m_hotKeyHandler(id, kind);
        },
        Qt::QueuedConnection);
}

// --- on the GUI thread ------------------------------------------------------------------------------

void X11GlobalKeyboard::deliver(const KeyboardEvent &event, quint8 keyCode, quint32 time, bool needsVerdict)
{
    TapVerdict verdict = TapVerdict::pass;
    if (m_tapCallback && m_tapEnabled)
        verdict = m_tapCallback(event);
    if (needsVerdict)
        resolve(keyCode, time, verdict);
}

void X11GlobalKeyboard::resolve(quint8 keyCode, quint32 time, TapVerdict verdict)
{
    std::lock_guard guard(m_lock);
    if (m_pending && m_pending->key.keyCode == keyCode && m_pending->time == time) {
        finishGrabLocked(m_pending->key, time, m_pending->heldKinds, verdict);
        m_pending.reset();
        return;
    }
    // The grab's own event has not been read yet: keep the verdict for it.
    m_earlyVerdicts.emplace_back(keyCode, time, verdict);
    while (m_earlyVerdicts.size() > 32)
        m_earlyVerdicts.pop_front();
}

// --- local monitors ---------------------------------------------------------------------------------

std::optional<quint64> X11GlobalKeyboard::addLocalMonitor(quint64 eventMask, MonitorHandler handler)
{
    const quint64 token = m_nextReference++;
    m_localMonitors[token] = Monitor{eventMask, std::move(handler)};
    return token;
}

std::optional<quint64> X11GlobalKeyboard::addGlobalMonitor(quint64 eventMask, MonitorHandler handler)
{
    // X11 has no separate view of other applications' keys: the tap is that view. Their
    // mouse-downs come from the raw button events the listener already receives.
    const quint64 mouse = eventMask & (leftMouseDownMask | rightMouseDownMask);
    if (!mouse || !m_rawEvents)
        return std::nullopt;
    const quint64 token = m_nextReference++;
    m_globalMouseMonitors[token] = Monitor{mouse, std::move(handler)};
    m_watchesMouseDowns = true;
    return token;
}

void X11GlobalKeyboard::removeMonitor(quint64 token)
{
    m_localMonitors.erase(token);
    m_globalMouseMonitors.erase(token);
    m_watchesMouseDowns = !m_globalMouseMonitors.empty();
}

void X11GlobalKeyboard::noticeMouseDown(const xcb_generic_event_t *event)
{
    if ((event->response_type & 0x7F) != XCB_GE_GENERIC)
        return;
    const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
    if (generic->extension != m_inputOpcode || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
        return;
    const auto *raw = reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event);
    if (raw->detail != 1 && raw->detail != 3)
        return;
    const KeyboardEvent::Type type = raw->detail == 1 ? KeyboardEvent::Type::leftMouseDown : KeyboardEvent::Type::rightMouseDown;
    // Raw events carry no position: where the pointer is now is where the click went.
    XcbReply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(m_listen, xcb_query_pointer(m_listen, m_root), nullptr));
    if (!pointer)
        return;
    const QPoint position(pointer->root_x, pointer->root_y);
    QMetaObject::invokeMethod(this, [this, type, position] { deliverGlobalMouseDown(type, position); }, Qt::QueuedConnection);
}

void X11GlobalKeyboard::deliverGlobalMouseDown(KeyboardEvent::Type type, QPoint position)
{
    // A click in one of our own windows is the local monitors' (the raw event sees it too). The
    // pointer is in the server's pixels, a window's geometry in Qt's scaled ones: a screen keeps
    // its top-left corner, and what lies right and below it is scaled.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible())
            continue;
        const qreal scale = window->devicePixelRatio();
        const QPointF origin = window->screen() ? QPointF(window->screen()->geometry().topLeft()) : QPointF();
        const QRectF logical(window->geometry());
        const QRectF native((logical.topLeft() - origin) * scale + origin, logical.size() * scale);
        if (native.contains(QPointF(position)))
            return;
    }
    KeyboardEvent event;
    event.type = type;
    event.timestampNs = nowNs();
    const quint64 bit = quint64(1) << quint32(type);
    const auto monitors = m_globalMouseMonitors; // a handler may remove monitors
    for (const auto &[token, monitor] : monitors) {
        if (monitor.mask & bit)
            monitor.handler(event);
    }
}

GlobalKeyboard::TapVerdict X11GlobalKeyboard::deliverLocal(const KeyboardEvent &event)
{
    const quint64 bit = quint64(1) << quint32(event.type);
    TapVerdict verdict = TapVerdict::pass;
    // A copy: a handler may add or remove monitors.
    const auto monitors = m_localMonitors;
    for (const auto &[token, monitor] : monitors) {
        if ((monitor.mask & bit) && monitor.handler(event) == TapVerdict::swallow)
            verdict = TapVerdict::swallow;
    }
    return verdict;
}

// --- the session's keyboard -------------------------------------------------------------------------

std::unique_ptr<GlobalKeyboard> GlobalKeyboard::createDefault(QObject *parent)
{
    // Under Wayland, X11 only sees the windows of X11 clients: global keys are out of reach.
    const bool wayland = qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    return std::make_unique<X11GlobalKeyboard>(QByteArray(), !wayland, parent);
}
