#pragma once

#include "platform/keyboard/KeyboardEvent.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The system-wide keyboard as the global shortcuts need it: an event tap that sees every key and
// modifier change in every application, registered hot keys for plain key combinations, local key
// monitors for the application's own windows, and the counters and checks around them. Events and
// callbacks arrive on the GUI thread. All key codes and modifier words are those of KeyboardEvent.
//
// Linux (X11): the tap listens to XInput 2 raw events on its own connection (the global mouse-down
// monitors too: a raw button press outside every window of this application); hot keys are key grabs
// on the root window. A raw event cannot be held back, so for the keys the tap may have to swallow
// the tap asks for interceptedKeys: they are grabbed, held while the tap decides, then swallowed or
// replayed to the focused window.
class GlobalKeyboard : public QObject {
    Q_OBJECT

public:
    enum class TapVerdict { pass, swallow };
    using TapCallback = std::function<TapVerdict(const KeyboardEvent &)>;
    using HotKeyHandler = std::function<void(quint32 id, quint32 kind)>;
    using MonitorHandler = std::function<TapVerdict(const KeyboardEvent &)>;

    // Hot-key event kinds.
    static constexpr quint32 hotKeyPressed = 5;
    static constexpr quint32 hotKeyReleased = 6;
    // Hot-key modifier bits.
    static constexpr quint32 hotKeyCommand = 256;
    static constexpr quint32 hotKeyShift = 512;
    static constexpr quint32 hotKeyOption = 2048;
    static constexpr quint32 hotKeyControl = 4096;
    // Registration status when another client already holds the combination.
    static constexpr int hotKeyExistsStatus = -9878;
    // Registration status for a key code the keyboard has no key for.
    static constexpr int hotKeyParameterStatus = -50;

    // A key the tap may swallow: its key code with exactly these modifier kinds held (flag-word kind
    // bits; side bits name the physical key when a side matters).
    struct InterceptedKey {
        qint64 keyCode = 0;
        quint64 flags = 0;
        // The tap swallows every press of it, for as long as this list stands. Such a press is kept
        // from the focused window at once, whether or not the application answers in time; the tap
        // still receives it.
        bool alwaysSwallowed = false;
        friend bool operator==(const InterceptedKey &, const InterceptedKey &) = default;
    };

    // One of the system's own shortcuts (the desktop's key bindings).
    struct SystemHotKey {
        bool enabled = false;
        qint64 keyCode = 0;
        quint32 modifiers = 0; // hot-key modifier bits
    };

    using QObject::QObject;
    ~GlobalKeyboard() override = default;

    // Whether this session lets the application see and send global key events at all (an X11
    // display with XInput 2 and XTest). False on Wayland.
    [[nodiscard]] virtual bool isAvailable() const = 0;
    // Whether the application may listen to every key (the tap can be installed).
    [[nodiscard]] virtual bool isTrusted() const = 0;
    // Whether input monitoring would be allowed (reported in diagnostics).
    [[nodiscard]] virtual bool canListen() const { return isTrusted(); }
    // Whether a secure text field keeps keys from the tap.
    [[nodiscard]] virtual bool isSecureInputEnabled() const { return false; }

    // --- the event tap
    // Installs the tap; returns where it listens ("hid" or "session"), none when it cannot.
    virtual std::optional<QString> installTap(TapCallback callback) = 0;
    virtual void removeTap() = 0;
    [[nodiscard]] virtual bool hasTap() const = 0;
    // The tap still works (its connection is alive).
    [[nodiscard]] virtual bool tapIsValid() const = 0;
    [[nodiscard]] virtual bool tapIsEnabled() const = 0;
    virtual void setTapEnabled(bool enabled) = 0;
    // The keys whose swallow verdict must hold; replaces the previous list.
    virtual void setInterceptedKeys(const QList<InterceptedKey> &keys) = 0;

    // --- hot keys
    // Installs the handler of hot-key presses and releases; returns a status (0 = installed).
    virtual int installHotKeyHandler(HotKeyHandler handler) = 0;
    virtual void removeHotKeyHandler() = 0;
    // Registers a key code with hot-key modifier bits under `id`. Returns a status (0 = registered)
    // and, when registered, a reference for unregisterHotKey.
    struct Registration {
        int status = 0;
        std::optional<quint64> reference;
    };
    virtual Registration registerHotKey(quint32 signature, quint32 id, qint64 keyCode, quint32 modifiers) = 0;
    virtual void unregisterHotKey(quint64 reference) = 0;
    // The system's own shortcuts; none when they cannot be read.
    [[nodiscard]] virtual std::optional<QList<SystemHotKey>> systemHotKeys() const = 0;

    // --- local monitors: key events of the application's own windows
    // Event masks: one bit per event type (1 << type).
    static constexpr quint64 keyDownMask = quint64(1) << quint32(KeyboardEvent::Type::keyDown);
    static constexpr quint64 keyUpMask = quint64(1) << quint32(KeyboardEvent::Type::keyUp);
    static constexpr quint64 flagsChangedMask = quint64(1) << quint32(KeyboardEvent::Type::flagsChanged);
    static constexpr quint64 leftMouseDownMask = quint64(1) << quint32(KeyboardEvent::Type::leftMouseDown);
    static constexpr quint64 rightMouseDownMask = quint64(1) << quint32(KeyboardEvent::Type::rightMouseDown);
    // Returns a token, none when the monitor cannot be added. A local monitor's verdict decides
    // whether the window still receives the event.
    virtual std::optional<quint64> addLocalMonitor(quint64 eventMask, MonitorHandler handler) = 0;
    // A monitor of other applications' events (their mouse-downs; keys where the system offers
    // them); none where the system offers none of the asked kinds. Its verdict is ignored: nothing
    // is ever taken from another application.
    virtual std::optional<quint64> addGlobalMonitor(quint64 eventMask, MonitorHandler handler) = 0;
    virtual void removeMonitor(quint64 token) = 0;

    // --- counters
    // Mouse-button downs (left, right, other; never the wheel) since some origin.
    [[nodiscard]] virtual quint64 pointerButtonCount() const = 0;
    // Modifier changes seen by the system since some origin.
    [[nodiscard]] virtual quint64 flagsChangedCount() const = 0;

    // The keyboard of this session: X11 when there is a usable display, otherwise one that is not
    // available and fails every registration.
    [[nodiscard]] static std::unique_ptr<GlobalKeyboard> createDefault(QObject *parent = nullptr);
};
