#include "library/MacLibraryRulesObject.h"

#include "library/MacLibraryRules.h"

QVariantMap MacLibraryRulesObject::revealedControls(bool hovering, bool focused, bool screenReader, bool selecting)
{
    const MacLibraryRules::RevealedControls shown = MacLibraryRules::revealedControls(hovering, focused, screenReader, selecting);
    return {{QStringLiteral("menu"), shown.menu}, {QStringLiteral("mark"), shown.mark}};
}

QVariantList MacLibraryRulesObject::phraseMenu(bool isFirst, bool isLast, bool isFiltering)
{
    QVariantList entries;
    for (const MacLibraryRules::PhraseMenuEntry &entry : MacLibraryRules::phraseMenu(isFirst, isLast, isFiltering))
        entries.append(QVariantMap{{QStringLiteral("action"), entry.action}, {QStringLiteral("enabled"), entry.enabled}});
    return entries;
}

bool MacLibraryRulesObject::dropsBelow(double y, double height) { return MacLibraryRules::dropsBelow(y, height); }

QString MacLibraryRulesObject::phraseOrderType() { return MacLibraryRules::kPhraseOrderType; }
