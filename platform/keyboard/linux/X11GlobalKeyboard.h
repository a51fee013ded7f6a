#pragma once

#include "platform/keyboard/GlobalKeyboard.h"

#include <QByteArray>
#include <QPoint>
#include <QPointer>

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include <xcb/xcb.h>

class X11LocalKeyFilter;

// The system keyboard on X11.
//
// Two connections, served by one worker thread. The listening connection selects XInput 2 raw key
// and button events on the root window: they arrive whatever window has the focus and whatever
// grabs exist, and become KeyboardEvents (positional key codes, the modifier-flag word tracked from
// the held modifier keys) posted to the GUI thread. The grabbing connection holds the key grabs
// (hot keys and intercepted keys). It must be another client: the server does not send a client
// raw events while that client's own grab is active.
//
// All grabs are synchronous, so a grabbed key press freezes the keyboard until its fate is known. An
// intercepted key first waits for the tap's verdict on the matching raw event, as the tap sees keys
// before hot keys do (at most one second; then the tap reports itself disabled, as a too-slow tap
// is). A key the tap swallowed stays swallowed; otherwise a hot key whose exact modifier kinds are
// held takes it and is reported; anything else is replayed to the focused window. Two kinds of
// press never wait: one the tap always swallows (taken at once), and a key's auto-repeat, which has
// no raw event and so no verdict to wait for (it follows its press: a press we took keeps the
// keyboard ours until its release, so a repeat that reaches a grab belongs to a replayed press).
class X11GlobalKeyboard final : public GlobalKeyboard {
    Q_OBJECT

public:
    // `displayName` empty: $DISPLAY. `allowed` false (a Wayland session) keeps it unavailable; its
    // local monitors still work.
    explicit X11GlobalKeyboard(const QByteArray &displayName = {}, bool allowed = true, QObject *parent = nullptr);
    ~X11GlobalKeyboard() override;

    [[nodiscard]] bool isAvailable() const override { return m_available; }
    [[nodiscard]] bool isTrusted() const override { return m_available; }

    std::optional<QString> installTap(TapCallback callback) override;
    void removeTap() override;
    [[nodiscard]] bool hasTap() const override { return bool(m_tapCallback); }
    [[nodiscard]] bool tapIsValid() const override;
    [[nodiscard]] bool tapIsEnabled() const override { return hasTap() && m_tapEnabled.load(); }
    void setTapEnabled(bool enabled) override;
    void setInterceptedKeys(const QList<InterceptedKey> &keys) override;

    int installHotKeyHandler(HotKeyHandler handler) override;
    void removeHotKeyHandler() override { m_hotKeyHandler = {}; }
    Registration registerHotKey(quint32 signature, quint32 id, qint64 keyCode, quint32 modifiers) override;
    void unregisterHotKey(quint64 reference) override;
    [[nodiscard]] std::optional<QList<SystemHotKey>> systemHotKeys() const override;

    std::optional<quint64> addLocalMonitor(quint64 eventMask, MonitorHandler handler) override;
    std::optional<quint64> addGlobalMonitor(quint64 eventMask, MonitorHandler handler) override;
    void removeMonitor(quint64 token) override;

    [[nodiscard]] quint64 pointerButtonCount() const override { return m_pointerDowns.load(); }
    [[nodiscard]] quint64 flagsChangedCount() const override { return m_flagsChanges.load(); }

    // The X modifier mask a flag word's kinds (and named sides) stand for on this server.
    [[nodiscard]] quint16 modifierMask(quint64 flags) const;

    // Raw-event translation, exposed for the benchmark: turns one XInput 2 raw event into the
    // KeyboardEvent the tap receives (tracking the held modifier keys), or none.
    struct RawTranslation {
        KeyboardEvent event;
        quint8 xKeyCode = 0;
        quint32 serverTime = 0;
        bool press = false;
    };
    std::optional<RawTranslation> translateRawEvent(const xcb_generic_event_t *event);

private:
    struct GrabKey {
        quint8 keyCode;
        quint16 mask;
        friend auto operator<=>(const GrabKey &, const GrabKey &) = default;
    };
    struct HotKeyEntry {
        quint32 id;
        // Exactly these kinds must be held (flag-word kind bits), so Right Ctrl (the Fn kind) does
        // not fire a Control hot key although X sees both as Control.
        quint64 kinds;
    };
    struct Intercept {
        quint64 flags;
        bool alwaysSwallowed;
    };
    struct GrabEntry {
        std::map<quint64, HotKeyEntry> hotKeys; // by registration reference
        // The intercepted keys this grab serves (several flag words may share one X modifier mask).
        std::vector<Intercept> intercepts;
    };
    // The last raw press of an X key: its server time, the flag word then, and whether the tap was
    // asked for a verdict on it.
    struct RawPress {
        quint32 time = 0;
        quint64 flags = 0;
        bool verdictAsked = false;
        bool seen = false;
    };
    struct PendingVerdict {
        GrabKey key;
        quint32 time;
        quint64 heldKinds;
        std::chrono::steady_clock::time_point deadline;
    };
    struct Monitor {
        quint64 mask;
        MonitorHandler handler;
    };

    void connectToDisplay(const QByteArray &displayName);
    void readModifierMapping();
    bool grab(const GrabKey &key);
    void ungrab(const GrabKey &key);
    void releaseEntryIfUnused(const GrabKey &key);
    void run();
    void drainListener();
    void handleListenerEvent(xcb_generic_event_t *event);
    void handleGrabEvent(xcb_generic_event_t *event);
    void allowLocked(quint32 time, bool swallow, quint8 keyCode);
    // The raw press a grabbed press belongs to; none for an auto-repeat. Reads the listening
    // connection up to now first when that press has not been read yet.
    std::optional<RawPress> rawPressOf(quint8 keyCode, quint32 time);
    // Whether the tap swallows every press of the X key with these flags (an intercepted key marked
    // so whose flags they satisfy).
    bool alwaysSwallowedLocked(quint8 keyCode, quint64 flags) const;
    // Ends a frozen grab: swallowed when the tap said so, else taken as a hot key whose exact kinds
    // are held, else replayed to the focused window.
    void finishGrabLocked(const GrabKey &grabbed, quint32 time, quint64 heldKinds, std::optional<TapVerdict> verdict);
    void expirePendingLocked();
    void deliver(const KeyboardEvent &event, quint8 keyCode, quint32 time, bool needsVerdict);
    void resolve(quint8 keyCode, quint32 time, TapVerdict verdict);
    void postHotKey(quint32 id, quint32 kind);
    TapVerdict deliverLocal(const KeyboardEvent &event);
    // Worker: a raw left or right button press goes to the global mouse monitors with the
    // pointer's position then; on the GUI thread, only when no window of ours is there.
    void noticeMouseDown(const xcb_generic_event_t *event);
    void deliverGlobalMouseDown(KeyboardEvent::Type type, QPoint position);

    xcb_connection_t *m_listen = nullptr;
    xcb_connection_t *m_grab = nullptr;
    quint32 m_root = 0;
    quint8 m_inputOpcode = 0;
    bool m_available = false;
    bool m_rawEvents = false;
    std::atomic<bool> m_connectionBroken{false};
    std::set<quint16> m_xtestDevices;

    // Modifier bits of the X keys (by X key code) and the lock masks grabs must ignore.
    std::array<quint16, 256> m_keyMask{};
    quint16 m_numLockMask = 0;

    // Worker thread state; the held keys and flags only on the worker.
    std::thread m_worker;
    int m_wakeFd = -1;
    std::atomic<bool> m_stopping{false};
    std::bitset<256> m_keysDown;
    std::bitset<256> m_modifiersDown;
    std::array<RawPress, 256> m_rawPresses{};
    std::atomic<quint64> m_heldFlags{0};
    std::atomic<quint64> m_pointerDowns{0};
    std::atomic<quint64> m_flagsChanges{0};

    // Shared between the GUI thread and the worker.
    mutable std::mutex m_lock;
    std::map<GrabKey, GrabEntry> m_grabs;
    std::set<quint8> m_interceptedKeyCodes;
    std::optional<PendingVerdict> m_pending;
    std::deque<std::tuple<quint8, quint32, TapVerdict>> m_earlyVerdicts;
    // The key whose press we took: the keyboard stays grabbed by us until it is released.
    std::optional<quint8> m_activeGrabKey;
    std::optional<quint32> m_activeHotKey;
    std::atomic<bool> m_tapEnabled{false};
    std::atomic<bool> m_tapInstalled{false};

    // GUI thread.
    TapCallback m_tapCallback;
    HotKeyHandler m_hotKeyHandler;
    std::map<quint64, GrabKey> m_hotKeyReferences; // registration reference → its grab
    QList<InterceptedKey> m_interceptedKeys;
    std::set<GrabKey> m_interceptGrabs;
    quint64 m_nextReference = 1;
    std::map<quint64, Monitor> m_localMonitors;
    std::map<quint64, Monitor> m_globalMouseMonitors;
    std::atomic<bool> m_watchesMouseDowns{false}; // read by the worker
    X11LocalKeyFilter *m_localFilter = nullptr;
};
