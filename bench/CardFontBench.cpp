// The card font: drawing code asks the runtime for the font on every layout, so the steady state
// (the state file unchanged) must stay one stat() plus a font lookup, well under 50 µs; and the
// digest of a downloaded file must run at disk speed in flat memory (10 MB well under 100 ms).
#include "answer/CardFontRecords.h"
#include "answer/CardFontRegistrar.h"
#include "answer/CardFontRuntime.h"
#include "core/FileDigest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void BM_CardFontRuntimeSteadyState(benchmark::State &state)
{
    const QByteArray bytes = readAll(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    if (bytes.isEmpty()) {
        state.SkipWithError("DejaVuSans.ttf is not installed");
        return;
    }
    QTemporaryDir dir;
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const QString name = digest + QStringLiteral(".ttf");
    QFile font(dir.filePath(name));
    font.open(QIODevice::WriteOnly);
    font.write(bytes);
    font.close();
    QFile stateFile(dir.filePath(QStringLiteral("state.json")));
    stateFile.open(QIODevice::WriteOnly);
    stateFile.write(CardFontState{CardFontState::Current{digest, name, QStringLiteral("DejaVuSans")}, std::nullopt, 1.0}.encode());
    stateFile.close();
    CardFontRuntime runtime(dir.path(), std::make_shared<CardFontRegistrar>(), [] { return 0.0; });
    if (!runtime.font(12)) {
        state.SkipWithError("the font did not load");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(runtime.font(12));
    CardFontRegistrar().unregisterFont(dir.filePath(name));
}
BENCHMARK(BM_CardFontRuntimeSteadyState)->Unit(benchmark::kMicrosecond);

void BM_FileDigest10MB(benchmark::State &state)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("ten")));
    file.open(QIODevice::WriteOnly);
    const QByteArray block(1 << 20, 'v');
    for (int i = 0; i < 10; ++i)
        file.write(block);
    file.close();
    for (auto _ : state)
        benchmark::DoNotOptimize(FileDigest::sha256Hex(file.fileName()));
    state.SetBytesProcessed(state.iterations() * 10 * block.size());
}
BENCHMARK(BM_FileDigest10MB)->Unit(benchmark::kMillisecond);

} // namespace
