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
        // The recording the round was made from (its capture file): the outcome of a round begun
        // with beginRound() takes the place of that round's line.
        std::optional<QString> recording;
    };

    // What a round is, as its line tells it: a dictation or an ask, and a translation's verb.
    struct RoundKind {
        RoundKind() = default;
        // Not explicit: a round without a verb is passed by its kind alone.
        RoundKind(InteractionKind kind, std::optional<QString> sourceVerb = std::nullopt)
            : kind(kind), sourceVerb(std::move(sourceVerb))
        {
        }
        InteractionKind kind = InteractionKind::dictate;
        std::optional<QString> sourceVerb;
    };

    virtual ~LocalHistoryStoring() = default;

    // The creation time of every local entry, in milliseconds since 1970, once the history is read.
    virtual QCoro::Task<QList<qint64>> entryCreationTimesMs() = 0;
    // Stores the period under "velor.history.retention" and removes the entries older than its
    // cutoff (days30, days7), announcing the change when anything went. Cannot fail.
    virtual void setRetention(HistoryRetentionPeriod period) = 0;

    // Adds one round (nothing for a blank output or with retention off). Never throws.
    virtual void appendLog(const Round &round) = 0;
    // History retention is switched off: no entry and no recording is kept.
    [[nodiscard]] virtual bool retentionOff() const { return false; }
    // Keeps a copy of a finished recording for a later retry; the stored file name, or none. The
    // recording of a begun round answers the name beginRound() kept it under, without a copy.
    virtual QCoro::Task<std::optional<QString>> stashRecording(QString path) = 0;

    // --- a round from the end of its recording to its outcome, so that no recording is lost when
    // the program stops meanwhile.
    struct RoundStart {
        // The recording is kept and the line is on disk.
        bool stored = true;
        // Why history cannot be saved (a text key), the first time since it last could.
        std::optional<QString> firstTrouble;
    };
    // Before anything of a round is sent: keeps its recording for a retry and stores a line of
    // `kind` saying the round is in progress. An appendLog() of a round made from this recording
    // (Round::recording) then takes the line's place. Without the store's own bookkeeping (a test double),
    // nothing is kept ahead.
    virtual QCoro::Task<RoundStart> beginRound(RoundKind kind, QString recordingPath)
    {
        (void)kind;
        (void)recordingPath;
        co_return RoundStart{};
    }
    // The name the line of the round begun from `recordingPath` gives its recording, at once
    // (its copy may still be under way); none for a recording no round was begun from. What a
    // round that delivered its text settles its line with: nothing after the delivery waits.
    [[nodiscard]] virtual std::optional<QString> begunRecordingName(const QString &recordingPath) const
    {
        (void)recordingPath;
        return std::nullopt;
    }
    // The round of `recordingPath` is over: a line of it still in progress (nothing settled it: a
    // cancel, an outcome shown without a history line) goes, with its recording. True when the
    // store still needs the recording file where it is (its copy is being made or could not be:
    // a later round or the next start copies it; or its outcome is not in the database yet, and
    // the notes beside it tell the next start what it was), so the caller must leave it: the
    // store removes it once it is done with it.
    virtual bool endRound(const QString &recordingPath)
    {
        (void)recordingPath;
        return false;
    }
    // At quit: every line still in progress becomes a failed line with its recording, and a
    // recording no line has yet (still being made, or stopped and not yet begun) is kept as one
    // (of `kind`). With nothing of the kind in flight, history is not touched.
    virtual void keepRoundsAtQuit(const std::optional<QString> &recordingInProgress, RoundKind kind)
    {
        (void)recordingInProgress;
        (void)kind;
    }

    // --- what the next start reads beside a capture file a run that ended left behind (its
    // sweep keeps such a recording in history as a failed line).
    // The capture is of a round of `kind` (a dictation needs no note).
    virtual void noteCaptureKind(const QString &capturePath, RoundKind kind)
    {
        (void)capturePath;
        (void)kind;
    }
    // The user cancelled the capture's round (it is kept only for an undo): not to be kept.
    virtual void noteCaptureCancelled(const QString &capturePath, bool cancelled)
    {
        (void)capturePath;
        (void)cancelled;
    }
    // The capture is gone or was dealt with: its notes go too.
    virtual void forgetCapture(const QString &capturePath) { (void)capturePath; }
};
