// Reading the focused field of another application: a dictation round's context (800 characters
// each side of the caret) and a full snapshot (3,000), from a real GTK entry of 10,000 characters
// over AT-SPI. Every bus call blocks on the host, so the count of calls per reading matters as much
// as the time.
#include "delivery/TextOutputController.h"
#include "platform/accessibility/linux/AtspiAccessibility.h"
#include "platform/session/SessionEvents.h"
#include "platform/windows/linux/X11Workspace.h"
#include "remoteconfig/RemoteConfig.h"
#include "shortcuts/SharedInputState.h"

#include "support/PrivateAtspiBus.h"
#include "support/PrivateXServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

// X11Workspace needs a session to be built; this one reports no window of the benchmark's own.
class QuietSession final : public SessionEvents {
public:
    [[nodiscard]] QWindow *keyWindow() const override { return nullptr; }
};

// Counts the calls that go to the host.
class CountingAccessibility final : public Accessibility {
public:
    explicit CountingAccessibility(Accessibility &inner)
        : m_inner(inner)
    {
    }
    // Atomic because jobs passed to runOnQueue() may raise it on another thread while the
    // benchmark reads it.
    std::atomic<qint64> calls{0};

    // The comma operator counts first and then returns the inner result. One call through this
    // interface counts as one, however many bus messages the inner object sends for it. Focus
    // holding, timeouts, queueing and requestHostAccessibility() pass through uncounted.
    AccessibilityResult focusedElement() override { return ++calls, m_inner.focusedElement(); }
    void holdFocus(quint64 sinceNs) override { m_inner.holdFocus(sinceNs); }
    void releaseFocus() override { m_inner.releaseFocus(); }
    AccessibilityResult copyAttribute(const AccessibilityElement &element, const QString &name, std::optional<double> timeout) override
    {
        return ++calls, m_inner.copyAttribute(element, name, timeout);
    }
    AccessibilityResult copyParameterizedAttribute(const AccessibilityElement &element, const QString &name,
                                                   const AccessibilityValue &parameter, std::optional<double> timeout) override
    {
        return ++calls, m_inner.copyParameterizedAttribute(element, name, parameter, timeout);
    }
    AccessibilityError setAttribute(const AccessibilityElement &element, const QString &name, const AccessibilityValue &value,
                                    std::optional<double> timeout) override
    {
        return ++calls, m_inner.setAttribute(element, name, value, timeout);
    }
    std::optional<qint32> processIdentifier(const AccessibilityElement &element) override
    {
        return ++calls, m_inner.processIdentifier(element);
    }
    AccessibilityError requestHostAccessibility(qint32 pid, double timeout) override
    {
        return m_inner.requestHostAccessibility(pid, timeout);
    }
    void setMessagingTimeout(double seconds) override { m_inner.setMessagingTimeout(seconds); }
    [[nodiscard]] double messagingTimeout() const override { return m_inner.messagingTimeout(); }
    void runOnQueue(std::function<void()> job) override { m_inner.runOnQueue(std::move(job)); }

private:
    // Not owned: the wrapped object must outlive this one, which ~Host() ensures by resetting
    // counting before atspi.
    Accessibility &m_inner;
};

// A display, an accessibility bus and the GTK host with its entry focused, once per process.
struct Host {
    // Each stage needs the one before it, so the first failure sets error and returns, leaving the
    // later members null. measureReading() checks error before it uses any of them.
    Host()
    {
        x = std::make_unique<PrivateXServer>(true);
        if (!x->isRunning()) {
            error = "no Xvfb";
            return;
        }
        bus = std::make_unique<PrivateAtspiBus>(x->display());
        if (!bus->isRunning()) {
            error = "no at-spi-bus-launcher";
            return;
        }
        // Set for this process, and before AtspiAccessibility is made, so that it finds the
        // private bus. The GTK child gets its settings separately, from bus->environment().
        qputenv("AT_SPI_BUS_ADDRESS", bus->address().toUtf8());
        workspace = std::make_unique<X11Workspace>(session, x->display());
        // The callback holds a plain pointer, so the workspace has to outlive atspi.
        X11Workspace *front = workspace.get();
        atspi = std::make_unique<AtspiAccessibility>([front] { return front->frontmostProcessIdentifier(); });
        counting = std::make_unique<CountingAccessibility>(*atspi);

        process.setProcessEnvironment(bus->environment());
        // The child's error output goes to this process's own, while its standard output stays a
        // pipe that reply() can read.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VELOR_SOURCE_DIR "/tests/integration/gtk_text_host.py")});
        const QString ready = reply();
        if (!ready.startsWith(QLatin1String("ready "))) {
            error = "the GTK host did not start";
            return;
        }
        // Cuts the six characters of "ready ": "ready 1234" gives process 1234.
        const qint32 pid = ready.mid(6).toInt();
        QString text;
        for (int i = 0; i < 10'000; ++i)
            text += QChar(u'a' + i % 26);
        // QJsonDocument takes only an array or object at the top, so the text is wrapped in an
        // array and the brackets are cut off again: ["abc"] becomes "abc" with its quotes. JSON
        // escapes line breaks, which keeps the command on one line.
        const QString json = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
        // The commands run in this order and stop at the first that is not answered with "ok". The
        // caret at 5,000 leaves 5,000 characters on either side, more than either reading asks
        // for.
        if (command(QStringLiteral("set entry ") + json) != QLatin1String("ok") || command(QStringLiteral("focus entry")) != QLatin1String("ok")
            || command(QStringLiteral("select entry 5000 5000")) != QLatin1String("ok")) {
            error = "the GTK host did not take its text";
            return;
        }
        // One limit of 20 s for both waits below. If the first uses it up, the second ends after
        // at most one reading and the error is set.
        const QDeadlineTimer deadline(20'000);
        while (workspace->frontmostProcessIdentifier() != pid && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

        TextOutputEnvironment env;
        env.accessibility = counting.get();
        env.workspace = workspace.get();
        env.inputState = &input;
        env.mouseDownCount = [] { return quint64(0); };
        env.recognitionKey = [] { return std::optional<QString>(); };
        env.cursorContext = [] { return std::optional<RemoteCursorContextConfig>(); };
        controller = std::make_unique<TextOutputController>(std::move(env));
        // The focus event reaches the accessibility thread on its own; wait until a reading sees
        // the entry.
        while (!controller->captureContext().isConfirmedWritableField && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (deadline.hasExpired())
            error = "the entry's focus never reached the accessibility bus";
    }

    // The controller goes first because it was given pointers to counting, workspace and input.
    // The child has 5 s to exit once its input is closed, and is then killed. The other members
    // follow in reverse order of declaration, so the bus and the X server go last.
    ~Host()
    {
        controller.reset();
        if (process.state() == QProcess::Running) {
            process.closeWriteChannel();
            if (!process.waitForFinished(5000))
                process.kill();
        }
        counting.reset();
        atspi.reset();
    }

    // Waits up to 30 s for a whole line, in steps of 100 ms so that a child that has ended is
    // noticed early. On failure the result is empty or a partial line, which the callers'
    // comparisons reject.
    QString reply()
    {
        const QDeadlineTimer deadline(30'000);
        while (!process.canReadLine() && !deadline.hasExpired() && process.state() != QProcess::NotRunning)
            process.waitForReadyRead(100);
        return QString::fromUtf8(process.readLine()).trimmed();
    }
    // One line out, one line back. Replies are matched to commands only by order, so a command
    // must contain no line break, and none may be sent before the last one is answered.
    QString command(const QString &line)
    {
        process.write(line.toUtf8() + '\n');
        return reply();
    }

    std::unique_ptr<PrivateXServer> x;
    std::unique_ptr<PrivateAtspiBus> bus;
    QuietSession session;
    std::unique_ptr<X11Workspace> workspace;
    std::unique_ptr<AtspiAccessibility> atspi;
    std::unique_ptr<CountingAccessibility> counting;
    SharedInputState input;
    std::unique_ptr<TextOutputController> controller;
    QProcess process;
    // Null means the host is ready; otherwise it points to a string literal and needs no freeing.
    const char *error = nullptr;
};

Host *g_host = nullptr;

// Made on first use; ended with the application object, before the display and bus go.
Host &host()
{
    // A failed start is not retried: the Host stays with its error, and the benchmarks that follow
    // skip at once and do not wait through the timeouts again.
    if (!g_host) {
        g_host = new Host;
        qAddPostRoutine([] {
            delete g_host;
            g_host = nullptr;
        });
    }
    return *g_host;
}

// Read takes the controller and returns a TextContext. Both benchmarks share this loop, so their
// times and call counts are comparable.
template <typename Read>
void measureReading(benchmark::State &state, Read read)
{
    QLoggingCategory::setFilterRules(QStringLiteral("ai.velor.mac.*=false"));
    Host &h = host();
    if (h.error) {
        state.SkipWithError(h.error);
        return;
    }
    // Taken after host() has returned, so the readings made while waiting for the focus are not
    // counted.
    const qint64 callsBefore = h.counting->calls;
    bool complete = true;
    for (auto _ : state) {
        const TextContext context = read(*h.controller);
        // A reading that finds no field would be quick and look like a good result, so one such
        // round fails the run.
        complete = complete && context.isConfirmedWritableField && !context.contextBefore.isEmpty();
        benchmark::DoNotOptimize(context);
    }
    // The average per reading: 30 calls over 3 iterations show as 10.
    state.counters["calls"] = benchmark::Counter(double(h.counting->calls - callsBefore) / double(state.iterations()));
    if (!complete)
        state.SkipWithError("a reading came back without the field's text");
    QLoggingCategory::setFilterRules(QString());
}

// A dictation round's start (goal: ≤ 20 ms, ≤ 12 calls).
void BM_TextReadingCaptureContext(benchmark::State &state)
{
    // The same reading that Host() repeats until the entry is confirmed, so it is known to work
    // before the timing starts.
    measureReading(state, [](TextOutputController &controller) { return controller.captureContext(); });
}
BENCHMARK(BM_TextReadingCaptureContext)->Unit(benchmark::kMillisecond);

// The snapshot of another action's round, 3,000 characters (goal: ≤ 20 ms, ≤ 12 calls).
void BM_TextReadingSnapshot(benchmark::State &state)
{
    measureReading(state, [](TextOutputController &controller) { return controller.snapshot(3000); });
}
BENCHMARK(BM_TextReadingSnapshot)->Unit(benchmark::kMillisecond);

} // namespace
