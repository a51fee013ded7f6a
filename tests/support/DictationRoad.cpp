/*
 * Drives whole dictations through the running program on a test X server. start() prepares the
 * display, the microphone feed and the settings, starts the program, signs in and, if wanted,
 * opens a GTK window to dictate into; the other methods that use the program need it to have
 * succeeded. speakHeld() and speakHeldBriefly() both go through hold(), which presses a chord,
 * speaks through the pipe and releases the keys. The outcome is then read from the program's log,
 * its windows, its recordings and the clipboard. Times are nanoseconds on the monotonic clock, and
 * logLineNs() brings the log's wall-clock stamps onto the same scale.
 */
#include "support/DictationRoad.h"

#include "app/RootState.h"
#include "core/Json.h"
#include "platform/preferences/Preferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <xcb/xcb.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>

using namespace PulseTestAudio;

namespace {

constexpr int kBoundMs = LaunchedVelor::kTimeoutMs;

qint64 clockNs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    // The cast comes before the multiplication so that the product is computed in 64 bits.
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// True once a compositing manager owns the screen's _NET_WM_CM_S0 selection.
bool compositing(const QByteArray &display)
{
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(display.constData(), &screen);
    bool owned = false;
    // xcb_connect() returns a connection object even when it fails, so the error is asked for
    // separately and the object is disconnected in either case.
    if (!xcb_connection_has_error(connection)) {
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
        // The 0 lets the server create the atom if nobody has used the name yet; the selection
        // then simply has no owner.
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t *owner
                = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_NONE;
            // xcb replies are allocated with malloc and belong to the caller. A missing owner
            // reply is null, which free() accepts.
            free(owner);
            free(atom);
        }
    }
    xcb_disconnect(connection);
    return owned;
}

} // namespace

DictationRoad::DictationRoad() = default;

DictationRoad::~DictationRoad()
{
    // The order matters: the program goes before the feeder, so it does not go on recording from a
    // pipe that has lost its writer.
    m_host.reset();
    m_velor.reset();
    m_feeder.reset();
    if (m_compositor && m_compositor->state() != QProcess::NotRunning) {
        m_compositor->terminate();
        if (!m_compositor->waitForFinished(5000))
            m_compositor->kill();
        // Waits again after a kill, so that the QProcess is not destroyed while its process still
        // runs.
        m_compositor->waitForFinished(5000);
    }
}

qint64 DictationRoad::now()
{
    return clockNs(CLOCK_MONOTONIC);
}

// A false return comes with one of two explanations: m_skipReason when this machine lacks
// something the test needs, m_failure when something that should have worked did not.
bool DictationRoad::start(const std::function<void(Preferences &)> &preferences)
{
    if (const QString reason = unavailableReason({QStringLiteral("espeak-ng"), QStringLiteral("sox"), QStringLiteral("pactl"),
                                                  QStringLiteral("parec"), QStringLiteral("opusdec"), QStringLiteral("xclip"),
                                                  QStringLiteral("xprop"), QStringLiteral("import")});
        !reason.isEmpty()) {
        m_skipReason = reason;
        return false;
    }
    if (const QString fault = serverStateFault(); !fault.isEmpty()) {
        m_failure = fault;
        return false;
    }
    // A pipe whose reader went away must fail the feeder's write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    m_velor = std::make_unique<LaunchedVelor>();
    if (!m_velor->skipReason().isEmpty()) {
        m_skipReason = m_velor->skipReason();
        return false;
    }
    if (!m_velor->failure().isEmpty()) {
        m_failure = m_velor->failure();
        return false;
    }
    // This flag, m_compositing, m_programEnvironment, m_logEverything and m_withHost are read
    // while start() runs, so they have to be set before it is called.
    if (m_checkLeaks)
        m_velor->checkLeaksAtExit();
    // Panels are translucent under a compositing manager, as on most desktops.
    if (const QString xcompmgr = QStandardPaths::findExecutable(QStringLiteral("xcompmgr")); m_compositing && !xcompmgr.isEmpty()) {
        // xcompmgr is optional: without it the start goes on, only with no compositing.
        m_compositor = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_velor->x().display()));
        m_compositor->setProcessEnvironment(environment);
        m_compositor->setStandardOutputFile(QProcess::nullDevice());
        m_compositor->setStandardErrorFile(QProcess::nullDevice());
        m_compositor->start(xcompmgr, {});
        const QByteArray display = m_velor->x().display();
        // A running process is not enough. Waiting until the selection has an owner means that the
        // program, started further down, meets a composited screen from its first window on.
        if (!QTest::qWaitFor([&] { return compositing(display); }, kBoundMs)) {
            m_failure = QStringLiteral("xcompmgr did not start compositing");
            return false;
        }
    }
    m_speech = PulseTestAudio::spoken(m_work.path(), QStringLiteral("Velor turns speech into text."));
    // 16000 samples are one second at 16 kHz; the sentence takes longer than that to say, so less
    // means that the tools failed.
    if (m_speech.size() < 16000) {
        m_failure = QStringLiteral("espeak-ng and sox gave no speech");
        return false;
    }
    m_feeder = std::make_unique<PipeFeeder>(qEnvironmentVariable("VELOR_TEST_PULSE_PIPE"));
    {
        // The settings are written and flushed before the program starts, so that it finds them
        // when it reads them. The caller's function runs after the defaults and can replace them.
        auto written = m_velor->preferences();
        written->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("zh-Hans"));
        written->setValue(QStringLiteral("velor.mac.dataConsentAccepted"), true);
        written->setValue(RootState::kOnboardingCompletedKey, true);
        written->setValue(QStringLiteral("velor.mac.preferredMicrophoneID"), QStringLiteral("velor_pipe"));
        if (preferences)
            preferences(*written);
        written->flush();
    }
    // The program's private temporary folder (its recordings) inside the test's own.
    m_velor->environment().insert(QStringLiteral("TMPDIR"), m_temporary.path());
    // These come after TMPDIR and could replace it, but recordings() would still look in
    // m_temporary.
    for (auto variable = m_programEnvironment.constBegin(); variable != m_programEnvironment.constEnd(); ++variable)
        m_velor->environment().insert(variable.key(), variable.value());
    if (m_logEverything)
        m_velor->logEverything();
    // Taken once, for logLineNs(). With the wall clock at 1,000,000 ms and the monotonic clock at
    // 400,000 ms the offset is 600,000 ms, so a log line stamped 1,000,250 ms happened at 400,250
    // ms. A wall clock that is set later in the run is not followed.
    m_wallMinusMonotonicNs = clockNs(CLOCK_REALTIME) - now();
    if (!m_velor->start()) {
        m_failure = QStringLiteral("the program did not start:\n") + QString::fromUtf8(output().right(4000));
        return false;
    }

    // Signed in with an e-mail code, as a user does.
    if (!m_velor->signInWithEmailCode()) {
        m_failure = QStringLiteral("signing in failed:\n") + QString::fromUtf8(m_velor->lastScreen() + output().right(4000));
        return false;
    }

    if (!m_withHost)
        return true;
    // The window the user dictates into, in front, its entry focused.
    m_host = std::make_unique<GtkTextHost>();
    // The host gets the program's environment so that both are on the same display. It is opened
    // last, so that signing in cannot take the front or the focus from it.
    if (!m_host->start(m_velor->environment()) || m_host->command(QStringLiteral("focus entry")) != QLatin1String("ok")) {
        m_failure = QStringLiteral("the GTK host did not start");
        return false;
    }
    return true;
}

void DictationRoad::answerDictations(const QString &text)
{
    // The answer is JSON carried as a string inside a chunk: for the text "hi" the chunk's data is
    // {"text":"hi"} in serialised form. The times in the headers are fixed, and the first two add
    // up to the total (120 + 80 = 200).
    const Json::Value answer{{"text", text.toStdString()}};
    backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                      {{"chunks", Json::Value::array({{{"data", answer.dump()}}})},
                       {"contentType", "application/json"},
                       {"headers", {{"x-asr-ms", "120"}, {"x-polish-ms", "80"}, {"x-total-ms", "200"}}}});
}

void DictationRoad::keepLog(const QString &name)
{
    // Takes in what the program has written since the last read; without it the end of the log
    // would be missing from the file.
    m_velor->readOutput();
    QFile log(QStringLiteral(VELOR_BINARY_DIR "/Testing/") + name + QStringLiteral("-velor.log"));
    if (log.open(QIODevice::WriteOnly))
        log.write(output());
    qWarning("the program's log: %s", qPrintable(log.fileName()));
}

QString DictationRoad::privateTemporaryFolder() const
{
    // This has to match the folder name the program itself uses, or recordings() finds nothing.
    // For user id 1000 it ends in "/velor-1000".
    return m_temporary.path() + QStringLiteral("/velor-") + QString::number(::geteuid());
}

std::vector<std::int16_t> DictationRoad::spoken(const QString &text) const
{
    return PulseTestAudio::spoken(m_work.path(), text);
}

QStringList DictationRoad::recordings() const
{
    // The program keeps its files in a folder of its own run inside the private folder.
    QStringList found;
    const QDir folder(privateTemporaryFolder());
    // A folder that does not exist lists as empty, so a program that never recorded and one that
    // removed its recordings give the same empty result.
    for (const QString &run : folder.entryList({QStringLiteral("run-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir captures(folder.filePath(run));
        for (const QString &name : captures.entryList({QStringLiteral("*.wav"), QStringLiteral("*.opus")}, QDir::Files))
            found << run + QLatin1Char('/') + name;
    }
    return found;
}

qint64 DictationRoad::key(const QString &keyCode, bool down)
{
    const bool done = m_velor->x().xdotool({down ? QStringLiteral("keydown") : QStringLiteral("keyup"), keyCode});
    // The time is taken once xdotool has returned, so it is slightly later than the key event
    // itself. 0 means that xdotool failed, and hold() relies on that.
    return done ? now() : 0;
}

bool DictationRoad::press(const QString &key)
{
    return m_velor->x().xdotool({QStringLiteral("key"), key});
}

QByteArray DictationRoad::runOnDisplay(const QString &program, const QStringList &arguments, int *exitCode) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_velor->x().display()));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(60'000);
    if (!finished)
        process.kill();
    // -1 covers a program that did not start, one killed after 60 s and one that crashed. What it
    // had printed until then is still returned.
    if (exitCode)
        *exitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

QList<DictationRoad::Window> DictationRoad::shownWindows() const
{
    QList<Window> windows;
    // The process id is 0 when the program is not running, and then there are no windows to look
    // for.
    const qint64 pid = m_velor->process().processId();
    if (pid <= 0)
        return windows;
    const QByteArray ids = runOnDisplay(QStringLiteral("xdotool"),
                                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    for (const QByteArray &id : ids.split('\n')) {
        // Output that is empty or ends in a newline splits into an empty last piece, which is no
        // window.
        if (id.trimmed().isEmpty())
            continue;
        Window window;
        window.id = QString::fromLatin1(id.trimmed());
        const QByteArray geometry = runOnDisplay(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window.id});
        QMap<QByteArray, int> values;
        for (const QByteArray &line : geometry.split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                values.insert(line.left(equals), line.mid(equals + 1).toInt());
        }
        // The lines read like "X=40". Missing values become 0, so a window that closed after the
        // search is listed with an empty frame.
        window.frame = QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
        // Holds the whole line that xprop prints, with the property's name, not the bare type.
        window.type = QString::fromLatin1(runOnDisplay(QStringLiteral("xprop"), {QStringLiteral("-id"), window.id, QStringLiteral("_NET_WM_WINDOW_TYPE")}));
        windows.append(window);
    }
    return windows;
}

bool DictationRoad::bringMainWindowForward()
{
    const QList<Window> windows = shownWindows();
    // The main window is told from the others by its size: it is no panel and is at least 800
    // pixels wide. With --sync, xdotool returns only once the window is active, so keys pressed
    // afterwards reach it.
    const auto main = std::find_if(windows.begin(), windows.end(), [](const Window &window) {
        return !window.isPanel() && window.frame.width() >= 800;
    });
    return main != windows.end() && m_velor->x().xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main->id});
}

QList<DictationRoad::Window> DictationRoad::shownPanels() const
{
    QList<Window> panels = shownWindows();
    panels.removeIf([](const Window &window) { return !window.isPanel(); });
    return panels;
}

QStringList DictationRoad::clipboardTargets() const
{
    // TARGETS asks the clipboard's owner for the formats it offers and not for the content. With
    // no owner the list is empty.
    const QByteArray targets = runOnDisplay(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                                      QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("TARGETS")});
    QStringList found;
    for (const QByteArray &line : targets.split('\n')) {
        if (!line.trimmed().isEmpty())
            found << QString::fromLatin1(line.trimmed());
    }
    return found;
}

QByteArray DictationRoad::clipboard(const QString &target) const
{
    // The bytes are returned as they came, since a target may be an image as well as text.
    return runOnDisplay(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                                                  QStringLiteral("-t"), target});
}

std::optional<DictationRoad::Hold> DictationRoad::speakHeld(const QStringList &chord, const std::function<bool()> &whileHeld)
{
    return this->hold(chord, m_speech, true, 500, whileHeld);
}

std::optional<DictationRoad::Hold> DictationRoad::speakHeldBriefly(const QStringList &chord, const std::vector<std::int16_t> &speech,
                                                                   int pauseMs)
{
    // Does not look for the panel, because waiting for it would lengthen a hold that is meant to
    // be short.
    return this->hold(chord, speech, false, pauseMs, {});
}

std::optional<DictationRoad::Hold> DictationRoad::hold(const QStringList &chord, const std::vector<std::int16_t> &speech,
                                                       bool lookForPanel, int pauseMs, const std::function<bool()> &whileHeld)
{
    Hold hold;
    // Reads pending output first, so that logFrom lies after everything written before this hold.
    // Otherwise an older "audioStarted=" line could be taken for this one's.
    m_velor->readOutput();
    hold.logFrom = output().size();
    qsizetype down = 0;
    // `down` counts the keys now held. They go up in reverse order, so for Ctrl then Space it is
    // Space first, and the time returned is that of the chord's first key. A call with nothing
    // held does nothing and returns 0.
    const auto release = [&] {
        qint64 at = 0;
        while (down > 0)
            at = key(chord.at(--down), false);
        return at;
    };
    // A key that does not go down ends the hold. This and the later early returns release the keys
    // first, so that none stays pressed on the display for the next step.
    for (const QString &code : chord) {
        if (!key(code, true)) {
            release();
            return std::nullopt;
        }
        ++down;
    }
    // The user speaks once the program listens: its first frame comes after the start chime (what
    // comes before is the chime's, and the program leaves it out).
    if (!m_velor->waitForOutputAfter(hold.logFrom, "audioStarted=") || !m_velor->waitForOutputAfter(hold.logFrom, "MAC-START captured=")) {
        release();
        return std::nullopt;
    }
    if (lookForPanel)
        hold.panelWhileHeld = QTest::qWaitFor([this] { return !shownPanels().isEmpty(); }, kBoundMs);
    // Called just before the first sound is fed, with the chord held and the program already
    // capturing.
    if (m_onSpeaking)
        m_onSpeaking();
    m_feeder->speak(speech);
    if (!QTest::qWaitFor([this] { return m_feeder->done(); }, kBoundMs)) {
        release();
        return std::nullopt;
    }
    // The user's pause after the last word; the feeder writes silence meanwhile.
    QTest::qWait(pauseMs);
    // Runs after the pause with the chord still down; a false result gives up the hold.
    if (whileHeld && !whileHeld()) {
        release();
        return std::nullopt;
    }
    hold.releasedNs = release();
    // An empty chord ends here too, since release() had nothing to let go and returned 0.
    if (hold.releasedNs == 0)
        return std::nullopt;
    return hold;
}

std::optional<DictationRoad::Span> DictationRoad::speechSpan(const std::vector<std::int16_t> &samples)
{
    constexpr std::size_t kFrame = 320; // 20 ms at 16 kHz
    std::vector<double> levels;
    // Each level is the root mean square of one whole frame; a rest of fewer than 320 samples at
    // the end is left out. Summing as double keeps the squares of 16-bit samples from overflowing.
    for (std::size_t at = 0; at + kFrame <= samples.size(); at += kFrame) {
        double sum = 0;
        for (std::size_t i = at; i < at + kFrame; ++i)
            sum += double(samples[i]) * samples[i];
        levels.push_back(std::sqrt(sum / kFrame));
    }
    if (levels.empty())
        return std::nullopt;
    const double loudest = *std::max_element(levels.begin(), levels.end());
    // Without this floor the relative threshold below would find "speech" in near silence, since
    // some frame is always the loudest.
    if (loudest < 100)
        return std::nullopt;
    const auto loud = [&](double level) { return level > loudest / 4; };
    const auto first = std::find_if(levels.begin(), levels.end(), loud);
    const auto last = std::find_if(levels.rbegin(), levels.rend(), loud);
    // Both ends are in milliseconds, and the end is that of the last loud frame. For the levels
    // 50, 200, 3000, 4000, 1500, 80 the threshold is 1000, frames 2 to 4 are loud, and the span
    // runs from 40 to 100. The loudest frame always passes its own threshold, so both searches
    // find something.
    return Span{qint64(first - levels.begin()) * 20, qint64(levels.rend() - last) * 20};
}

std::optional<qint64> DictationRoad::logLineNs(const QByteArray &line) const
{
    // "2026-12-18T04:05:06.789 ai.velor.mac.text info: …", local time.
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(line.left(23)), QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
    // A line without a stamp, such as the continuation of a longer message, has no time.
    if (!at.isValid())
        return std::nullopt;
    // The stamps have whole milliseconds, so the result is no finer than that, although it is in
    // nanoseconds.
    return at.toMSecsSinceEpoch() * 1'000'000 - m_wallMinusMonotonicNs;
}

QList<QByteArray> DictationRoad::logLines(qsizetype from, const QByteArray &text) const
{
    QList<QByteArray> lines;
    const QByteArray &all = output();
    for (qsizetype at = all.indexOf(text, from); at >= 0; at = all.indexOf(text, at + 1)) {
        // The line is returned whole even if `from` falls in its middle. On the first line
        // lastIndexOf() gives -1, and adding 1 makes it the start of the output.
        const qsizetype begin = all.lastIndexOf('\n', at) + 1;
        const qsizetype end = all.indexOf('\n', at);
        lines.append(all.mid(begin, (end < 0 ? all.size() : end) - begin));
        // The last line may have no newline yet; it is returned as far as it has arrived.
        if (end < 0)
            break;
        // Goes on from the line's end, so a line that holds the text twice is listed once.
        at = end;
    }
    return lines;
}

QByteArray DictationRoad::logLine(qsizetype from, const QByteArray &text) const
{
    const QList<QByteArray> lines = logLines(from, text);
    // An empty array means that no line matched, since a matching line holds at least the text.
    return lines.isEmpty() ? QByteArray() : lines.constFirst();
}
