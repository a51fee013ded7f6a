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
    // Called while the engine begins or ends a view, often in the middle of a list's layout:
    // the making waits for the turn to end.
    if (count == 0 || m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &UnslicedIncubationController::makeWhole, Qt::QueuedConnection);
}

void UnslicedIncubationController::makeWhole()
{
    // What the views made begin meanwhile (the rows of a list in a row) is made in this turn too.
    incubateFor(int(kTurnBound.count()));
    m_scheduled = false;
    if (incubatingObjectCount() > 0)
        incubatingObjectCountChanged(incubatingObjectCount());
}
