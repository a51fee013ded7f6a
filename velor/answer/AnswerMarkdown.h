#pragma once

#include <QString>

// The answer markdown dialect, as far as the rest of the client needs it before the answer
// renderer arrives: the flattening to plain text that copying and listing an answer use.
namespace AnswerMarkdown {

// The answer flattened to plain text: each block becomes its list or quote prefix followed by the
// texts of its spans (emphasis, code and link markup dropped, a link's text kept), headings lose
// their "#" marks, code fences disappear, and the blocks are joined with "\n". `streaming` marks
// text that is still arriving (an unclosed fence or emphasis then is not an error either). Never
// fails.
[[nodiscard]] QString plainText(const QString &markdown, bool streaming);

} // namespace AnswerMarkdown
