// The styled text of answers: an answer written chunk by chunk as it streams, keeping the blocks
// that did not change, ends as the same text as the whole answer written at once.
#include "FuzzInput.h"

#include "answer/AnswerMarkdown.h"

#include <QGuiApplication>
#include <QTextDocument>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*=false");
    // Never destroyed: the font caches it fills stay reachable through it until the leak check at
    // exit, which runs after the destructors of static objects.
    new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const unsigned seed = data[0];
    const QString answer = Fuzz::text(data + 1, size - 1);
    AnswerMarkdown::CardStyle style;
    style.color = Qt::white;
    style.secondary = Qt::gray;
    style.codeBackground = Qt::darkGray;

    QTextDocument streamed;
    AnswerMarkdown::StyledTextWriter writer;
    qsizetype at = 0;
    unsigned step = seed;
    while (at < answer.size()) {
        at = qMin(answer.size(), at + 1 + qsizetype(step % 24));
        step = step * 11 + 7;
        writer.write(streamed, answer.first(at), true, style);
    }
    writer.write(streamed, answer, false, style);

    QTextDocument whole;
    AnswerMarkdown::renderAttributedString(whole, answer, false, style);
    Fuzz::check(streamed.toPlainText() == whole.toPlainText(), "the streamed answer reads as the whole one");
    Fuzz::check(streamed.blockCount() == whole.blockCount(), "the streamed answer has the whole one's lines");
    return 0;
}
