// The answer markdown parser: any text, streaming or whole, gives blocks without fault, and inline
// text gives merged spans.
#include "FuzzInput.h"

#include "answer/AnswerMarkdown.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool streaming = data[0] & 1;
    const QString text = Fuzz::text(data + 1, size - 1);
    (void)AnswerMarkdown::parse(text, streaming);
    (void)AnswerMarkdown::plainText(text, streaming);
    (void)AnswerMarkdown::containsMarkup(text);
    const QList<AnswerMarkdown::Span> spans = AnswerMarkdown::inlineSpans(text, streaming);
    for (qsizetype i = 0; i < spans.size(); ++i) {
        Fuzz::check(!spans.at(i).text.isEmpty(), "no empty span");
        Fuzz::check(i == 0 || spans.at(i).style != spans.at(i - 1).style, "adjacent spans of one style joined");
    }
    return 0;
}
