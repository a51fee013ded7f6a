/*
 * Looks a feature up by its text key; a key that matches no server feature counts as on.
 */
#include "window/MacStatsStoring.h"

bool MacStatsStoring::featureOn(const QString &key) const
{
    const auto feature = serverFeatureFromKey(key);
    return !feature || isFeatureOn(*feature);
}
