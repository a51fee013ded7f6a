#include "app/LeftoverSweep.h"

#include "core/Log.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/PrivateTemp.h"
#include "platform/files/StandardLocations.h"

namespace LeftoverSweep {

int run()
{
    int removed = PrivateTemp::sweepLeftovers();
    removed += AtomicFile::sweepLeftovers(StandardLocations::preferencesFolder());
    for (const QString &folder : {StandardLocations::localDataContainer(), StandardLocations::stateFolder(),
                                  StandardLocations::cacheFolder()})
        removed += AtomicFile::sweepLeftovers(folder, true);
    if (removed > 0)
        qCInfo(lcApp).noquote() << QStringLiteral("MAC-START leftovers removed=%1").arg(removed);
    return removed;
}

} // namespace LeftoverSweep
