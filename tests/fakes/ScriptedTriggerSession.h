#pragma once

#include <QObject>
#include <QString>

// The voice session as the tour's practice pages watch it: the round counter and the action of
// the latest round, moved by the test.
class ScriptedTriggerSession final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int triggerTick READ triggerTick NOTIFY triggerTickChanged)
    Q_PROPERTY(QString lastTriggeredActionName READ lastTriggeredActionName NOTIFY lastTriggeredActionChanged)

public:
    [[nodiscard]] int triggerTick() const { return m_tick; }
    [[nodiscard]] QString lastTriggeredActionName() const { return m_action; }
    // A round starts with `action` (empty: a counter change without an action).
    void start(const QString &action)
    {
        m_action = action;
        Q_EMIT lastTriggeredActionChanged();
        ++m_tick;
        Q_EMIT triggerTickChanged();
    }
    // The action changes while no round starts.
    void setActionOnly(const QString &action)
    {
        m_action = action;
        Q_EMIT lastTriggeredActionChanged();
    }

Q_SIGNALS:
    void triggerTickChanged();
    void lastTriggeredActionChanged();

private:
    int m_tick = 0;
    QString m_action;
};
