#include "app/UnslicedIncubation.h"

#include <QMetaObject>
#include <QQmlEngine>

UnslicedIncubationController::UnslicedIncubationController(QObject *parent)
    : QObject(parent)
{
}

UnslicedIncubationController &UnslicedIncubationController::install(QQmlEngine &engine)
{
    auto *controller = new UnslicedIncubationController(&engine);
    engine.setIncubationController(controller);
    return *controller;
}

void UnslicedIncubationController::incubatingObjectCountChanged(int count)
{
    // The view in hand is whole once the count falls below what it was with it: the views it
    // nests are counted while they are made, and it ends after them.
    if (m_making.load() && count < m_doneBelow)
        m_making.store(false);
    // Called while the engine begins or ends a view, often in the middle of a list's layout:
    // the making waits for the turn to end.
    if (count == 0 || m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &UnslicedIncubationController::makeOneWhole, Qt::QueuedConnection);
}

void UnslicedIncubationController::makeOneWhole()
{
    m_scheduled = false;
    if (incubatingObjectCount() == 0)
        return;
    m_doneBelow = incubatingObjectCount();
    m_making.store(true);
    incubateWhile(&m_making, int(kTurnBound.count()));
    m_making.store(false);
    // The next view at the next turn, after what waits meanwhile (a frame, the user's input).
    if (incubatingObjectCount() > 0)
        incubatingObjectCountChanged(incubatingObjectCount());
}
