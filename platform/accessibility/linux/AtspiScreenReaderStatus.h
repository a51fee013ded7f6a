#pragma once

#include "platform/accessibility/ScreenReaderStatus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

// ScreenReaderEnabled of org.a11y.Status, read once at start (without blocking) and then followed
// through PropertiesChanged. Off while the bus has no answer (no accessibility bus launcher).
class AtspiScreenReaderStatus final : public ScreenReaderStatus {
    Q_OBJECT

public:
    // On the session bus, or on the bus at `sessionBusAddress` (tests).
    explicit AtspiScreenReaderStatus(const QString &sessionBusAddress = {}, QObject *parent = nullptr);
    ~AtspiScreenReaderStatus() override;

    [[nodiscard]] bool isRunning() const override { return m_running; }
    // True once the first read answered (or failed).
    [[nodiscard]] bool hasRead() const { return m_read; }

Q_SIGNALS:
    void firstReadFinished();

private Q_SLOTS:
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    void readNow();
    void setRunning(bool running);

    QString m_connectionName; // before m_bus: the bus's constructor fills it
    QDBusConnection m_bus;
    bool m_running = false;
    bool m_read = false;
};
