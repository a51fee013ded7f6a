#pragma once

#include "history/InteractionLog.h"
#include "history/LocalHistoryStore.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

// `entries` rounds as the history benchmarks store them: nine dictations to one answer, a second
// apart, ids from 1.
inline QList<InteractionLog> benchRounds(int entries)
{
    QList<InteractionLog> logs;
    logs.reserve(entries);
    for (int i = 1; i <= entries; ++i) {
        InteractionLog log;
        log.id = i;
        log.kind = i % 10 == 0 ? InteractionKind::ask : InteractionKind::dictate;
        log.createdAt = 1'700'000'000'000.0 + i * 1000.0;
        log.requestId = QStringLiteral("req-%1").arg(i);
        log.outputText = QStringLiteral("这是一条用于基准测试的听写结果，第 %1 条。").arg(i); // l10n-ignore
        logs.append(std::move(log));
    }
    return logs;
}

// The store's first read, waited for here (the program goes on while the writer's thread reads).
inline void readWhole(LocalHistoryStore &store)
{
    QCoro::Task<> read = store.read();
    while (!read.isReady())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// A store's history made `logs`, on the disk when this returns.
inline void plantHistory(LocalHistoryStore &store, const QList<InteractionLog> &logs)
{
    store.persist(logs);
    store.waitForWrites();
}
