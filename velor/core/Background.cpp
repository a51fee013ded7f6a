#include "core/Background.h"

#include "platform/system/QuitDeadline.h"

#include <QCoreApplication>

namespace Background {

QThreadPool &pool()
{
    // Several blocking calls may be under way at once (a start, the teardown of the previous
    // recording, a device query of the settings page).
    static QThreadPool *instance = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(8);
        threads->setExpiryTimeout(30000);
        // The pool lives for the process, but its work may use what the application object owns:
        // the display connection (the voice effects try an OpenGL context on it), the GUI thread's
        // event queue its outcomes are posted to. The application's destructor calls this before it
        // closes the display, so no work is still running when it does. The wait is one step of the
        // quit, bounded so that work stuck on a device cannot hold it up.
        qAddPostRoutine([] { pool().waitForDone(int(QuitDeadline::kStepBound.count())); });
        return threads;
    }();
    return *instance;
}

bool waitForIdle(int timeoutMs)
{
    return pool().waitForDone(timeoutMs);
}

} // namespace Background
