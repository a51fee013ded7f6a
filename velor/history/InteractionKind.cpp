#include "history/MacInteractionKind.h"

namespace MacInteractionKinds {

const QList<MacInteractionKind> &allCases()
{
    static const QList<MacInteractionKind> cases{MacInteractionKind::dictate, MacInteractionKind::ask,
                                                 MacInteractionKind::variants};
    return cases;
}

QString rawValue(MacInteractionKind kind)
{
    switch (kind) {
    case MacInteractionKind::dictate:
        return QStringLiteral("dictate");
    case MacInteractionKind::ask:
        return QStringLiteral("ask");
    case MacInteractionKind::variants:
        return QStringLiteral("variants");
    }
    return {};
}

std::optional<MacInteractionKind> fromRawValue(const QString &text)
{
    for (MacInteractionKind kind : allCases()) {
        if (rawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}

} // namespace MacInteractionKinds
