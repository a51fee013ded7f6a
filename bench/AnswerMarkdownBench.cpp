// Answer rendering: the HUD parses and styles the whole answer again on every streamed chunk, on
// the GUI thread. Budgets on the CI machine: parse of a 10 KB answer ≤ 1 ms, its styled text ≤ 4 ms;
// a full parse per chunk at the end of a 20 KB answer ≤ 2 ms; adversarial 20 KB inputs ≤ 16 ms.
#include "answer/AnswerMarkdown.h"

#include <QColor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

namespace {

// A realistic answer of at least `bytes` UTF-8 bytes: headings, lists, a table, code, quotes and
// inline styles, in Chinese and English.
QString realisticAnswer(qsizetype bytes)
{
    const QString section = QStringLiteral(
        "## 第%1部分：设置步骤\n"
        "要完成配置，请按以下步骤操作，并注意 **重要** 的 *提示* 和 `config.yaml` 文件。\n"
        "- 打开 [设置页面](https://example.com/settings) 并选择 **高级**\n"
        "  - 检查 `network.timeout` 的值，默认是 30 秒\n"
        "- [x] 已安装依赖\n"
        "- [ ] 重启服务 ~~不需要~~ 需要\n"
        "1. First, run the command below.\n"
        "2) Then verify the output matches.\n"
        "> 注意：修改后需要重新登录，否则 *旧的令牌* 仍然有效。\n"
        "```bash\n"
        "velor --config ~/.config/velor/config.yaml --verbose\n"
        "echo \"done\"\n"
        "```\n"
        "| 选项 | 默认值 | 说明 |\n"
        "|---|:---:|---|\n"
        "| timeout | `30` | 请求超时（秒） |\n"
        "| retries | `3` | **重试** 次数 |\n"
        "\n"
        "That's all for this part; see the next section for snake_case_names and more.\n\n");
    QString text;
    for (int part = 1; text.toUtf8().size() < bytes; ++part)
        text += section.arg(part);
    return text;
}

AnswerMarkdown::CardStyle cardStyle()
{
    return {15, 5, QColor(Qt::black), QColor(0, 0, 0, 153), QColor(0, 0, 0, 20)};
}

void BM_AnswerParse10KB(benchmark::State &state)
{
    const QString answer = realisticAnswer(10 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(AnswerMarkdown::parse(answer, false));
}
BENCHMARK(BM_AnswerParse10KB)->Unit(benchmark::kMicrosecond);

void BM_AnswerStyledText10KB(benchmark::State &state)
{
    const QString answer = realisticAnswer(10 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(AnswerMarkdown::attributedString(answer, true, cardStyle()));
}
BENCHMARK(BM_AnswerStyledText10KB)->Unit(benchmark::kMicrosecond);

// The parse of the last chunks of a 20 KB answer streamed 50 bytes at a time.
void BM_AnswerStreamingChunkAt20KB(benchmark::State &state)
{
    const QByteArray answer = realisticAnswer(20 * 1024).toUtf8();
    const QString received = QString::fromUtf8(answer.left(answer.size() - answer.size() % 50));
    for (auto _ : state)
        benchmark::DoNotOptimize(AnswerMarkdown::parse(received, true));
}
BENCHMARK(BM_AnswerStreamingChunkAt20KB)->Unit(benchmark::kMicrosecond);

// The whole stream: one full parse per 50-byte chunk.
void BM_AnswerStreamingWhole20KB(benchmark::State &state)
{
    const QByteArray answer = realisticAnswer(20 * 1024).toUtf8();
    for (auto _ : state) {
        for (qsizetype end = 50; end < answer.size() + 50; end += 50)
            benchmark::DoNotOptimize(AnswerMarkdown::parse(QString::fromUtf8(answer.left(end)), true));
    }
    state.counters["chunks"] = double((answer.size() + 49) / 50);
}
BENCHMARK(BM_AnswerStreamingWhole20KB)->Unit(benchmark::kMillisecond);

QString adversarial(int kind)
{
    constexpr int size = 20 * 1024;
    QString text;
    const QString pieces[] = {QStringLiteral("["), QStringLiteral("*a "), QStringLiteral("_a__b"), QStringLiteral("`")};
    while (text.size() < size)
        text += pieces[kind];
    return text;
}

// 0: nested "[", 1: unclosed "*", 2: "_" runs, 3: backticks; the second argument is streaming.
void BM_AnswerAdversarial20KB(benchmark::State &state)
{
    const QString text = adversarial(int(state.range(0)));
    const bool streaming = state.range(1) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(AnswerMarkdown::parse(text, streaming));
}
BENCHMARK(BM_AnswerAdversarial20KB)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
