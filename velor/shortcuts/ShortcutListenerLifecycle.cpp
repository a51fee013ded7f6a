#include "shortcuts/ShortcutListenerLifecycle.h"

#include "platform/session/SessionEvents.h"

ShortcutListenerLifecycle::ShortcutListenerLifecycle(SessionEvents &events, std::function<void()> suspend,
                                                           std::function<void()> resume)
{
    // Going to sleep, the screens going dark or another user taking the seat can swallow a key's
    // release: the press in progress is discarded. Coming back, or any activation, may find the
    // tap switched off: it is checked and repaired.
    m_observers << QObject::connect(&events, &SessionEvents::willSleep, &events, suspend)
                << QObject::connect(&events, &SessionEvents::screensDidSleep, &events, suspend)
                << QObject::connect(&events, &SessionEvents::sessionDidResignActive, &events, suspend)
                << QObject::connect(&events, &SessionEvents::didWake, &events, resume)
                << QObject::connect(&events, &SessionEvents::screensDidWake, &events, resume)
                << QObject::connect(&events, &SessionEvents::sessionDidBecomeActive, &events, resume)
                << QObject::connect(&events, &SessionEvents::didActivateApplication, &events, resume)
                << QObject::connect(&events, &SessionEvents::applicationDidBecomeActive, &events, resume);
}

ShortcutListenerLifecycle::~ShortcutListenerLifecycle()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_observers))
        QObject::disconnect(connection);
}
