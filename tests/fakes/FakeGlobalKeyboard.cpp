/*
 * Simulates a system keyboard along three separate routes: the event tap, hot keys and event
 * monitors. Key presses become events stamped with the held modifiers and the clock, then pass
 * through send() to the tap callback. Hot keys and monitors are not triggered by those presses;
 * the test fires them with fireHotKey(), sendLocal() and sendGlobal(). A tap starts switched off,
 * so installTap() must be followed by setTapEnabled(true) before events arrive.
 */
#include "fakes/FakeGlobalKeyboard.h"

#include "platform/time/Clock.h"

std::optional<QString> FakeGlobalKeyboard::installTap(TapCallback callback)
{
    // A refused install leaves any earlier tap and the tapInstalls count untouched.
    if (failTapInstall || !trusted)
        return std::nullopt;
    m_tapCallback = std::move(callback);
    m_hasTap = true;
    m_tapValid = true;
    m_tapEnabled = false;
    ++tapInstalls;
    return QStringLiteral("hid");
}

void FakeGlobalKeyboard::removeTap()
{
    m_tapCallback = {};
    m_hasTap = false;
    m_tapValid = false;
    m_tapEnabled = false;
}

void FakeGlobalKeyboard::setTapEnabled(bool enabled)
{
    if (!m_hasTap)
        return;
    // With refuseEnable set, even a tap that was on ends up off.
    m_tapEnabled = enabled && !refuseEnable;
}

int FakeGlobalKeyboard::installHotKeyHandler(HotKeyHandler handler)
{
    // A non-zero status leaves the previous handler installed.
    if (handlerStatus == 0)
        m_hotKeyHandler = std::move(handler);
    return handlerStatus;
}

GlobalKeyboard::Registration FakeGlobalKeyboard::registerHotKey(quint32 signature, quint32 id, qint64 keyCode,
                                                                quint32 modifiers)
{
    if (!available)
        return {hotKeyParameterStatus, std::nullopt};
    if (heldElsewhere.count({keyCode, modifiers}))
        return {hotKeyExistsStatus, std::nullopt};
    // Hot keys and monitors draw from one counter that starts at 1, so 0 is never handed out and
    // no two share a number. Refused registrations use up none.
    const quint64 reference = m_nextReference++;
    hotKeys[reference] = HotKey{signature, id, keyCode, modifiers};
    return {0, reference};
}

std::optional<quint64> FakeGlobalKeyboard::addLocalMonitor(quint64 eventMask, MonitorHandler handler)
{
    const quint64 token = m_nextReference++;
    m_monitors[token] = Monitor{eventMask, true, std::move(handler)};
    return token;
}

std::optional<quint64> FakeGlobalKeyboard::addGlobalMonitor(quint64 eventMask, MonitorHandler handler)
{
    const quint64 token = m_nextReference++;
    m_monitors[token] = Monitor{eventMask, false, std::move(handler)};
    return token;
}

int FakeGlobalKeyboard::localMonitorCount() const
{
    int count = 0;
    for (const auto &[token, monitor] : m_monitors)
        count += monitor.local ? 1 : 0;
    return count;
}

int FakeGlobalKeyboard::globalMonitorCount() const
{
    // Each monitor is either local or global, so the rest of the total is the global count.
    return int(m_monitors.size()) - localMonitorCount();
}

std::optional<FakeGlobalKeyboard::HotKey> FakeGlobalKeyboard::hotKeyWithId(quint32 id) const
{
    for (const auto &[reference, hotKey] : hotKeys) {
        if (hotKey.id == id)
            return hotKey;
    }
    return std::nullopt;
}

quint64 FakeGlobalKeyboard::heldFlags() const
{
    quint64 flags = 0;
    // Rebuilt from the held keys each time instead of toggling bits: with both shifts down,
    // releasing the left one drops leftShift but keeps shift, because the right one still adds it.
    for (qint64 key : m_heldModifiers) {
        switch (key) {
        case VirtualKey::leftControl:
            flags |= ModifierFlags::control | ModifierFlags::leftControl;
            break;
        case VirtualKey::rightControl:
            flags |= ModifierFlags::control | ModifierFlags::rightControl;
            break;
        case VirtualKey::leftOption:
            flags |= ModifierFlags::option | ModifierFlags::leftOption;
            break;
        case VirtualKey::rightOption:
            flags |= ModifierFlags::option | ModifierFlags::rightOption;
            break;
        case VirtualKey::leftShift:
            flags |= ModifierFlags::shift | ModifierFlags::leftShift;
            break;
        case VirtualKey::rightShift:
            flags |= ModifierFlags::shift | ModifierFlags::rightShift;
            break;
        case VirtualKey::leftCommand:
            flags |= ModifierFlags::command | ModifierFlags::leftCommand;
            break;
        case VirtualKey::rightCommand:
            flags |= ModifierFlags::command | ModifierFlags::rightCommand;
            break;
        case VirtualKey::function:
            flags |= ModifierFlags::function;
            break;
        // A key without a case adds no flag, though pressModifier() still records it as held.
        default:
            break;
        }
    }
    return flags;
}

KeyboardEvent FakeGlobalKeyboard::makeEvent(KeyboardEvent::Type type, qint64 keyCode) const
{
    KeyboardEvent event;
    event.type = type;
    event.keyCode = keyCode;
    event.flags = heldFlags();
    event.timestampNs = quint64(Clock::shared().uptime().count());
    return event;
}

GlobalKeyboard::TapVerdict FakeGlobalKeyboard::pressModifier(qint64 keyCode)
{
    // Inserted before the event is built, so the event already carries the new flag. Pressing a
    // held key again changes no flags but still counts and sends.
    m_heldModifiers.insert(keyCode);
    ++flagsCount;
    return send(makeEvent(KeyboardEvent::Type::flagsChanged, keyCode));
}

GlobalKeyboard::TapVerdict FakeGlobalKeyboard::releaseModifier(qint64 keyCode)
{
    // Erased first, so the release event no longer shows this key's flag.
    m_heldModifiers.erase(keyCode);
    ++flagsCount;
    return send(makeEvent(KeyboardEvent::Type::flagsChanged, keyCode));
}

GlobalKeyboard::TapVerdict FakeGlobalKeyboard::keyDown(qint64 keyCode, qint64 autorepeat, bool fromThisProcess)
{
    KeyboardEvent event = makeEvent(KeyboardEvent::Type::keyDown, keyCode);
    event.autorepeat = autorepeat;
    event.fromThisProcess = fromThisProcess;
    return send(event);
}

GlobalKeyboard::TapVerdict FakeGlobalKeyboard::keyUp(qint64 keyCode)
{
    return send(makeEvent(KeyboardEvent::Type::keyUp, keyCode));
}

GlobalKeyboard::TapVerdict FakeGlobalKeyboard::auxKeyDown(qint64 auxType)
{
    KeyboardEvent event = makeEvent(KeyboardEvent::Type::systemDefined, 0);
    event.subtype = 8;
    // An auxType of 3 gives 0x30A00: the type sits above bit 16 and the fixed 0x0A in the byte
    // below.
    event.data1 = (auxType << 16) | (0x0A << 8);
    return send(event);
}

GlobalKeyboard::TapVerdict FakeGlobalKeyboard::disableTap(KeyboardEvent::Type why)
{
    // Switched off before the callback runs, so a callback that calls setTapEnabled(true) leaves
    // the tap on afterwards.
    m_tapEnabled = false;
    if (!m_hasTap || !m_tapCallback)
        return TapVerdict::pass;
    // The system tells a switched-off tap why, once.
    KeyboardEvent event;
    event.type = why;
    // Called directly because send() would drop the event now that the tap is off.
    return m_tapCallback(event);
}

GlobalKeyboard::TapVerdict FakeGlobalKeyboard::send(KeyboardEvent event)
{
    if (!m_hasTap || !m_tapEnabled || !m_tapCallback)
        return TapVerdict::pass;
    return m_tapCallback(event);
}

// The id is not looked up in hotKeys, so a test can also fire one that was never registered.
void FakeGlobalKeyboard::fireHotKey(quint32 id, quint32 kind)
{
    if (m_hotKeyHandler)
        m_hotKeyHandler(id, kind);
}

GlobalKeyboard::TapVerdict FakeGlobalKeyboard::sendLocal(const KeyboardEvent &event)
{
    TapVerdict verdict = TapVerdict::pass;
    // The event type is a bit position in the mask: type 10 matches masks containing 0x400.
    const quint64 bit = quint64(1) << quint32(event.type);
    // A copy: a handler may add or remove monitors.
    const auto monitors = m_monitors;
    for (const auto &[token, monitor] : monitors) {
        // Monitors run in the order they were added, since tokens rise and the map sorts by them.
        // One removed by an earlier handler still gets this event; one added meanwhile waits for
        // the next.
        if (monitor.local && (monitor.mask & bit))
            verdict = monitor.handler(event);
    }
    return verdict;
}

GlobalKeyboard::TapVerdict FakeGlobalKeyboard::sendGlobal(const KeyboardEvent &event)
{
    const quint64 bit = quint64(1) << quint32(event.type);
    const auto monitors = m_monitors;
    for (const auto &[token, monitor] : monitors) {
        if (!monitor.local && (monitor.mask & bit))
            monitor.handler(event);
    }
    // Global monitors only observe, so whatever their handlers return is dropped.
    return TapVerdict::pass;
}
