#pragma once

#include "platform/keyboard/GlobalKeyboard.h"

#include <QList>
#include <QSet>

#include <map>
#include <set>

// A scripted stand-in for the whole system keyboard: tests press and release keys (as modifier
// changes, key-downs and key-ups with the right flag word), fire hot keys and local monitor events,
// switch the tap off, refuse registrations, and read back what the manager registered and asked
// to intercept.
class FakeGlobalKeyboard final : public GlobalKeyboard {
    Q_OBJECT

public:
    using GlobalKeyboard::GlobalKeyboard;

    // --- what the session allows
    bool available = true;
    bool trusted = true;
    bool secureInput = false;
    // installTap() fails (no location) while set.
    bool failTapInstall = false;
    // setTapEnabled(true) leaves the tap off while set.
    bool refuseEnable = false;
    // Hot keys another client holds, as (key code, hot-key modifier bits).
    std::set<std::pair<qint64, quint32>> heldElsewhere;
    std::optional<QList<SystemHotKey>> systemKeys = QList<SystemHotKey>{};
    quint64 pointerCount = 0;
    quint64 flagsCount = 0;
    int handlerStatus = 0;

    // --- GlobalKeyboard
    [[nodiscard]] bool isAvailable() const override { return available; }
    [[nodiscard]] bool isTrusted() const override { return trusted; }
    [[nodiscard]] bool isSecureInputEnabled() const override { return secureInput; }
    std::optional<QString> installTap(TapCallback callback) override;
    void removeTap() override;
    [[nodiscard]] bool hasTap() const override { return m_hasTap; }
    [[nodiscard]] bool tapIsValid() const override { return m_hasTap && m_tapValid; }
    [[nodiscard]] bool tapIsEnabled() const override { return m_hasTap && m_tapEnabled; }
    void setTapEnabled(bool enabled) override;
    void setInterceptedKeys(const QList<InterceptedKey> &keys) override { intercepted = keys; }
    int installHotKeyHandler(HotKeyHandler handler) override;
    void removeHotKeyHandler() override { m_hotKeyHandler = {}; }
    Registration registerHotKey(quint32 signature, quint32 id, qint64 keyCode, quint32 modifiers) override;
    void unregisterHotKey(quint64 reference) override { hotKeys.erase(reference); }
    [[nodiscard]] std::optional<QList<SystemHotKey>> systemHotKeys() const override { return systemKeys; }
    std::optional<quint64> addLocalMonitor(quint64 eventMask, MonitorHandler handler) override;
    std::optional<quint64> addGlobalMonitor(quint64 eventMask, MonitorHandler handler) override;
    void removeMonitor(quint64 token) override { m_monitors.erase(token); }
    [[nodiscard]] quint64 pointerButtonCount() const override { return pointerCount; }
    [[nodiscard]] quint64 flagsChangedCount() const override { return flagsCount; }

    // --- what the manager asked for
    struct HotKey {
        quint32 signature;
        quint32 id;
        qint64 keyCode;
        quint32 modifiers;
    };
    std::map<quint64, HotKey> hotKeys;
    QList<InterceptedKey> intercepted;
    int tapInstalls = 0;
    [[nodiscard]] bool hasHotKeyHandler() const { return bool(m_hotKeyHandler); }
    [[nodiscard]] int localMonitorCount() const;
    [[nodiscard]] int globalMonitorCount() const;
    [[nodiscard]] std::optional<HotKey> hotKeyWithId(quint32 id) const;

    // --- scripting. Each call delivers through the tap (when installed and enabled) and returns
    // its verdict; without a tap nothing is delivered and the verdict is pass.
    // The flag word of the modifier keys held now (by virtual key code: 54–63).
    [[nodiscard]] quint64 heldFlags() const;
    TapVerdict pressModifier(qint64 keyCode);
    TapVerdict releaseModifier(qint64 keyCode);
    TapVerdict keyDown(qint64 keyCode, qint64 autorepeat = 0, bool fromThisProcess = false);
    TapVerdict keyUp(qint64 keyCode);
    TapVerdict send(KeyboardEvent event);
    // A media or brightness key (auxiliary control button) going down.
    TapVerdict auxKeyDown(qint64 auxType = 0);
    // The system switching the tap off (and telling the tap so).
    TapVerdict disableTap(KeyboardEvent::Type why = KeyboardEvent::Type::tapDisabledByTimeout);
    // The tap's connection breaking.
    void invalidateTap() { m_tapValid = false; }
    void fireHotKey(quint32 id, quint32 kind);
    // Delivers to the local monitors whose mask takes the event; the last verdict, pass when none.
    TapVerdict sendLocal(const KeyboardEvent &event);
    TapVerdict sendGlobal(const KeyboardEvent &event);
    [[nodiscard]] KeyboardEvent makeEvent(KeyboardEvent::Type type, qint64 keyCode) const;

private:
    TapCallback m_tapCallback;
    bool m_hasTap = false;
    bool m_tapValid = false;
    bool m_tapEnabled = false;
    HotKeyHandler m_hotKeyHandler;
    struct Monitor {
        quint64 mask;
        bool local;
        MonitorHandler handler;
    };
    std::map<quint64, Monitor> m_monitors;
    quint64 m_nextReference = 1;
    std::set<qint64> m_heldModifiers;
};
