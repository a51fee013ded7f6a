#include "app/LeftoverSweep.h"

#include "audio/AudioRecorder.h"
#include "core/Log.h"
#include "history/LocalHistoryStore.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/PrivateTemp.h"
#include "platform/files/StandardLocations.h"

#include <QFileInfo>

namespace LeftoverSweep {

int run()
{
    // A dead run's recording goes into history's kept recordings (the next read of history makes
    // it a failed, retryable line) before its folder goes.
    const std::optional<QString> container = StandardLocations::localDataContainer();
    int removed = PrivateTemp::sweepLeftovers([&container](const QString &path) {
        if (!AudioRecorder::isCaptureFileName(QFileInfo(path).fileName()))
            return true;
        return LocalHistoryStore::rescueCapture(path, container);
    });
    removed += AtomicFile::sweepLeftovers(StandardLocations::preferencesFolder());
    for (const QString &folder : {StandardLocations::localDataContainer(), StandardLocations::stateFolder(),
                                  StandardLocations::cacheFolder()})
        removed += AtomicFile::sweepLeftovers(folder, true);
    if (removed > 0)
        qCInfo(lcApp).noquote() << QStringLiteral("MAC-START leftovers removed=%1").arg(removed);
    return removed;
}

} // namespace LeftoverSweep
