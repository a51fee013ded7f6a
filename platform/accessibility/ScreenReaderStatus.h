#pragma once

#include <QObject>

// Whether a screen reader runs, and when that changes. Views that keep controls hidden until
// hovered show them while it runs. Read only: the application never turns it on or off.
//
// Linux: the AT-SPI status on the session bus, the property ScreenReaderEnabled of the interface
// org.a11y.Status of org.a11y.Bus at /org/a11y/bus, with its PropertiesChanged signal.
class ScreenReaderStatus : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] virtual bool isRunning() const = 0;

    // The process's status: the AT-SPI one unless a test installed another.
    [[nodiscard]] static ScreenReaderStatus &shared();
    static void setShared(ScreenReaderStatus *status);

Q_SIGNALS:
    void runningChanged(bool running);
};
