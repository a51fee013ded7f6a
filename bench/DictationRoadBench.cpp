// The dictation road under a real desktop (tests/support DictationRoad: the `velor` program, the
// loopback fake backend, the GTK host, velor_pipe speaking), timed by the peers' CLOCK_MONOTONIC
// stamps, a few rounds of hold, speak and let go:
//   - releaseToUploadMs: from the key's release (xdotool keyup returned) to the last byte of the
//     dictate request at the fake backend. Budget: 20 ms beyond the end of the last 60 ms audio
//     frame, i.e. at most 80 ms.
//   - resultToEntryOwnMs: from the fake's write of the result (the dictation's one JSON answer, as the
//     service answers a request that asks for no stream) to the GTK entry's change, less the waits
//     the program sets on purpose as they ran: from "paste scheduled" to "paste sent" in its log,
//     that is the 90 ms wait after activating the target window when it had to, and the thinking
//     bar's 0.1 s completion, an animation that ends on the first frame of the display after its
//     0.1 s. Budget: 10 ms of the program's own work.
// The steps of the second span, by the program's own log lines: resultToPasteScheduledMs (the
// answer read, the result decided and handed to delivery), waitsMs (the waits above, nominal
// 100 or 190 ms) and pasteSentToEntryMs (the paste chord through XTest, the host's own handling of
// it and the clipboard transfer to the host). hostPasteMs is the host's own share of a paste, the
// same paste from another clipboard owner; ownLessHostPasteMs, the program's own work
// without it, is what the 10 ms budget holds.
// The budgets hold in a Release build (-DVELOR_BUILD_BENCH=ON); the sanitised build of scripts/test
// runs one round to keep the road working.
//
// BM_DeviceDictationAllowance: the same hold with an English interface, whose en-US the machine's
// recogniser has a model for, without and with en-US in the account's device-dictation allowance:
// releaseToRequestMsWithout and releaseToRequestMsWith, from the key's release to the last byte of
// the dictate request at the fake backend, and their ratio. Budget: ratio <= 1.1 (the allowance
// never holds an upload back; it once waited for the device's transcript, 4.9 s for 18.5 s of
// speech). The rounds go in blocks without, with, with, without, each from a fresh launch.
// Figures: the sanitised Debug build on the shared 15-core machine at a load of about 18, three
// runs of six rounds each way (ms without / with, ratio): 66.5 / 53.4, 0.80; 65.6 / 58.8, 0.90;
// 66.8 / 63.3, 0.95. The Release build, two runs: 25.9 / 25.3, 0.976; 25.1 / 24.4, 0.970.
#include "audio/HistoryRecording.h"
#include "core/Json.h"
#include "history/HistoryRowDatabase.h"
#include "history/LocalHistoryStore.h"
#include "support/DictationRoad.h"
#include "support/PulseTestAudio.h"

#include "platform/keyboard/KeyboardEvent.h"
#include "platform/keyboard/linux/X11KeySender.h"
#include "platform/preferences/Preferences.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

namespace {

#ifdef NDEBUG
constexpr int kRounds = 5;
// Rounds after a start's first one, in each block of the slow-disk benchmark.
constexpr int kLaterRounds = 2;
#else
constexpr int kRounds = 1;
constexpr int kLaterRounds = 1;
#endif

const QString kDictated = QStringLiteral("Velor 把话变成了 text.");

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// The program's syncs as bench/slowsync logs them.
struct LoggedSync {
    bool gui = false;
    bool slowed = false;
    qint64 ns = 0;
    QString path;
};

// Reads the slow-sync log from where it last read.
class SyncLog {
public:
    explicit SyncLog(QString path) : m_path(std::move(path)) {}
    QList<LoggedSync> next()
    {
        QList<LoggedSync> syncs;
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_readTo))
            return syncs;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 4)
                continue;
            syncs.append({fields[0] == "g", fields[1] == "1", fields[2].toLongLong(),
                          QString::fromUtf8(line.mid(fields[0].size() + fields[1].size() + fields[2].size() + 3))});
        }
        m_readTo = file.pos();
        return syncs;
    }

private:
    QString m_path;
    qint64 m_readTo = 0;
};

// When the host's entry changed to the dictated text (its stamp), waiting for it; none when it never did.
std::optional<qint64> entryBecomesDictated(GtkTextHost &host)
{
    std::optional<qint64> changedNs;
    (void)QTest::qWaitFor(
        [&] {
            for (const GtkTextHost::Change &change : host.changes()) {
                if (change.text == kDictated)
                    changedNs = change.ns;
            }
            return changedNs.has_value();
        },
        LaunchedVelor::kTimeoutMs);
    return changedNs;
}

// The host's own share of a paste, which no program can make shorter: the same text held on the
// clipboard by xclip and the Ctrl+V chord sent through XTest as the program sends it, from just
// before the chord to the entry's change. The average of a few pastes; nothing when one failed.
std::optional<double> hostPasteMs(DictationRoad &road)
{
    GtkTextHost &host = road.host();
    X11KeySender keys(road.velor().x().display());
    double total = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (!host.prepare(QStringLiteral("entry"), QString(), 0, 0))
            return std::nullopt;
        int exitCode = -1;
        road.runOnDisplay(QStringLiteral("sh"),
                          {QStringLiteral("-c"), QStringLiteral("printf %s \"$0\" | xclip -selection clipboard -i"), kDictated}, &exitCode);
        if (exitCode != 0)
            return std::nullopt;
        (void)host.changes();
        const qint64 pressedNs = DictationRoad::now();
        if (!keys.postKeystroke(VirtualKey::v, ModifierFlags::control))
            return std::nullopt;
        const std::optional<qint64> changedNs = entryBecomesDictated(host);
        if (!changedNs)
            return std::nullopt;
        total += ms(*changedNs - pressedNs);
    }
    return total / kRounds;
}

// One hold spoken into the host's entry: from the key's release to the last byte of the dictate
// request, in milliseconds; none when the round did not reach the entry.
std::optional<double> releaseToRequestMs(DictationRoad &road)
{
    if (!road.host().prepare(QStringLiteral("entry"), QString(), 0, 0))
        return std::nullopt;
    const std::optional<DictationRoad::Hold> hold = road.speakHeld();
    if (!hold || !entryBecomesDictated(road.host()) || !road.velor().waitForOutputAfter(hold->logFrom, "FN-TRACE session state=idle"))
        return std::nullopt;
    return ms(road.velor().requestsTo(QStringLiteral("/dictate")).constLast().arrivedNs - hold->releasedNs);
}

} // namespace

static void BM_DictationRoad(benchmark::State &state)
{
    DictationRoad road;
    if (!road.start()) {
        state.SkipWithError(qPrintable(road.skipReason().isEmpty() ? road.failure() : road.skipReason()));
        return;
    }
    road.answerDictations(kDictated);
    double upload = 0;
    double own = 0;
    double toScheduled = 0;
    double waits = 0;
    double sentToEntry = 0;
    for (auto _ : state) {
        GtkTextHost &host = road.host();
        if (!host.prepare(QStringLiteral("entry"), QString(), 0, 0)) {
            state.SkipWithError("the GTK host did not answer");
            return;
        }
        (void)host.changes();
        const std::optional<DictationRoad::Hold> hold = road.speakHeld();
        if (!hold) {
            state.SkipWithError("the hold did not start a recording");
            return;
        }
        const std::optional<qint64> changedNs = entryBecomesDictated(host);
        if (!changedNs || !road.velor().waitForOutputAfter(hold->logFrom, "FN-TRACE session state=idle")) {
            state.SkipWithError("the dictation did not reach the entry");
            return;
        }
        const FakeBackend::Request request = road.velor().requestsTo(QStringLiteral("/dictate")).constLast();
        if (request.writes.isEmpty()) {
            state.SkipWithError("the fake backend wrote no answer");
            return;
        }
        const qint64 resultNs = request.writes.constFirst().ns; // the answer's one write
        const std::optional<qint64> scheduledNs
            = road.logLineNs(road.logLine(hold->logFrom, "MAC-TEXT deliver paste scheduled"));
        const std::optional<qint64> sentNs = road.logLineNs(road.logLine(hold->logFrom, "MAC-TEXT deliver paste sent"));
        if (!scheduledNs || !sentNs) {
            state.SkipWithError("the program's log has no paste lines");
            return;
        }
        upload += ms(request.arrivedNs - hold->releasedNs);
        toScheduled += ms(*scheduledNs - resultNs);
        waits += ms(*sentNs - *scheduledNs);
        sentToEntry += ms(*changedNs - *sentNs);
        own += ms(*changedNs - resultNs - (*sentNs - *scheduledNs));
        state.SetIterationTime(double(*changedNs - hold->releasedNs) / 1e9);
    }
    const auto average = [&](double total) { return benchmark::Counter(total / double(state.iterations())); };
    state.counters["releaseToUploadMs"] = average(upload);
    state.counters["resultToEntryOwnMs"] = average(own);
    state.counters["resultToPasteScheduledMs"] = average(toScheduled);
    state.counters["waitsMs"] = average(waits);
    state.counters["pasteSentToEntryMs"] = average(sentToEntry);
    if (const std::optional<double> host = hostPasteMs(road)) {
        state.counters["hostPasteMs"] = *host;
        state.counters["ownLessHostPasteMs"] = own / double(state.iterations()) - *host;
    }
    state.SetLabel("budgets: releaseToUploadMs <= 80, ownLessHostPasteMs <= 10 (Release)");
}
BENCHMARK(BM_DictationRoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRounds);

namespace {

// A round's key-up to request varies by a frame and the machine's load: the ratio is of averages.
#ifdef NDEBUG
constexpr int kAllowanceRounds = 20;
#else
constexpr int kAllowanceRounds = 6;
#endif

// The account record with the device-dictation allowance given (none: without one); history sync
// is offered so that its switch on the history page shows once the program holds the record.
Json::Value accountRecord(const std::optional<QString> &deviceDictation)
{
    Json::Value entitlements{{"historySync", true}};
    if (deviceDictation)
        entitlements["deviceDictationLocales"] = Json::Value::array({deviceDictation->toStdString()});
    return FakeBackend::accountRecord(entitlements);
}

// Starts the program again in English with `record` as its account record, and waits until it
// holds it.
bool relaunchWith(DictationRoad &road, const Json::Value &record)
{
    LaunchedVelor &velor = road.velor();
    velor.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/quota"), record);
    if (!velor.stop())
        return false;
    {
        auto written = velor.preferences();
        written->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("en"));
        written->flush();
    }
    const qsizetype before = road.output().size();
    if (!velor.start() || !velor.waitForOutputAfter(before, "MAC-START deferred=done"))
        return false;
    const bool held = velor.press(QStringLiteral("History")) && velor.waitForScreen([](const QList<LaunchedVelor::Shown> &elements) {
        return std::any_of(elements.begin(), elements.end(),
                           [](const LaunchedVelor::Shown &shown) { return shown.name == QLatin1String("Sync history"); });
    });
    // Back home: the history page, reloading after every round, is no part of the measure.
    return held && velor.press(QStringLiteral("Home")) && road.host().command(QStringLiteral("focus entry")) == QLatin1String("ok");
}

} // namespace

static void BM_DeviceDictationAllowance(benchmark::State &state)
{
    DictationRoad road;
    // The road signs in in simplified Chinese; the rounds run in English.
    if (!road.start([](Preferences &preferences) { preferences.setValue(QStringLiteral("velor.history.sync"), false); })) {
        state.SkipWithError(qPrintable(road.skipReason().isEmpty() ? road.failure() : road.skipReason()));
        return;
    }
    road.answerDictations(kDictated);
    // Key-up to request of `rounds` holds, in milliseconds on average; none when one failed.
    const auto releaseToRequest = [&](int rounds) -> std::optional<double> {
        double total = 0;
        for (int round = 0; round < rounds; ++round) {
            const std::optional<double> upload = releaseToRequestMs(road);
            if (!upload)
                return std::nullopt;
            total += *upload;
        }
        return total / rounds;
    };
    double without = 0;
    double with = 0;
    for (auto _ : state) {
        // Without, with, with, without, each from a fresh launch: a drift of the machine's load
        // and the first round after a launch fall alike on both.
        const std::optional<QString> order[] = {std::nullopt, QStringLiteral("en-US"), QStringLiteral("en-US"), std::nullopt};
        double plain = 0;
        double allowed = 0;
        for (const std::optional<QString> &allowance : order) {
            const std::optional<double> block
                = relaunchWith(road, accountRecord(allowance)) ? releaseToRequest(kAllowanceRounds / 2) : std::nullopt;
            if (!block) {
                state.SkipWithError("a dictation did not reach the entry");
                return;
            }
            (allowance ? allowed : plain) += *block / 2;
        }
        without += plain;
        with += allowed;
        state.SetIterationTime((plain + allowed) / 1e3);
    }
    const double iterations = double(state.iterations());
    state.counters["releaseToRequestMsWithout"] = without / iterations;
    state.counters["releaseToRequestMsWith"] = with / iterations;
    state.counters["ratio"] = without > 0 ? with / without : 0;
    state.SetLabel("budget: ratio <= 1.1");
}
BENCHMARK(BM_DeviceDictationAllowance)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// BM_DictationRoadSlowSync: the road's hold with the program on a disk whose syncs are slow:
// bench/slowsync preloaded, every fsync() and fdatasync() of the program waits 100 ms while the
// benchmark's flag file is there, and each one is logged with its thread, time and path. The
// rounds come in blocks, each from a fresh start of the program with the history the earlier ones
// left (its last quit folded the database's log back, so the start's first write begins a new
// one): the first round of the start, then later ones. Blocks alternate fast, slow, slow, fast,
// so a drift of the machine's load falls alike on both. Counters, each the average of its rounds:
//   - firstKeyUpToRequestSlowMs / …FastMs, laterKeyUpToRequestSlowMs / …FastMs: from the key's
//     release to the last byte of the dictate request;
//   - firstAnswerToTextSlowMs / …FastMs, laterAnswerToTextSlowMs / …FastMs: from the fake's write
//     of the answer to the text in the host's entry (the program's deliberate waits are in both);
//   - …SlowMinusFastMs of each pair. Budget: within 10 ms (and the key-up to the request at most
//     80 ms): nothing of the road waits for the disk;
//   - guiThreadSyncs: the syncs the program's GUI thread made in those two spans, all rounds
//     together. Budget: 0;
//   - keptSlowMs / keptFastMs: from the key's release to the sync of the recordings folder that
//     puts the round's copy on the disk, the window in which a power cut loses the round;
//   - slowedSyncsPerRound: the waits a slow round had, so the disk was slow indeed.
static void BM_DictationRoadSlowSync(benchmark::State &state)
{
    DictationRoad road;
    const QString flag = road.workFolder() + QStringLiteral("/slow-sync");
    const QString syncLog = road.workFolder() + QStringLiteral("/syncs");
    road.setProgramEnvironment(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELOR_BINARY_DIR "/lib/libvelor_slow_sync.so"));
    road.setProgramEnvironment(QStringLiteral("VELOR_SLOW_SYNC_FLAG"), flag);
    road.setProgramEnvironment(QStringLiteral("VELOR_SLOW_SYNC_LOG"), syncLog);
    // A sanitised program takes the library ahead of its runtime.
    road.setProgramEnvironment(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:verify_asan_link_order=0"));
    if (!road.start([](Preferences &preferences) { preferences.setValue(QStringLiteral("velor.history.sync"), false); })) {
        state.SkipWithError(qPrintable(road.skipReason().isEmpty() ? road.failure() : road.skipReason()));
        return;
    }
    road.answerDictations(kDictated);
    SyncLog syncLogged(syncLog);
    const auto newSyncs = [&] { return syncLogged.next(); };
    // One measured round; false when it did not reach the entry.
    struct Figures {
        double keyUpToRequest = 0, answerToText = 0, kept = 0;
        int rounds = 0;
    };
    Figures figures[2][2]; // [first round of a start][slow]
    int guiThreadSyncs = 0;
    int slowed = 0;
    int slowRounds = 0;
    const auto round = [&](bool first, bool slow) -> bool {
        if (!road.host().prepare(QStringLiteral("entry"), QString(), 0, 0))
            return false;
        (void)road.host().changes();
        (void)newSyncs();
        const std::optional<DictationRoad::Hold> hold = road.speakHeld();
        if (!hold)
            return false;
        const std::optional<qint64> changedNs = entryBecomesDictated(road.host());
        if (!changedNs || !road.velor().waitForOutputAfter(hold->logFrom, "FN-TRACE session state=idle"))
            return false;
        const FakeBackend::Request request = road.velor().requestsTo(QStringLiteral("/dictate")).constLast();
        if (request.writes.isEmpty())
            return false;
        const qint64 answerNs = request.writes.constFirst().ns;
        // The recording's copy is synced beside the request: wait for it to be on the disk.
        std::optional<qint64> keptNs;
        QList<LoggedSync> syncs;
        const QDeadlineTimer deadline(LaunchedVelor::kTimeoutMs);
        while (!keptNs && !deadline.hasExpired()) {
            syncs += newSyncs();
            for (const LoggedSync &sync : std::as_const(syncs)) {
                if (sync.ns > hold->releasedNs && sync.path.endsWith(QLatin1String("/retry-audio")) && !keptNs)
                    keptNs = sync.ns;
            }
            if (!keptNs)
                QTest::qWait(20);
        }
        if (!keptNs)
            return false;
        for (const LoggedSync &sync : std::as_const(syncs)) {
            const bool roadSpan = (sync.ns > hold->releasedNs && sync.ns <= request.arrivedNs) || (sync.ns > answerNs && sync.ns <= *changedNs);
            guiThreadSyncs += sync.gui && roadSpan ? 1 : 0;
            slowed += sync.slowed ? 1 : 0;
        }
        Figures &into = figures[first ? 1 : 0][slow ? 1 : 0];
        into.keyUpToRequest += ms(request.arrivedNs - hold->releasedNs);
        into.answerToText += ms(*changedNs - answerNs);
        into.kept += ms(*keptNs - hold->releasedNs);
        ++into.rounds;
        slowRounds += slow ? 1 : 0;
        return true;
    };
    // A fresh start of the program, with the history as it is: its own first round follows.
    const auto restart = [&]() {
        LaunchedVelor &velor = road.velor();
        if (!velor.stop())
            return false;
        const qsizetype before = road.output().size();
        return velor.start() && velor.waitForOutputAfter(before, "MAC-START deferred=done")
               && road.host().command(QStringLiteral("focus entry")) == QLatin1String("ok");
    };
    // The first round makes the history database, whose creation is no part of a round.
    if (!round(false, false)) {
        state.SkipWithError("a dictation did not reach the entry");
        return;
    }
    figures[0][0] = {};
    guiThreadSyncs = slowed = slowRounds = 0;
    const bool order[] = {false, true, true, false};
    for (auto _ : state) {
        for (const bool slow : order) {
            QFile marker(flag);
            if ((slow ? !marker.open(QIODevice::WriteOnly) : (marker.exists() && !marker.remove())) || !restart()) {
                state.SkipWithError("the program did not start again");
                return;
            }
            marker.close();
            for (int index = 0; index < kLaterRounds + 1; ++index) {
                if (!round(index == 0, slow)) {
                    state.SkipWithError("a dictation did not reach the entry");
                    return;
                }
            }
        }
        state.SetIterationTime(1);
    }
    QFile::remove(flag);
    const auto average = [](const Figures &f, double Figures::*field) { return f.rounds ? f.*field / f.rounds : 0.0; };
    const char *const names[2] = {"later", "first"};
    for (int first = 0; first < 2; ++first) {
        const Figures &fast = figures[first][0];
        const Figures &slow = figures[first][1];
        const std::string name = names[first];
        state.counters[name + "KeyUpToRequestFastMs"] = average(fast, &Figures::keyUpToRequest);
        state.counters[name + "KeyUpToRequestSlowMs"] = average(slow, &Figures::keyUpToRequest);
        state.counters[name + "KeyUpToRequestSlowMinusFastMs"] = average(slow, &Figures::keyUpToRequest) - average(fast, &Figures::keyUpToRequest);
        state.counters[name + "AnswerToTextFastMs"] = average(fast, &Figures::answerToText);
        state.counters[name + "AnswerToTextSlowMs"] = average(slow, &Figures::answerToText);
        state.counters[name + "AnswerToTextSlowMinusFastMs"] = average(slow, &Figures::answerToText) - average(fast, &Figures::answerToText);
        state.counters[name + "KeptFastMs"] = average(fast, &Figures::kept);
        state.counters[name + "KeptSlowMs"] = average(slow, &Figures::kept);
    }
    state.counters["guiThreadSyncs"] = guiThreadSyncs;
    state.counters["slowedSyncsPerRound"] = slowRounds ? double(slowed) / slowRounds : 0;
    state.SetLabel("budgets: slow - fast <= 10 ms each, key-up to request <= 80 ms, guiThreadSyncs 0 (Release)");
}
BENCHMARK(BM_DictationRoadSlowSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

namespace {

// The road with bench/slowsync preloaded into the program (`syncMs` a slowed sync), the sounds
// off (nothing of the recording is the chime's) and history sync offered and on; none when it did
// not start (the reason set on `state`).
std::unique_ptr<DictationRoad> slowDiskRoad(benchmark::State &state, int syncMs)
{
    auto road = std::make_unique<DictationRoad>();
    road->setProgramEnvironment(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELOR_BINARY_DIR "/lib/libvelor_slow_sync.so"));
    road->setProgramEnvironment(QStringLiteral("VELOR_SLOW_SYNC_FLAG"), road->workFolder() + QStringLiteral("/slow-sync"));
    road->setProgramEnvironment(QStringLiteral("VELOR_SLOW_SYNC_LOG"), road->workFolder() + QStringLiteral("/syncs"));
    road->setProgramEnvironment(QStringLiteral("VELOR_SLOW_SYNC_MS"), QString::number(syncMs));
    road->setProgramEnvironment(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:verify_asan_link_order=0"));
    const bool started = road->start([](Preferences &preferences) {
        preferences.setValue(QStringLiteral("velor.mac.interactionSounds"), false);
        preferences.setValue(QStringLiteral("velor.mac.muteWhileDictating"), false);
        preferences.setValue(QStringLiteral("velor.history.sync"), true);
    });
    if (!started) {
        state.SkipWithError(qPrintable(road->skipReason().isEmpty() ? road->failure() : road->skipReason()));
        return nullptr;
    }
    road->velor().backend().respond(QStringLiteral("GET"), QStringLiteral("/me/quota"),
                                    FakeBackend::accountRecord({{"historySync", true}}));
    road->answerDictations(kDictated);
    return road;
}

// Syncs slow from now on, or not.
bool slowSyncs(DictationRoad &road, bool slow)
{
    QFile flag(road.workFolder() + QStringLiteral("/slow-sync"));
    if (!slow)
        return !flag.exists() || flag.remove();
    const bool made = flag.open(QIODevice::WriteOnly);
    flag.close();
    return made;
}

// The voiced span of the last dictation's upload, decoded by opusdec, in milliseconds.
std::optional<qint64> uploadedSpeechMs(DictationRoad &road)
{
    const QList<FakeBackend::Request> dictations = road.velor().requestsTo(QStringLiteral("/dictate"));
    if (dictations.isEmpty())
        return std::nullopt;
    const std::optional<FakeBackend::Request::Part> audio = dictations.last().part(QStringLiteral("audio"));
    if (!audio)
        return std::nullopt;
    const QString ogg = road.workFolder() + QStringLiteral("/upload.ogg");
    const QString decoded = road.workFolder() + QStringLiteral("/upload.raw");
    QFile file(ogg);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    file.write(HistoryRecording::oggOpusData(audio->content));
    file.close();
    int status = -1;
    road.runOnDisplay(QStringLiteral("opusdec"), {QStringLiteral("--quiet"), QStringLiteral("--rate"), QStringLiteral("16000"), ogg, decoded}, &status);
    QFile raw(decoded);
    if (status != 0 || !raw.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<DictationRoad::Span> heard = DictationRoad::speechSpan(PulseTestAudio::samplesOf(raw.readAll()));
    return heard ? std::optional(heard->lengthMs()) : std::nullopt;
}

} // namespace

// BM_DictationRoadFirstStartSlowSync: a first start with no history database, whose sync pass
// reads the history and so makes the database, with every sync of the program 100 ms slow
// (bench/slowsync) against the disk's own, in blocks fast, slow, slow, fast, each from a fresh
// start of the signed-in program with its history files gone. The dictation is pressed as soon as
// the database is being made (its first sync logged), spoken 300 ms later as a user speaks into a
// key just pressed, and let go 0.5 s after the sentence. Counters, averages of each kind:
//   - holdLateSlowMs / …FastMs: how late the dictation began after the 0.4 s of its hold, from
//     the key's press (xdotool returned) to the session's handling of the hold (its log line);
//   - recordedSlowMs / …FastMs: the speech the upload holds (opusdec, its voiced span), beside
//     spokenMs, the sentence's;
//   - keyUpToRequestSlowMs / …FastMs: from the key's release to the last byte of the request;
//   - guiThreadSyncs: the syncs the program's GUI thread made from the press to the paste. Budget:
//     recorded as spoken, slow within 10 ms of fast, 0 GUI-thread syncs (Release).
static void BM_DictationRoadFirstStartSlowSync(benchmark::State &state)
{
    const std::unique_ptr<DictationRoad> road = slowDiskRoad(state, 100);
    if (!road)
        return;
    SyncLog syncs(road->workFolder() + QStringLiteral("/syncs"));
    LaunchedVelor &velor = road->velor();
    const QString data = velor.folder(QStringLiteral("data")) + QStringLiteral("/Velor");
    const std::optional<DictationRoad::Span> spoken = DictationRoad::speechSpan(road->speech());
    struct Figures {
        double holdLate = 0, recorded = 0, keyUpToRequest = 0;
        int rounds = 0;
    } figures[2];
    int guiThreadSyncs = 0;
    const auto round = [&](bool slow) -> bool {
        if (!velor.stop() || !slowSyncs(*road, false))
            return false;
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(data + QStringLiteral("/history.sqlite") + suffix);
        QDir(data + QStringLiteral("/retry-audio")).removeRecursively();
        if (!slowSyncs(*road, slow))
            return false;
        (void)syncs.next();
        if (!velor.start())
            return false;
        // The database is being made: its first sync.
        QList<LoggedSync> seen;
        if (!QTest::qWaitFor(
                [&] {
                    seen += syncs.next();
                    return std::any_of(seen.begin(), seen.end(), [](const LoggedSync &sync) { return sync.path.contains(QLatin1String("history.sqlite")); });
                },
                LaunchedVelor::kTimeoutMs)
            || !road->host().prepare(QStringLiteral("entry"), QString(), 0, 0))
            return false;
        (void)road->host().changes();
        const qsizetype from = road->output().size();
        const qint64 pressedNs = road->holdRightControl(true);
        QTest::qWait(300); // the user begins to speak
        road->feeder().speak(road->speech());
        const bool fed = QTest::qWaitFor([&] { return road->feeder().done(); }, LaunchedVelor::kTimeoutMs);
        QTest::qWait(500);
        const qint64 releasedNs = road->holdRightControl(false);
        const std::optional<qint64> pastedNs = entryBecomesDictated(road->host());
        if (!pressedNs || !fed || !releasedNs || !pastedNs || !velor.waitForOutputAfter(from, "FN-TRACE session state=idle"))
            return false;
        const std::optional<qint64> handledNs = road->logLineNs(road->logLine(from, "FN-TRACE session handle action=dictate"));
        const std::optional<qint64> recorded = uploadedSpeechMs(*road);
        if (!handledNs || !recorded)
            return false;
        for (const LoggedSync &sync : seen + syncs.next())
            guiThreadSyncs += sync.gui && sync.ns > pressedNs && sync.ns <= *pastedNs ? 1 : 0;
        Figures &into = figures[slow ? 1 : 0];
        into.holdLate += ms(*handledNs - pressedNs) - 400;
        into.recorded += double(*recorded);
        into.keyUpToRequest += ms(velor.requestsTo(QStringLiteral("/dictate")).constLast().arrivedNs - releasedNs);
        ++into.rounds;
        return true;
    };
    // The sanitised build's smoke run keeps it working with one block of each.
#ifdef NDEBUG
    const std::vector<bool> blocks = {false, true, true, false};
#else
    const std::vector<bool> blocks = {false, true};
#endif
    for (auto _ : state) {
        for (const bool slow : blocks) {
            if (!round(slow)) {
                road->keepLog(QStringLiteral("BM_DictationRoadFirstStartSlowSync"));
                state.SkipWithError("a first start's dictation did not reach the entry");
                return;
            }
        }
        state.SetIterationTime(1);
    }
    (void)slowSyncs(*road, false);
    const auto average = [](const Figures &f, double Figures::*field) { return f.rounds ? f.*field / f.rounds : 0.0; };
    for (int slow = 0; slow < 2; ++slow) {
        const std::string kind = slow ? "Slow" : "Fast";
        state.counters["holdLate" + kind + "Ms"] = average(figures[slow], &Figures::holdLate);
        state.counters["recorded" + kind + "Ms"] = average(figures[slow], &Figures::recorded);
        state.counters["keyUpToRequest" + kind + "Ms"] = average(figures[slow], &Figures::keyUpToRequest);
    }
    state.counters["spokenMs"] = spoken ? double(spoken->lengthMs()) : 0;
    state.counters["guiThreadSyncs"] = guiThreadSyncs;
    state.SetLabel("budgets: recorded as spoken, slow - fast <= 10 ms, guiThreadSyncs 0 (Release)");
}
BENCHMARK(BM_DictationRoadFirstStartSlowSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kLaterRounds);

// BM_DictationRoadQuitOnSlowDisk: a quit (SIGTERM) right after the paste with every sync of the
// program 3 s slow (bench/slowsync, on from the round's key-up), each round from a fresh start:
// from the signal to the end of the process (quitMs, the slowest quitMaxMs) and its exit status
// (failedQuits: those not ending with 0), the syncs that ended from the paste to the quit's end by
// thread (guiThreadSyncsAfterThePaste, otherSyncsAfterThePaste: per round), and whether the next
// start (syncs as the disk makes them) shows the round as an ok line with its text (keptRounds).
// Budget: every quit within 8 s with status 0; every round kept.
static void BM_DictationRoadQuitOnSlowDisk(benchmark::State &state)
{
    const std::unique_ptr<DictationRoad> road = slowDiskRoad(state, 3000);
    if (!road)
        return;
    LaunchedVelor &velor = road->velor();
    const QString database = velor.folder(QStringLiteral("data")) + QStringLiteral("/Velor/") + LocalHistoryStore::kDatabaseFilename;
    SyncLog syncs(road->workFolder() + QStringLiteral("/syncs"));
    double total = 0;
    double slowest = 0;
    int guiSyncs = 0;
    int otherSyncs = 0;
    int quits = 0;
    int failed = 0;
    int kept = 0;
    for (auto _ : state) {
        if (!slowSyncs(*road, false) || !velor.stop()) {
            state.SkipWithError("the program did not quit");
            return;
        }
        const qsizetype before = road->output().size();
        if (!velor.start() || !velor.waitForOutputAfter(before, "MAC-START deferred=done")
            || road->host().command(QStringLiteral("focus entry")) != QLatin1String("ok")) {
            state.SkipWithError("the program did not start");
            return;
        }
        (void)syncs.next();
        if (!road->host().prepare(QStringLiteral("entry"), QString(), 0, 0)) {
            state.SkipWithError("the GTK host did not answer");
            return;
        }
        (void)road->host().changes();
        // Slow from the key-up on: the round's line, its recording's copy and its outcome's commit
        // are still on their way to the disk when the quit comes.
        const std::optional<DictationRoad::Hold> hold
            = road->speakHeld({DictationRoad::kRightControl}, [&] { return slowSyncs(*road, true); });
        const std::optional<qint64> pasted = hold ? entryBecomesDictated(road->host()) : std::nullopt;
        if (!pasted) {
            road->keepLog(QStringLiteral("BM_DictationRoadQuitOnSlowDisk"));
            state.SkipWithError("the dictation did not reach the entry");
            return;
        }
        const qint64 pasteNs = *pasted;
        QElapsedTimer quitting;
        quitting.start();
        if (!velor.stop(SIGTERM)) {
            state.SkipWithError("the quit did not end within 30 s");
            return;
        }
        const double quitMs = double(quitting.nsecsElapsed()) / 1e6;
        // The syncs that ended from the paste to the end of the quit, by thread.
        for (const LoggedSync &sync : syncs.next()) {
            if (sync.ns > pasteNs)
                ++(sync.gui ? guiSyncs : otherSyncs);
        }
        total += quitMs;
        slowest = std::max(slowest, quitMs);
        ++quits;
        failed += velor.process().exitStatus() == QProcess::NormalExit && velor.process().exitCode() == 0 ? 0 : 1;
        // The next start, on the disk's own syncs, reads what the quit left.
        if (!slowSyncs(*road, false)) {
            state.SkipWithError("cannot put the disk back");
            return;
        }
        const qsizetype restart = road->output().size();
        if (!velor.start() || !velor.waitForOutputAfter(restart, "MAC-HISTORY sync listed=")) {
            state.SkipWithError("the next start's history sync did not run");
            return;
        }
        // Every round so far, each once, an ok line with its text, once the start has settled them.
        const auto keptLines = [&]() -> qsizetype {
            try {
                HistoryRowDatabase reading(database, HistoryRowDatabase::Open::forReading);
                const QList<HistoryRow> rows = reading.loadAllRows();
                return std::count_if(rows.begin(), rows.end(), [](const HistoryRow &row) {
                    return row.payload.contains(kDictated.toUtf8()) && row.payload.contains("\"status\":\"ok\"");
                });
            } catch (const HistoryDatabaseError &) {
                return -1;
            }
        };
        qsizetype lines = -1;
        (void)QTest::qWaitFor(
            [&] {
                lines = keptLines();
                return lines >= quits;
            },
            10'000);
        const bool found = lines == quits;
        kept += found ? 1 : 0;
        state.SetIterationTime(quitMs / 1e3);
    }
    (void)slowSyncs(*road, false);
    state.counters["quitMs"] = quits ? total / quits : 0;
    state.counters["quitMaxMs"] = slowest;
    state.counters["failedQuits"] = failed;
    state.counters["keptRounds"] = kept;
    state.counters["rounds"] = quits;
    state.counters["guiThreadSyncsAfterThePaste"] = quits ? double(guiSyncs) / quits : 0;
    state.counters["otherSyncsAfterThePaste"] = quits ? double(otherSyncs) / quits : 0;
    state.SetLabel("budgets: quitMaxMs < 8000, failedQuits 0, keptRounds = rounds");
}
BENCHMARK(BM_DictationRoadQuitOnSlowDisk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kLaterRounds);
