// Delivery's own costs: saving and restoring the user's clipboard around a paste on a real X
// server (another client owns it), the insertion check's comparison on a long field, and Velor's
// work from deliver() to the posted paste chord on doubles.
#include "delivery/ClipboardObserver.h"
#include "delivery/InsertionCheck.h"
#include "delivery/Pasteboard.h"
#include "delivery/TextOutputController.h"
#include "fakes/FakeClipboardCloud.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/clipboard/linux/X11Clipboard.h"
#include "platform/keyboard/KeySender.h"
#include "platform/time/Scheduler.h"
#include "platform/windows/Workspace.h"
#include "remoteconfig/RemoteConfig.h"
#include "shortcuts/SharedInputState.h"

#include "support/PrivateXServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A display of its own with two clipboard clients: the application that copied, and Velor.
struct Display {
    // If the X server does not start, both clipboards stay null, and snapshotAndRestore() tests
    // for that before it touches them.
    Display()
    {
        x = std::make_unique<PrivateXServer>(false);
        if (!x->isRunning())
            return;
        owner = std::make_unique<X11Clipboard>(x->display());
        velor = std::make_unique<X11Clipboard>(x->display());
    }
    // Declared first so that it is destroyed last: both clipboards were opened on this server's
    // display and must go before it.
    std::unique_ptr<PrivateXServer> x;
    std::unique_ptr<X11Clipboard> owner;
    std::unique_ptr<X11Clipboard> velor;
};

Display *g_display = nullptr;

Display &display()
{
    if (!g_display) {
        g_display = new Display;
        // Post routines run while the application object is being destroyed, so the clipboards and
        // their server end there and not during static destruction after main. Clearing the
        // pointer keeps it from dangling.
        qAddPostRoutine([] {
            delete g_display;
            g_display = nullptr;
        });
    }
    return *g_display;
}

// Times one round of taking the snapshot, writing the delivered text and restoring the snapshot.
// The owner's write is kept out of the time, but it has to happen in each round: without it, the
// second round would find contents that velor itself wrote back in the first.
void snapshotAndRestore(benchmark::State &state, const ClipboardPairs &contents)
{
    // Log lines written inside the loop would be counted in the measured time.
    QLoggingCategory::setFilterRules(QStringLiteral("ai.velor.mac.*=false"));
    Display &d = display();
    // The null test comes first because a display whose server failed has no velor to ask.
    if (!d.velor || !d.velor->isAvailable()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    bool complete = true;
    for (auto _ : state) {
        state.PauseTiming();
        d.owner->write(contents); // the user copies again: the contents belong to another client
        state.ResumeTiming();
        const std::optional<PasteboardSnapshot> snapshot = PasteboardSnapshot::take(*d.velor, 10.0);
        d.velor->write(RecentCopy::textPairs(QStringLiteral("delivered"), true));
        // Once false, this stays false, so one bad round fails the whole run. The snapshot is
        // tested before it is dereferenced. Only the number of types in the first item is
        // compared, not their bytes: the HTML benchmark passes two pairs, so two types must come
        // back.
        complete = complete && snapshot && snapshot->items.constFirst().dataByType.size() == contents.size();
        if (snapshot)
            TextOutputController::restorePasteboard(*d.velor, *snapshot, nullptr);
    }
    // Reported after the loop, so the check adds no early exit to the timed rounds.
    if (!complete)
        state.SkipWithError("a snapshot came back incomplete");
    QLoggingCategory::setFilterRules(QString());
}

// The fixed seed gives the same bytes in each run, which keeps results comparable. The generator
// fills whole 32-bit words, so the size must be a multiple of 4 or the last bytes stay
// uninitialized: 20 × 1024 × 1024 bytes are 5,242,880 words with nothing left over.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

void BM_ClipboardSnapshotRestoreText1K(benchmark::State &state)
{
    const QByteArray text(1024, 'a');
    snapshotAndRestore(state, {{QStringLiteral("UTF8_STRING"), text}, {QStringLiteral("text/plain"), text}});
}
BENCHMARK(BM_ClipboardSnapshotRestoreText1K)->Unit(benchmark::kMillisecond);

void BM_ClipboardSnapshotRestoreHtmlAndText(benchmark::State &state)
{
    const QByteArray text(4096, 'a');
    // Two types of nearly equal size, 4,096 and 4,103 bytes, so this run differs from the 1K text
    // mainly by its size and not by the number of types.
    snapshotAndRestore(state, {{QStringLiteral("UTF8_STRING"), text}, {QStringLiteral("text/html"), "<p>" + text + "</p>"}});
}
BENCHMARK(BM_ClipboardSnapshotRestoreHtmlAndText)->Unit(benchmark::kMillisecond);

void BM_ClipboardSnapshotRestorePng20M(benchmark::State &state)
{
    // Static because the library may call this function several times while it settles on an
    // iteration count, and the 20 MB should be generated only once.
    static const QByteArray png = randomBytes(20 * 1024 * 1024);
    snapshotAndRestore(state, {{QStringLiteral("image/png"), png}});
}
BENCHMARK(BM_ClipboardSnapshotRestorePng20M)->Unit(benchmark::kMillisecond);

// One look's comparison on a 10,000-character field (goal: ≤ 1 ms).
void BM_InsertionCheckVerdictLongField(benchmark::State &state)
{
    // The searched text is at the very end, after 10,000 lowercase letters. None of them is a
    // capital H, so it occurs once, and the field has 10,013 characters in all.
    QString field;
    for (int i = 0; i < 10'000; ++i)
        field += QChar(u'a' + i % 26);
    field += QStringLiteral("Hello, World!");
    const InsertionCheck::Observation observation{true, true, true, true, field};
    for (auto _ : state)
        benchmark::DoNotOptimize(InsertionCheck::verdict(QStringLiteral("Hello, World!"), true, observation));
}
BENCHMARK(BM_InsertionCheckVerdictLongField)->Unit(benchmark::kMicrosecond);

// deliver() with a given context up to the posted chord, on doubles (goal: ≤ 10 ms).
class QuietAccessibility final : public Accessibility {
public:
    // No focused element is ever reported, so what the delivery knows about the field comes from
    // the TextContext that the benchmark passes in.
    AccessibilityResult focusedElement() override { return {AccessibilityError::noValue, {}}; }
    void holdFocus(quint64) override {}
    void releaseFocus() override {}
    AccessibilityResult copyAttribute(const AccessibilityElement &, const QString &, std::optional<double>) override { return {}; }
    AccessibilityResult copyParameterizedAttribute(const AccessibilityElement &, const QString &, const AccessibilityValue &,
                                                   std::optional<double>) override
    {
        return {};
    }
    AccessibilityError setAttribute(const AccessibilityElement &, const QString &, const AccessibilityValue &,
                                    std::optional<double>) override
    {
        return AccessibilityError::success;
    }
    // The same process number as in FrontWorkspace and in the benchmark's context. The three must
    // agree for the target to look like the application in front.
    std::optional<qint32> processIdentifier(const AccessibilityElement &) override { return 4242; }
    AccessibilityError requestHostAccessibility(qint32, double) override { return AccessibilityError::success; }
    void setMessagingTimeout(double) override {}
    [[nodiscard]] double messagingTimeout() const override { return 0.3; }
    // Runs the job on the calling thread, so its cost falls inside the measured time and no thread
    // switch is added.
    void runOnQueue(std::function<void()> job) override { job(); }
};

// Holds its contents in memory and raises the count on each write, so a change can be noticed as
// on a real clipboard without any X traffic.
class MemoryClipboard final : public Clipboard {
public:
    ClipboardPairs pairs{{QStringLiteral("UTF8_STRING"), QByteArray(1024, 'u')}};
    qint64 count = 1;
    [[nodiscard]] bool isAvailable() const override { return true; }
    [[nodiscard]] qint64 changeCount() override { return count; }
    [[nodiscard]] std::optional<QStringList> types(double) override
    {
        QStringList list;
        for (const auto &[type, data] : pairs)
            list << type;
        return list;
    }
    [[nodiscard]] ClipboardRead data(const QString &type, double, qint64) override
    {
        // The first pair with the requested name wins; an unknown type falls through to a default
        // ClipboardRead.
        for (const auto &[name, bytes] : pairs) {
            if (name == type)
                return {ClipboardRead::Status::ok, bytes};
        }
        return {};
    }
    qint64 write(const ClipboardPairs &written) override
    {
        pairs = written;
        // The new count is returned after the increment: it starts at 1, so the first write
        // returns 2.
        return ++count;
    }
};

class FrontWorkspace final : public Workspace {
public:
    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() const override
    {
        return RunningApplication{4242, QStringLiteral("Gedit"), QStringLiteral("gedit"), QStringLiteral("/usr/bin")};
    }
    [[nodiscard]] bool isRunning(qint32) const override { return true; }
    // Gives the front application for whatever process is asked about, so the target never seems
    // to have quit.
    [[nodiscard]] std::optional<RunningApplication> runningApplication(qint32) const override { return frontmostApplication(); }
    bool activate(qint32) override { return true; }
    bool activateWindow(quint64) override { return true; }
    [[nodiscard]] std::optional<QString> activeWindowTitle(qint32) const override { return std::nullopt; }
};

class CountingKeys final : public KeySender {
public:
    int posted = 0;
    // The comma operator counts the keystroke first and then reports success.
    bool postKeystroke(qint64, quint64) override { return ++posted, true; }
};

// Runs scheduled calls at once, so the paste step follows deliver() without a real wait.
class ImmediateScheduler final : public Scheduler {
public:
    std::vector<std::function<void()>> due;
    ScheduledCall after(std::chrono::milliseconds delay, QObject *, std::function<void()> call) override
    {
        // Calls due within 90 ms are queued for the benchmark's loop to run; longer ones are
        // dropped and never run. A 90 ms call is kept, a 91 ms call is not.
        if (delay.count() <= 90)
            due.push_back(std::move(call));
        return {};
    }
    ScheduledCall every(std::chrono::milliseconds, QObject *, std::function<void()>) override { return {}; }
};

void BM_DeliverToPostedChord(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("ai.velor.mac.*=false"));
    QuietAccessibility ax;
    MemoryClipboard clipboard;
    FrontWorkspace workspace;
    CountingKeys keys;
    FakeClipboardCloud cloud;
    ClipboardObserver observer(clipboard, workspace, cloud);
    SharedInputState input;
    ImmediateScheduler scheduler;
    // Installed before the controller is built, so whatever it schedules through the shared
    // scheduler lands in this double.
    Scheduler::setShared(&scheduler);
    TextOutputEnvironment env;
    env.accessibility = &ax;
    env.workspace = &workspace;
    env.inputState = &input;
    env.keySender = &keys;
    env.mouseDownCount = [] { return quint64(0); };
    env.recognitionKey = [] { return std::optional<QString>(); };
    env.cursorContext = [] { return std::optional<RemoteCursorContextConfig>(); };
    env.clipboard = &clipboard;
    env.clipboardObserver = &observer;
    TextOutputController controller(env);
    TextContext context;
    context.contextBefore = QString(800, u'b');
    // These fields describe a caret with nothing selected, right behind the 800 characters of
    // contextBefore, which is why the range starts at 800.
    context.hasWritableFocus = true;
    context.isConfirmedWritableField = true;
    context.caret = TextContext::Caret::writable;
    context.focusedElement = AccessibilityElement{QStringLiteral(":1.5"), QStringLiteral("/org/a11y/atspi/accessible/7")};
    context.selectedRange = TextSelectionRange{800, 0};
    context.processIdentifier = 4242;
    DeliveryOptions options;
    options.respectsCaret = true;
    const QString text = QString(200, u'd');
    for (auto _ : state) {
        controller.deliver(text, context, options);
        // The list is swapped for an empty one before its calls run. A call that schedules another
        // then appends to the new list and not to the one being walked; that later call runs in
        // the next round.
        for (auto &call : std::exchange(scheduler.due, {}))
            call();
        // The user copies in between, so every round saves their clipboard afresh.
        clipboard.pairs = {{QStringLiteral("UTF8_STRING"), QByteArray(1024, 'u')}};
        // The pairs were assigned directly and not through write(), so the count has to be raised
        // by hand to make this look like a new copy.
        ++clipboard.count;
    }
    // Exactly one chord per round is expected: 1,000 iterations must leave 1,000 here, and a
    // missing or a doubled chord both fail the run.
    if (keys.posted != int(state.iterations()))
        state.SkipWithError("not every delivery posted its chord");
    // The scheduler is a local of this function, so the shared pointer must be cleared before it
    // returns.
    Scheduler::setShared(nullptr);
    QLoggingCategory::setFilterRules(QString());
}
BENCHMARK(BM_DeliverToPostedChord)->Unit(benchmark::kMicrosecond);

} // namespace
