/*
 * Turns Qt's application signals into notifications on the default center, posting only when the
 * active state flips and at most once for termination.
 */
#include "app/AppLifecycleNotifier.h"

#include "platform/notifications/NotificationCenter.h"

#include <QGuiApplication>

AppLifecycleNotifier::AppLifecycleNotifier(QObject *parent)
    : QObject(parent)
{
    // Without a QGuiApplication instance the cast gives null and nothing is connected, so the
    // application object must exist first.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &AppLifecycleNotifier::applicationStateChanged);
        connect(app, &QCoreApplication::aboutToQuit, this, &AppLifecycleNotifier::aboutToQuit);
    }
}

void AppLifecycleNotifier::applicationStateChanged(Qt::ApplicationState state)
{
    // Inactive, hidden and suspended all count as not active, so moving between them posts
    // nothing.
    const bool active = state == Qt::ApplicationActive;
    if (active == m_active)
        return;
    m_active = active;
    NotificationCenter::defaultCenter().post(active ? kDidBecomeActive : kDidResignActive);
}

void AppLifecycleNotifier::aboutToQuit()
{
    if (m_terminated)
        return;
    m_terminated = true;
    NotificationCenter::defaultCenter().post(kWillTerminate);
}
