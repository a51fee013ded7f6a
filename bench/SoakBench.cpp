// A long run of the dictation road (tests/support DictationRoad: the real `velor` program on its
// own display, the test PulseAudio's velor_pipe speaking, the loopback fake backend): dictation
// rounds with ask rounds spread evenly among them (one in six for 1000 and 200), with backend
// faults mixed in, one program start for all of them. Spreading the asks puts what the first
// answer cards warm up once (the software renderer's threads take about 20 MB of heap the first
// time they draw one) before the sample at round 100, as it is before any long use.
//
// Every round must end as the program promises: a dictation's text in the GTK entry, an ask's
// answer in the answer card, or, for a fault, the message the user is shown for it (read over the
// accessibility bus; the program runs in simplified Chinese, so it shows the texts' keys, taken
// here from where the program defines them). A fault the program retries past (one 429
// "server_busy" with Retry-After) must still deliver the text, after the wait the server asked for.
//
// The program's resident memory (VmRSS), open files (/proc/<pid>/fd) and threads (/proc/<pid>/task)
// are sampled before the first round and every 50 rounds. The run holds when every round is
// accounted for, the last RSS sample is not more than 10 % above the sample at round 100, the
// anonymous part of RSS has not grown by more than that same 10 % of round 100's RSS (a page cache
// under pressure sheds file-backed pages, which lowers RSS and could hide a growing heap inside a
// flat one; the anonymous pages it cannot shed), the last open-file and thread counts are not above those at round 100 (a slack of
// 2 for Qt's pooled threads and the sockets of a request in flight), and nothing is left in the
// private temporary folder.
//
// What still grows a little, and why: libatspi keeps an object for every element that sends an
// event on the accessibility bus, and our own windows' elements are new in every round while Qt's
// bridge never tells libatspi they are gone (about 2 KB a dictation round, 12 KB an ask round);
// history keeps its rows up to its cap.
//
// The round counts come from VELOR_SOAK_DICTATIONS and VELOR_SOAK_ASKS (16 and 8 by default: the
// short soak, which scripts/test runs as the test bench.soak, has every fault at least once in about
// two and a half minutes on two cores with the sanitizers, a minute of it the hang; scripts/soak
// runs 1000 and 200). The flatness verdicts need the sample at round 100; shorter runs only check
// the rounds and the temporary folder. The report, on standard error, ends in the verdict
// ("verdict: pass" or "verdict: fail"); when a tool or service the road needs is missing, the run
// says "soak: cannot run here: <why>" instead. VELOR_SOAK_REPORT names a file that receives the
// report, which scripts/soak turns into its exit code, and the program's log beside it
// (<file>.velor.log).
#include "support/DictationRoad.h"

#include "backend/BackendError.h"
#include "core/Json.h"
#include "network/VoiceNetworkCheck.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

const QString kDictated = QStringLiteral("Velor 把话变成了 text.");
const QString kAnswered = QStringLiteral("Sunny all day.");

constexpr int kSampleEvery = 50;
constexpr int kBaselineRound = 100;
constexpr int kCountSlack = 2;

enum class Fault {
    none,
    drop,      // the connection cut without an answer, on every attempt
    status5xx, // 503 without a body
    busy429,   // one 429 "server_busy" with Retry-After: 1, then the answer
    hang,      // no answer at all: the request's deadline ends it
    malformed, // a dictation answer that is not JSON; an ask stream with a broken event
};

const char *faultName(Fault fault)
{
    switch (fault) {
    case Fault::none:
        return "none";
    case Fault::drop:
        return "drop";
    case Fault::status5xx:
        return "5xx";
    case Fault::busy429:
        return "429";
    case Fault::hang:
        return "hang";
    case Fault::malformed:
        return "malformed";
    }
    return "?";
}

// Every fifth round has a fault, in turn (every other one in a short run, under 50 rounds of its
// kind). The hang, which waits out a whole deadline (60 s for a dictation), comes once in 500
// dictation rounds, and in a short run's fifth dictation fault, so that it has every fault (from
// 10 dictations and 8 asks on).
Fault faultOf(int round, int rounds, bool dictation)
{
    if (dictation && rounds >= 500 && round % 500 == 250)
        return Fault::hang;
    const bool shortRun = rounds < 50;
    const int every = shortRun ? 2 : 5;
    if (round % every != every - 1)
        return Fault::none;
    const int slot = round / every;
    if (dictation && shortRun && slot == 4)
        return Fault::hang;
    static const Fault dictationFaults[] = {Fault::drop, Fault::status5xx, Fault::busy429, Fault::malformed};
    static const Fault askFaults[] = {Fault::malformed, Fault::status5xx, Fault::drop, Fault::busy429};
    return dictation ? dictationFaults[slot % 4] : askFaults[slot % 4];
}

// The message a fault ends in, or none when the round must still deliver.
std::optional<QString> messageOf(Fault fault, bool dictation)
{
    switch (fault) {
    case Fault::none:
    case Fault::busy429:
        return std::nullopt;
    case Fault::drop:
    case Fault::hang:
        // The upload failed for the network, and the recording waits in the history.
        return VoiceNetworkCheck::problemText(VoiceNetworkCheck::Problem::poorNetwork, true);
    case Fault::status5xx:
        return BackendError::kBusyText;
    case Fault::malformed:
        // A broken event among good ones has no effect: the answer is made of the chunks.
        return dictation ? std::optional<QString>(BackendError::kBadResponseText) : std::nullopt;
    }
    return std::nullopt;
}

Json::Value dictationAnswer()
{
    return {{"chunks", Json::Value::array({{{"data", Json::Value{{"text", kDictated.toStdString()}}.dump()}}})},
            {"contentType", "application/json"}};
}

Json::Value askAnswer(bool malformed)
{
    Json::Value events = Json::Value::array({
        {{"event", "transcription"}, {"data", {{"text", "What is the weather like?"}, {"presentInHud", true}}}},
        {{"event", "answer_chunk"}, {"data", {{"delta", "**Sunny** all day."}}}},
    });
    if (malformed)
        events.push_back({{"event", "answer"}, {"data", "{\"text\": \"**Sunny"}});
    else
        events.push_back({{"event", "answer"}, {"data", {{"text", "**Sunny** all day."}}}});
    return {{"events", events}};
}

Json::Value busyAnswer()
{
    return {{"status", 429},
            {"headers", {{"Retry-After", "1"}}},
            {"json", {{"error", {{"code", "server_busy"}, {"message", "busy"}}}}}};
}

// Scripts the route for a round's fault; the answer of a round without one otherwise.
void scriptRound(FakeBackend &backend, const QString &path, Fault fault, bool dictation)
{
    const Json::Value good = dictation ? dictationAnswer() : askAnswer(false);
    switch (fault) {
    case Fault::none:
        backend.respond(QStringLiteral("POST"), path, good);
        return;
    case Fault::drop:
        backend.respond(QStringLiteral("POST"), path, {{"drop", true}});
        return;
    case Fault::status5xx:
        backend.respond(QStringLiteral("POST"), path, {{"status", 503}});
        return;
    case Fault::busy429:
        backend.script(QStringLiteral("POST"), path, Json::Value::array({busyAnswer(), good}), true);
        return;
    case Fault::hang:
        backend.respond(QStringLiteral("POST"), path, {{"silence", true}});
        return;
    case Fault::malformed:
        backend.respond(QStringLiteral("POST"), path,
                        dictation ? Json::Value{{"body", "{\"text\": \"Velor"}, {"contentType", "application/json"}} : askAnswer(true));
        return;
    }
}

struct Sample {
    int round = 0;
    qint64 rssKiB = 0;
    qint64 anonKiB = 0; // the heap's share of it, which a page cache under pressure leaves alone
    int files = 0;
    int threads = 0;
};

std::optional<Sample> sampleOf(qint64 pid, int round)
{
    const QString proc = QStringLiteral("/proc/") + QString::number(pid);
    QFile status(proc + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    Sample sample;
    sample.round = round;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            sample.rssKiB = line.mid(6).trimmed().split(' ').constFirst().toLongLong();
        else if (line.startsWith("RssAnon:"))
            sample.anonKiB = line.mid(8).trimmed().split(' ').constFirst().toLongLong();
    }
    const auto entries = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    sample.files = int(QDir(proc + QStringLiteral("/fd")).entryList(entries).size());
    sample.threads = int(QDir(proc + QStringLiteral("/task")).entryList(entries).size());
    return sample;
}

class Soak {
public:
    explicit Soak(DictationRoad &road) : m_road(road) {}

    // One round of hold, speak and let go; empty when it ended as it should, else what went wrong.
    QString round(int index, int rounds, bool dictation)
    {
        const Fault fault = faultOf(index, rounds, dictation);
        const QString path = dictation ? QStringLiteral("/dictate") : QStringLiteral("/ask");
        scriptRound(m_road.backend(), path, fault, dictation);
        GtkTextHost &host = m_road.host();
        if (!host.prepare(QStringLiteral("entry"), QString(), 0, 0))
            return QStringLiteral("the GTK host did not answer");
        (void)host.changes();
        const QStringList chord = dictation ? QStringList{DictationRoad::kRightControl}
                                            : QStringList{DictationRoad::kRightControl, DictationRoad::kSpace};
        const std::optional<DictationRoad::Hold> hold = m_road.speakHeldBriefly(chord, m_speech, 150);
        if (!hold)
            return QStringLiteral("the hold did not start a recording");
        const QString failure = settle(*hold, fault, dictation);
        return failure.isEmpty() ? failure : QStringLiteral("%1 (fault %2)").arg(failure, QLatin1String(faultName(fault)));
    }

    bool prepare()
    {
        m_speech = m_road.spoken(QStringLiteral("Speech to text."));
        return m_speech.size() >= 8000;
    }

private:
    QString settle(const DictationRoad::Hold &hold, Fault fault, bool dictation)
    {
        LaunchedVelor &velor = m_road.velor();
        const std::optional<QString> message = messageOf(fault, dictation);
        if (message) {
            if (!velor.waitForScreen([&](const QList<LaunchedVelor::Shown> &elements) {
                    return std::any_of(elements.begin(), elements.end(),
                                       [&](const LaunchedVelor::Shown &element) { return element.name == *message; });
                }))
                return QStringLiteral("no message \"%1\" was shown; the screen:\n%2").arg(*message, QString::fromUtf8(velor.lastScreen()));
            if (!dictation && !m_road.press(QStringLiteral("Escape")))
                return QStringLiteral("Escape did not reach the display");
        } else if (dictation) {
            const bool delivered = QTest::qWaitFor(
                [&] {
                    const QList<GtkTextHost::Change> changes = m_road.host().changes();
                    return std::any_of(changes.begin(), changes.end(), [](const GtkTextHost::Change &change) { return change.text == kDictated; });
                },
                LaunchedVelor::kTimeoutMs);
            if (!delivered)
                return QStringLiteral("the text did not reach the entry");
            // The program looks at the field after a paste; the next round's reset of the entry
            // must not come before its verdict.
            const bool checked = QTest::qWaitFor(
                [&] {
                    velor.readOutput();
                    const QList<QByteArray> checks = m_road.logLines(hold.logFrom, "MAC-TEXT insertion check #");
                    return std::any_of(checks.begin(), checks.end(), [](const QByteArray &line) { return line.contains("verdict=found"); });
                },
                LaunchedVelor::kTimeoutMs);
            if (!checked)
                return QStringLiteral("the program's insertion check did not find the text");
        } else {
            if (!velor.waitForScreen([](const QList<LaunchedVelor::Shown> &elements) {
                    return std::any_of(elements.begin(), elements.end(),
                                       [](const LaunchedVelor::Shown &element) { return element.name == kAnswered; });
                }))
                return QStringLiteral("the answer card did not show the answer");
            if (!m_road.press(QStringLiteral("Escape")))
                return QStringLiteral("Escape did not reach the display");
        }
        if (fault == Fault::busy429 && m_road.logLine(hold.logFrom, "retry reason=serverBusy delayMs=1000").isEmpty())
            return QStringLiteral("the 429 was not retried after its Retry-After");
        // The round is over once the session has settled: idle, or failed with its message.
        const bool settled = QTest::qWaitFor(
            [&] {
                velor.readOutput();
                const QList<QByteArray> states = m_road.logLines(hold.logFrom, "FN-TRACE session state=");
                if (states.isEmpty())
                    return false;
                const QByteArray last = states.constLast();
                return last.endsWith("state=idle") || (message && last.endsWith("state=failed"));
            },
            LaunchedVelor::kTimeoutMs);
        if (!settled)
            return QStringLiteral("the session did not settle");
        if (!dictation
            && !QTest::qWaitFor([&] { return m_road.shownPanels().isEmpty(); }, LaunchedVelor::kTimeoutMs))
            return QStringLiteral("the answer card stayed after Escape");
        return {};
    }

    DictationRoad &m_road;
    std::vector<std::int16_t> m_speech;
};

// What is left in the private temporary folder, once what the last rounds leave for a while
// (a recording kept through an undo window) has had time to go.
QStringList leftIn(const QString &folder)
{
    QStringList left;
    const auto look = [&] {
        left.clear();
        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext())
            left << QDir(folder).relativeFilePath(files.next());
        return left.isEmpty();
    };
    (void)QTest::qWaitFor(look, 30'000);
    return left;
}

int intFromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

} // namespace

static void BM_Soak(benchmark::State &state)
{
    const int dictations = intFromEnvironment("VELOR_SOAK_DICTATIONS", 16);
    const int asks = intFromEnvironment("VELOR_SOAK_ASKS", 8);
    DictationRoad road;
    const auto stop = [&](const QString &why) {
        std::fprintf(stderr, "soak: %s\n", qPrintable(why));
        state.SkipWithError(qPrintable(why));
    };
    if (!road.start()) {
        stop(road.skipReason().isEmpty() ? QStringLiteral("the road did not start: ") + road.failure()
                                         : QStringLiteral("cannot run here: ") + road.skipReason());
        return;
    }
    Soak soak(road);
    if (!soak.prepare()) {
        stop(QStringLiteral("espeak-ng and sox gave no speech"));
        return;
    }
    const qint64 pid = road.velor().process().processId();
    QList<Sample> samples;
    QStringList failures;
    int accounted = 0;
    const auto sample = [&](int round) {
        if (const std::optional<Sample> taken = sampleOf(pid, round)) {
            samples.append(*taken);
            std::fprintf(stderr, "soak: round %d rss %lld KiB anon %lld KiB files %d threads %d\n", round, taken->rssKiB,
                         taken->anonKiB, taken->files, taken->threads);
        }
    };
    for (auto _ : state) {
        sample(0);
        const int rounds = dictations + asks;
        int dictated = 0;
        int asked = 0;
        for (int index = 0; index < rounds; ++index) {
            // The asks spread evenly: an ask wherever the share of asks so far steps up.
            const bool dictation = (qint64(index + 1) * asks) / rounds == (qint64(index) * asks) / rounds;
            const int kindRound = dictation ? dictated++ : asked++;
            const QString failure = soak.round(kindRound, dictation ? dictations : asks, dictation);
            if (failure.isEmpty()) {
                ++accounted;
            } else {
                failures << QStringLiteral("%1 %2: %3").arg(dictation ? QStringLiteral("dictation") : QStringLiteral("ask")).arg(kindRound).arg(failure);
                std::fprintf(stderr, "soak: %s\n", qPrintable(failures.constLast()));
            }
            if ((index + 1) % kSampleEvery == 0 || index + 1 == rounds)
                sample(index + 1);
        }
    }
    road.backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"), dictationAnswer());
    const QStringList left = leftIn(road.privateTemporaryFolder());

    // The verdicts.
    QStringList verdicts;
    const auto at = [&](int round) -> std::optional<Sample> {
        for (const Sample &s : samples) {
            if (s.round == round)
                return s;
        }
        return std::nullopt;
    };
    const std::optional<Sample> baseline = at(kBaselineRound);
    const std::optional<Sample> last = samples.isEmpty() ? std::nullopt : std::optional<Sample>(samples.constLast());
    if (accounted != dictations + asks)
        verdicts << QStringLiteral("%1 of %2 rounds did not end as they should").arg(dictations + asks - accounted).arg(dictations + asks);
    if (!left.isEmpty())
        verdicts << QStringLiteral("left in the private temporary folder: ") + left.join(QLatin1Char(' '));
    double growth = 0;
    double anonGrowth = 0;
    if (baseline && last && last->round > baseline->round) {
        growth = 100.0 * double(last->rssKiB - baseline->rssKiB) / double(baseline->rssKiB);
        // A lower RSS is the machine's other work taking file-backed pages back (a busy machine's
        // run lost 14.5 % of it while its anonymous memory grew 1.7 %), never a leak.
        if (growth > 10.0)
            verdicts << QStringLiteral("RSS grew %1 % from round %2 to round %3").arg(growth, 0, 'f', 1).arg(baseline->round).arg(last->round);
        // File-backed pages come and go with the machine's other work; the anonymous ones hold
        // what the program keeps, and get the same budget: 10 % of round 100's RSS.
        anonGrowth = 100.0 * double(last->anonKiB - baseline->anonKiB) / double(baseline->rssKiB);
        if (anonGrowth > 10.0)
            verdicts << QStringLiteral("anonymous RSS grew by %1 % of the RSS at round %2 by round %3")
                            .arg(anonGrowth, 0, 'f', 1).arg(baseline->round).arg(last->round);
        if (last->files > baseline->files + kCountSlack)
            verdicts << QStringLiteral("open files grew from %1 to %2").arg(baseline->files).arg(last->files);
        if (last->threads > baseline->threads + kCountSlack)
            verdicts << QStringLiteral("threads grew from %1 to %2").arg(baseline->threads).arg(last->threads);
    }

    QString report;
    report += QStringLiteral("rounds: %1 dictations, %2 asks, %3 accounted for\n").arg(dictations).arg(asks).arg(accounted);
    report += QStringLiteral("round rssKiB anonKiB files threads\n");
    for (const Sample &s : samples)
        report += QStringLiteral("%1 %2 %3 %4 %5\n").arg(s.round).arg(s.rssKiB).arg(s.anonKiB).arg(s.files).arg(s.threads);
    if (baseline && last)
        report += QStringLiteral("rss growth from round %1: %2 %, anonymous growth %3 % of that RSS\n")
                      .arg(baseline->round).arg(growth, 0, 'f', 1).arg(anonGrowth, 0, 'f', 1);
    for (const QString &failure : failures)
        report += QStringLiteral("failed: ") + failure + QLatin1Char('\n');
    for (const QString &verdict : verdicts)
        report += QStringLiteral("fault: ") + verdict + QLatin1Char('\n');
    report += verdicts.isEmpty() ? QStringLiteral("verdict: pass\n") : QStringLiteral("verdict: fail\n");
    std::fprintf(stderr, "%s", qPrintable(report));
    if (const QString file = qEnvironmentVariable("VELOR_SOAK_REPORT"); !file.isEmpty()) {
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(report.toUtf8());
        // The program's whole log beside it.
        road.velor().readOutput();
        QFile log(file + QStringLiteral(".velor.log"));
        if (log.open(QIODevice::WriteOnly | QIODevice::Truncate))
            log.write(road.output());
    }

    if (baseline)
        state.counters["rssAtRound100KiB"] = double(baseline->rssKiB);
    if (last) {
        state.counters["rssLastKiB"] = double(last->rssKiB);
        state.counters["filesLast"] = last->files;
        state.counters["threadsLast"] = last->threads;
    }
    state.counters["rssGrowthPct"] = growth;
    state.counters["anonGrowthPct"] = anonGrowth;
    state.counters["roundsAccounted"] = accounted;
    state.counters["rounds"] = dictations + asks;
    if (!verdicts.isEmpty())
        state.SkipWithError(qPrintable(verdicts.join(QStringLiteral("; "))));
}
BENCHMARK(BM_Soak)->Unit(benchmark::kSecond)->Iterations(1);
