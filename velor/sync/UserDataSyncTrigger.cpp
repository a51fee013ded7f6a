/*
 * Turns sync triggers into stable text for log lines. joined() walks a set and maps each element
 * through rawValue(), so an empty set gives an empty string and one trigger gives its name without
 * a plus sign.
 */
#include "sync/UserDataSyncTrigger.h"

#include <QStringList>

namespace UserDataSyncTriggers {

const QList<UserDataSyncTrigger> &allCases()
{
    // Written out by hand: a new enumerator needs a place here and a case in rawValue(), as
    // neither follows from the enum.
    static const QList<UserDataSyncTrigger> cases{UserDataSyncTrigger::foreground,  UserDataSyncTrigger::login,
                                                  UserDataSyncTrigger::dataRevs,    UserDataSyncTrigger::localChange,
                                                  UserDataSyncTrigger::consent,     UserDataSyncTrigger::onUse};
    return cases;
}

QString rawValue(UserDataSyncTrigger trigger)
{
    switch (trigger) {
    case UserDataSyncTrigger::foreground:
        return QStringLiteral("foreground");
    case UserDataSyncTrigger::login:
        return QStringLiteral("login");
    case UserDataSyncTrigger::dataRevs:
        return QStringLiteral("dataRevs");
    case UserDataSyncTrigger::localChange:
        return QStringLiteral("localChange");
    case UserDataSyncTrigger::consent:
        return QStringLiteral("consent");
    case UserDataSyncTrigger::onUse:
        return QStringLiteral("onUse");
    }
    // Reached only by a value outside the enum, since every enumerator returns above.
    return {};
}

QString joined(const std::set<UserDataSyncTrigger> &triggers)
{
    QStringList names;
    for (UserDataSyncTrigger trigger : triggers) // a set of enum values iterates in declaration order
        names.append(rawValue(trigger));
    return names.join(QLatin1Char('+'));
}

} // namespace UserDataSyncTriggers
