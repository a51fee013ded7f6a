/*
 * Passes the row rules through to QML, repacking C++ structs as maps and lists that script can
 * read. The decisions stay in LibraryPageRules, so views and C++ callers get the same answers.
 */
#include "library/LibraryRulesObject.h"

#include "library/LibraryPageRules.h"

QVariantMap LibraryRulesObject::revealedControls(bool hovering, bool focused, bool screenReader, bool selecting)
{
    const LibraryPageRules::RevealedControls shown = LibraryPageRules::revealedControls(hovering, focused, screenReader, selecting);
    // The keys are the property names a view reads, so renaming one breaks its bindings silently.
    return {{QStringLiteral("menu"), shown.menu}, {QStringLiteral("mark"), shown.mark}};
}

QVariantList LibraryRulesObject::phraseMenu(bool isFirst, bool isLast, bool isFiltering)
{
    QVariantList entries;
    for (const LibraryPageRules::PhraseMenuEntry &entry : LibraryPageRules::phraseMenu(isFirst, isLast, isFiltering))
        entries.append(QVariantMap{{QStringLiteral("action"), entry.action}, {QStringLiteral("enabled"), entry.enabled}});
    return entries;
}

bool LibraryRulesObject::dropsBelow(double y, double height) { return LibraryPageRules::dropsBelow(y, height); }

QString LibraryRulesObject::phraseOrderType() { return LibraryPageRules::kPhraseOrderType; }
