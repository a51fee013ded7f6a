#pragma once

#include "history/HistoryRetentionPeriod.h"

#include <QList>

// What settings sync uses of the local history store (MacLocalHistoryStore implements it).
class MacLocalHistoryStoring {
public:
    virtual ~MacLocalHistoryStoring() = default;

    // The creation time of every local entry, in milliseconds since 1970.
    [[nodiscard]] virtual QList<qint64> entryCreationTimesMs() const = 0;
    // Stores the period under "velor.history.retention" and removes the entries older than its
    // cutoff (days30, days7), announcing the change when anything went. Cannot fail.
    virtual void setRetention(HistoryRetentionPeriod period) = 0;
};
