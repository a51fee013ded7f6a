#include "core/Background.h"

namespace Background {

QThreadPool &pool()
{
    // Several blocking calls may be under way at once (a start, the teardown of the previous
    // recording, a device query of the settings page).
    static QThreadPool *instance = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(8);
        threads->setExpiryTimeout(30000);
        return threads;
    }();
    return *instance;
}

bool waitForIdle(int timeoutMs)
{
    return pool().waitForDone(timeoutMs);
}

} // namespace Background
