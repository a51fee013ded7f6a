/*
 * Maps each history kind to its stored string and back. The reverse lookup walks allCases() and
 * compares rawValue(), so a new kind needs both a list entry and a switch case, or stored entries
 * of that kind fail to decode.
 */
#include "history/InteractionKind.h"

namespace InteractionKinds {

const QList<InteractionKind> &allCases()
{
    static const QList<InteractionKind> cases{InteractionKind::dictate, InteractionKind::ask,
                                                 InteractionKind::variants};
    return cases;
}

QString rawValue(InteractionKind kind)
{
    switch (kind) {
    case InteractionKind::dictate:
        return QStringLiteral("dictate");
    case InteractionKind::ask:
        return QStringLiteral("ask");
    case InteractionKind::variants:
        return QStringLiteral("variants");
    }
    return {};
}

std::optional<InteractionKind> fromRawValue(const QString &text)
{
    for (InteractionKind kind : allCases()) {
        if (rawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}

} // namespace InteractionKinds
