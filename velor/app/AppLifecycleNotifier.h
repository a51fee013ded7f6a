#pragma once

#include <QObject>
#include <QString>

// Posts the application's lifecycle on the notification bus from Qt's application state, under
// the names other parts observe: did-become-active and did-resign-active when a window of Velor
// gains or loses the focus, will-terminate once when the application is about to quit. GUI thread.
class AppLifecycleNotifier : public QObject {
    Q_OBJECT

public:
    static inline const QString kDidBecomeActive = QStringLiteral("NSApplicationDidBecomeActiveNotification");
    static inline const QString kDidResignActive = QStringLiteral("NSApplicationDidResignActiveNotification");
    static inline const QString kWillTerminate = QStringLiteral("NSApplicationWillTerminateNotification");

    // Follows QGuiApplication's state and aboutToQuit.
    explicit AppLifecycleNotifier(QObject *parent = nullptr);

    // What a change of Qt's application state posts (tests drive this directly).
    void applicationStateChanged(Qt::ApplicationState state);
    void aboutToQuit();

private:
    bool m_active = false;
    bool m_terminated = false;
};
