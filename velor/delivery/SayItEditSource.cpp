/*
 * Picks the source text for an edit of the whole focused field: resolve() runs its checks in a
 * fixed order and gives either the trimmed text or the first reason against it, which logWord()
 * turns into a word for the log.
 */
#include "delivery/SayItEditSource.h"

#include "core/Text.h"

namespace SayItEditSource {

QString logWord(Reason reason)
{
    switch (reason) {
    case Reason::notSayIt: return QStringLiteral("notSayIt");
    case Reason::notWritable: return QStringLiteral("notWritable");
    case Reason::hasSelection: return QStringLiteral("hasSelection");
    case Reason::unread: return QStringLiteral("unread");
    case Reason::emptyField: return QStringLiteral("emptyField");
    case Reason::tooLong: return QStringLiteral("tooLong");
    }
    return {};
}

Resolution resolve(bool isSayIt, ResultDestinations::Caret caret, SelectionEvidence evidence, const Field &field)
{
    if (!isSayIt)
        return Reason::notSayIt;
    if (caret != ResultDestinations::Caret::writable)
        return Reason::notWritable;
    if (evidence != SelectionEvidence::none)
        return Reason::hasSelection;
    switch (field.kind) {
    case Field::Kind::unread:
        return Reason::unread;
    case Field::Kind::tooLong:
        return Reason::tooLong;
    case Field::Kind::text:
        break;
    }
    // Whitespace alone counts as an empty field: " hi " gives "hi", a lone space gives emptyField.
    const QString trimmed = Text::trimmed(field.text);
    if (trimmed.isEmpty())
        return Reason::emptyField;
    return trimmed;
}

} // namespace SayItEditSource
