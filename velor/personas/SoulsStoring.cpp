/*
 * Lets QML start the store's coroutines without awaiting them, and turns personas into the maps
 * the views read.
 */
#include "personas/SoulsStoring.h"

#include "core/Async.h"

void SoulsStoring::startRefresh()
{
    Async::spawn(refresh(), "refreshSouls");
}

void SoulsStoring::startSetActive(const QString &id)
{
    // System personas are searched first and win if both lists hold the id; an unknown id does
    // nothing.
    for (const QList<::Soul> &list : {systemSouls(), customSouls()}) {
        for (const ::Soul &soul : list) {
            if (soul.id == id) {
                Async::spawn(setActive(soul), "setActiveSoul");
                return;
            }
        }
    }
}

QVariantMap SoulsStoring::forView(const ::Soul &soul)
{
    QVariantMap map{{QStringLiteral("id"), soul.id},
                    {QStringLiteral("displayName"), soul.displayName},
                    {QStringLiteral("emoji"), soul.emoji},
                    {QStringLiteral("promptText"), soul.promptText},
                    {QStringLiteral("isPreset"), soul.isPreset}};
    // The key is left out when unset, so SoulsBridge::soulFromView gets back a persona without a
    // tagline.
    if (soul.tagline)
        map.insert(QStringLiteral("tagline"), *soul.tagline);
    return map;
}

QVariantList SoulsStoring::forView(const QList<::Soul> &souls)
{
    QVariantList list;
    for (const ::Soul &soul : souls)
        list << forView(soul);
    return list;
}
