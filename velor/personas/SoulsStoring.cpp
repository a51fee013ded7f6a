#include "personas/MacSoulsStoring.h"

#include "core/Async.h"

void MacSoulsStoring::startRefresh()
{
    Async::spawn(refresh(), "refreshSouls");
}

void MacSoulsStoring::startSetActive(const QString &id)
{
    for (const QList<::Soul> &list : {systemSouls(), customSouls()}) {
        for (const ::Soul &soul : list) {
            if (soul.id == id) {
                Async::spawn(setActive(soul), "setActiveSoul");
                return;
            }
        }
    }
}

QVariantMap MacSoulsStoring::forView(const ::Soul &soul)
{
    QVariantMap map{{QStringLiteral("id"), soul.id},
                    {QStringLiteral("displayName"), soul.displayName},
                    {QStringLiteral("emoji"), soul.emoji},
                    {QStringLiteral("promptText"), soul.promptText},
                    {QStringLiteral("isPreset"), soul.isPreset}};
    if (soul.tagline)
        map.insert(QStringLiteral("tagline"), *soul.tagline);
    return map;
}

QVariantList MacSoulsStoring::forView(const QList<::Soul> &souls)
{
    QVariantList list;
    for (const ::Soul &soul : souls)
        list << forView(soul);
    return list;
}
