#pragma once

#include "history/HistoryRetentionPeriod.h"
#include "history/InteractionKind.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// What settings sync and the voice session use of the local history store (LocalHistoryStore
// implements it).
class LocalHistoryStoring {
public:
    // One voice round as it is stored.
    struct Round {
        InteractionKind kind = InteractionKind::dictate;
        std::optional<QString> inputText;
        QString outputText;
        std::optional<QString> taskLabel;
        double createdAt = 0; // milliseconds since 1970
        std::optional<QString> sourceVerb;
        std::optional<QString> requestId;
        std::optional<QString> status;
        std::optional<QString> audioFilename;
        std::optional<QString> sourceLabel;
        std::optional<QString> offlineLocale;
    };

    virtual ~LocalHistoryStoring() = default;

    // The creation time of every local entry, in milliseconds since 1970.
    [[nodiscard]] virtual QList<qint64> entryCreationTimesMs() const = 0;
    // Stores the period under "velor.history.retention" and removes the entries older than its
    // cutoff (days30, days7), announcing the change when anything went. Cannot fail.
    virtual void setRetention(HistoryRetentionPeriod period) = 0;

    // Adds one round (nothing for a blank output or with retention off). Never throws.
    virtual void appendLog(const Round &round) = 0;
    // History retention is switched off: no entry and no recording is kept.
    [[nodiscard]] virtual bool retentionOff() const { return false; }
    // Keeps a copy of a finished recording for a later retry; the stored file name, or none.
    virtual QCoro::Task<std::optional<QString>> stashRecording(QString path) = 0;
};
