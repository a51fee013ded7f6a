// The global shortcuts' hot path: every key and modifier change of every application goes through
// it, inside the window system's event path. Measured from one raw X event to the action's callback
// being queued (or the event being passed on), logging off.
#include "shortcuts/GlobalShortcutManager.h"

#include "platform/keyboard/linux/X11GlobalKeyboard.h"
#include "platform/session/SessionEvents.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <xcb/xinput.h>

#include <benchmark/benchmark.h>

namespace {

class QuietSession final : public SessionEvents {
public:
    [[nodiscard]] QWindow *keyWindow() const override { return nullptr; }
};

xcb_input_raw_key_press_event_t rawKey(quint32 xKeyCode, bool press)
{
    xcb_input_raw_key_press_event_t event{};
    event.response_type = XCB_GE_GENERIC;
    event.extension = 0; // the opcode of a keyboard without a display
    event.event_type = press ? XCB_INPUT_RAW_KEY_PRESS : XCB_INPUT_RAW_KEY_RELEASE;
    event.detail = xKeyCode;
    return event;
}

struct Setup {
    Setup()
        : keyboard(QByteArray(), false)
        , manager(keyboard, session)
    {
        QLoggingCategory::setFilterRules(QStringLiteral("ai.velor.mac.*=false"));
        manager.canStartHold = [] { return true; };
        manager.start([this](ShortcutAction) { ++actions; });
    }
    ~Setup() { QLoggingCategory::setFilterRules(QString()); }

    // Translates one raw event and hands it to the tap, as the X layer does on the GUI thread.
    void deliver(const xcb_input_raw_key_press_event_t &raw)
    {
        const auto translation = keyboard.translateRawEvent(reinterpret_cast<const xcb_generic_event_t *>(&raw));
        benchmark::DoNotOptimize(manager.handleTapEvent(translation->event));
    }

    X11GlobalKeyboard keyboard;
    QuietSession session;
    GlobalShortcutManager manager;
    qint64 actions = 0;
};

// A Right Ctrl tap with the default bindings: two modifier changes, the second fires dictate.
void BM_ShortcutRawEventToQueuedAction(benchmark::State &state)
{
    Setup setup;
    const auto down = rawKey(105, true);
    const auto up = rawKey(105, false);
    qint64 rounds = 0;
    for (auto _ : state) {
        setup.deliver(down);
        setup.deliver(up);
        if (++rounds % 512 == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents(); // run the queued callbacks and cancelled timers
            state.ResumeTiming();
        }
    }
    QCoreApplication::processEvents();
    state.counters["actions"] = benchmark::Counter(double(setup.actions), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ShortcutRawEventToQueuedAction);

// A letter typed in some application: key-down and key-up pass through the tap untouched.
void BM_ShortcutTypedKeyPassesThrough(benchmark::State &state)
{
    Setup setup;
    const auto down = rawKey(38, true);
    const auto up = rawKey(38, false);
    for (auto _ : state) {
        setup.deliver(down);
        setup.deliver(up);
    }
}
BENCHMARK(BM_ShortcutTypedKeyPassesThrough);

} // namespace
