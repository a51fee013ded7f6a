// Speaker focus at the end of a dictation: from the stop of a 60 s recording to the filtered WAV,
// with the fake engine, once when the streaming pass already fed everything but the tail (the
// matching prefix) and once from scratch.
// Goals: ≤ 300 ms with the prefix, ≤ 1 s without.
#include "audio/HistoryRecording.h"
#include "core/BundleInfo.h"
#include "network/SessionKeychain.h"
#include "speech/SpeakerFocus.h"
#include "speech/StreamingSpeakerFocus.h"

#include "platform/files/PrivateTemp.h"
#include "platform/files/StandardLocations.h"

#include "fakes/FakeKeychain.h"
#include "fakes/FakeVoiceFocusEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Runs a coroutine to its end from ordinary code: the lambda starts at once and puts the task's
// value into `result`, while the loop keeps Qt's events moving so that a suspended task can
// resume. There is no time limit, so a task that never yields a value keeps the caller here.
template<typename T>
T wait(QCoro::Task<T> task)
{
    std::optional<T> result;
    [&]() -> QCoro::Task<> { result.emplace(co_await task); }();
    while (!result)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return *result;
}

// Speaker focus set up for one signed-in account with a ready pack and a stored profile, and a
// 60 s recording at 16 kHz.
struct Setup {
    // Declared first, so destroyed last: the folder outlasts the fakes and the destructor's body,
    // which resets the roots that point into it.
    QTemporaryDir home;
    FakeKeychainScope keychain;
    FakeVoiceFocusEngineScope engine;
    QString account;
    QString recording;
    qint64 fullBlockBytes = 0;

    Setup()
    {
        StandardLocations::setRootForTesting(home.path());
        PrivateTemp::setFolderForTesting(home.filePath(QStringLiteral("tmp")));
        // 64 characters, the length of a SHA-256 in hex. The same string goes into the override
        // and the folder's name, so both mean one pack.
        const QString digest(64, QLatin1Char('b'));
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kVoiceFocusPackURL), QStringLiteral("https://packs.example/p.zip"));
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kVoiceFocusPackSHA256), digest);
        QDir().mkpath(SpeakerFocus::packFolder(digest));
        // Opening for writing is enough to create this file; it stays empty.
        QFile ready(SpeakerFocus::packFolder(digest) + QStringLiteral("/ready"));
        (void)ready.open(QIODevice::WriteOnly);
        StoredToken record;
        record.token = QStringLiteral("bench-token");
        record.expiresAt = 4'000'000'000.0;
        SessionKeychain::lockedSave(record, SessionTokenStore::current());
        // The key is derived from the saved token, and the profile is stored under the same key
        // the benchmark later passes in.
        account = SessionKeychain::accountKey(record.token);
        SessionKeychain::lockedStoreVoiceFocusProfile(QByteArray("print"), account);
        std::vector<std::int16_t> samples(60 * 16000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t(8000 * std::sin(double(i) * 0.03));
        recording = home.filePath(QStringLiteral("recording.wav"));
        QFile file(recording);
        (void)file.open(QIODevice::WriteOnly);
        file.write(HistoryRecording::wavData(samples, 16000));
        // Integer division drops the partial block: 960,000 samples are 1,920,000 bytes, rounded
        // down to a multiple of `kBlockBytes`.
        fullBlockBytes = qint64(samples.size() * 2) / StreamingSpeakerFocus::kBlockBytes * StreamingSpeakerFocus::kBlockBytes;
    }
    ~Setup()
    {
        BundleInfo::clearOverrides();
        PrivateTemp::setFolderForTesting({});
        StandardLocations::setRootForTesting({});
    }
};

void BM_SpeakerFocusStopToFilteredWav(benchmark::State &state)
{
    const bool withPrefix = state.range(0) != 0;
    Setup setup;
    for (auto _ : state) {
        std::shared_ptr<StreamingSpeakerFocus> streaming;
        if (withPrefix) {
            state.PauseTiming();
            // The engine serves all iterations, so progress is measured from this baseline.
            const qint64 before = setup.engine.engine.appendedBytes();
            streaming = SpeakerFocus::makeStreamingFilter(setup.recording, setup.account, std::nullopt);
            // Waits, untimed, until every whole block has been fed; what remains is left to the
            // timed call below.
            while (setup.engine.engine.appendedBytes() - before < setup.fullBlockBytes)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
            state.ResumeTiming();
        }
        // Without the prefix `streaming` is null, and the whole recording is filtered within the
        // timing.
        const QString output = wait(SpeakerFocus::filterRecording(setup.recording, setup.account, streaming, std::nullopt));
        state.PauseTiming();
        QFile::remove(output);
        setup.engine.engine.appendSizes.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SpeakerFocusStopToFilteredWav)->Arg(1)->Arg(0)->ArgName("prefix")->Unit(benchmark::kMillisecond);

} // namespace
