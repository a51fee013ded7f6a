#pragma once

#include <QString>

// What Velor hands to another program, pasted, typed or put on the clipboard: the text without
// U+0000 and the C0 and C1 control characters (DEL among them) other than tab and newline. A
// terminal acts on what it is given (an escape sequence, a bell, a carriage return that runs a
// line, a DEL that erases one), and a NUL cuts a text short where it is read as a C string. The
// delivery road applies the rule; a round's result is cleaned before it is delivered, so what
// history keeps is the text as delivered.
namespace DeliverableText {

// `text` without the characters above; the same text when it has none.
[[nodiscard]] QString cleaned(const QString &text);

// Whether `c` is one of the characters cleaned() removes.
[[nodiscard]] constexpr bool isRemoved(char16_t c)
{
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    return control && c != u'\t' && c != u'\n';
}

} // namespace DeliverableText
