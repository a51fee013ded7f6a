#include "delivery/MacSayItEditSource.h"

#include "core/Text.h"

namespace MacSayItEditSource {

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

Resolution resolve(bool isSayIt, MacResultDestinations::Caret caret, MacSelectionEvidence evidence, const Field &field)
{
    if (!isSayIt)
        return Reason::notSayIt;
    if (caret != MacResultDestinations::Caret::writable)
        return Reason::notWritable;
    if (evidence != MacSelectionEvidence::none)
        return Reason::hasSelection;
    switch (field.kind) {
    case Field::Kind::unread:
        return Reason::unread;
    case Field::Kind::tooLong:
        return Reason::tooLong;
    case Field::Kind::text:
        break;
    }
    const QString trimmed = Text::trimmed(field.text);
    if (trimmed.isEmpty())
        return Reason::emptyField;
    return trimmed;
}

} // namespace MacSayItEditSource
