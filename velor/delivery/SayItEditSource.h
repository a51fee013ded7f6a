#pragma once

#include "delivery/ResultDestination.h"

#include <QString>

#include <variant>

// Whether a say-it round can take the whole text of the focused field as the source of its edit.
namespace SayItEditSource {

// The whole value of the field as a snapshot read it.
struct Field {
    enum class Kind { text, tooLong, unread };
    Kind kind = Kind::unread;
    QString text;            // kind text
    qint64 utf16Length = 0;  // kind tooLong

    [[nodiscard]] static Field ofText(QString value) { return {Kind::text, std::move(value), 0}; }
    [[nodiscard]] static Field ofTooLong(qint64 length) { return {Kind::tooLong, {}, length}; }
    [[nodiscard]] static Field unread() { return {}; }
    friend bool operator==(const Field &, const Field &) = default;
};

enum class Reason { notSayIt, notWritable, hasSelection, unread, emptyField, tooLong };
[[nodiscard]] QString logWord(Reason reason);

// The trimmed source text, or why there is none.
using Resolution = std::variant<QString, Reason>;

[[nodiscard]] Resolution resolve(bool isSayIt, ResultDestinations::Caret caret, SelectionEvidence evidence,
                                 const Field &field);

} // namespace SayItEditSource
