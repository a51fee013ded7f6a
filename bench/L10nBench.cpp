// Interface texts: views format every visible text again on a language switch, and error paths
// format from any thread, so a lookup should stay well under a microsecond with a full table.
#include "app/L10n.h"
#include "app/L10nState.h"
#include "platform/preferences/Preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// An English table of 3000 entries (about the size the whole application needs) and English chosen.
class EnglishTables {
public:
    EnglishTables()
    {
        QString text;
        for (int i = 0; i < 3000; ++i)
            text += QStringLiteral("\"文本 %1 {0}\" = \"Text %1 {0}\";\n").arg(i);
        QDir().mkpath(m_dir.filePath(QStringLiteral("en")));
        QFile file(m_dir.filePath(QStringLiteral("en/bench.strings")));
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
        file.close();
        m_preferences = Preferences::inMemory();
        m_preferences->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("en"));
        Preferences::setStandard(m_preferences.get());
        m_state = std::make_unique<L10nState>(m_dir.path(), [] { return QStringList(); });
        L10nState::setShared(m_state.get());
    }
    ~EnglishTables()
    {
        L10nState::setShared(nullptr);
        Preferences::setStandard(nullptr);
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<L10nState> m_state;
};

void BM_L10nFormatLookup(benchmark::State &state)
{
    EnglishTables tables;
    const QString key = QStringLiteral("文本 1500 {0}");
    for (auto _ : state)
        benchmark::DoNotOptimize(L10n::format(key));
}
BENCHMARK(BM_L10nFormatLookup);

void BM_L10nFormatWithArguments(benchmark::State &state)
{
    EnglishTables tables;
    const QString key = QStringLiteral("文本 1500 {0}");
    for (auto _ : state)
        benchmark::DoNotOptimize(L10n::format(key, {42}, QStringLiteral("context")));
}
BENCHMARK(BM_L10nFormatWithArguments);

void BM_L10nSubstitute(benchmark::State &state)
{
    const QString text = QStringLiteral("{0} 个文件，共 {1|一|多} 项，{{字面}} {2}");
    const QStringList arguments{QStringLiteral("12"), QStringLiteral("1"), QStringLiteral("尾")};
    for (auto _ : state)
        benchmark::DoNotOptimize(L10n::substitute(text, arguments));
}
BENCHMARK(BM_L10nSubstitute);

} // namespace
