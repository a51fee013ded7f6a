#pragma once

#include "history/HistoryPersistence.h"
#include "history/LocalHistoryStoring.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QSet>

#include <memory>
#include <optional>

class LocalHistoryStore;

// A voice round in history from the end of its recording to its outcome, so that nothing said is
// lost when the program stops meanwhile: its line is written before anything is sent (naming the
// copy its recording is going to have), the copy is made beside the request, the outcome takes
// the line's place, and a quit, a kill or a full disk leave the round where the next start brings
// it back with its recording (RoundMarks): as its delivered text when the user had it (the note
// written before the outcome's commit), else as a failed line. Also that start's part: lines that
// earlier runs left in progress take their delivered outcome or fail, and recordings no line names
// but whose round had no outcome become such lines.
// Nothing of it waits for the disk on the GUI thread: the line's writes go to the history writer,
// the copies to a worker thread. GUI thread only, part of the LocalHistoryStore that owns it.
class RoundKeeping {
public:
    using Round = LocalHistoryStoring::Round;
    using RoundKind = LocalHistoryStoring::RoundKind;
    using RoundStart = LocalHistoryStoring::RoundStart;

    explicit RoundKeeping(LocalHistoryStore &store);

    QCoro::Task<RoundStart> begin(RoundKind kind, QString recordingPath);
    [[nodiscard]] std::optional<QString> recordingName(const QString &recordingPath) const;
    // A begun round's outcome takes its line's place; false when `round` is of no begun round
    // whose line is still waiting for its outcome (the caller adds it as an entry of its own).
    bool settle(const Round &round);
    bool end(const QString &recordingPath);
    void keepAtQuit(const std::optional<QString> &recordingInProgress, RoundKind kind);
    [[nodiscard]] bool isBegun(const QString &recordingPath) const { return m_begun.contains(recordingPath); }
    // The copy of a begun round's recording (the one under way, or one made now where it could
    // not be before); none when there is none.
    QCoro::Task<std::optional<QString>> copyOf(QString recordingPath);
    // Once after the history's first read: lines that earlier runs left in progress take the
    // outcome their delivered note holds, or fail; recordings no line names become such lines when
    // their round had no outcome in history. Saved (without waiting) when anything changed; the
    // marks of a delivered round go once its line is in the database.
    void settleEarlierRuns();
    // The recordings the begun rounds keep or are going to keep (no sweep may take them).
    [[nodiscard]] QSet<QString> recordingNames() const;

    // What a round says of itself, into its line (its time, recording and origin are the caller's).
    static void takeRound(InteractionLog &line, const Round &round);
    // What a line of a round that an ended run left unsettled says: a retry is promised only for
    // a dictation whose recording is kept in `recordings`.
    [[nodiscard]] static QString interruptedText(const InteractionLog &line, const std::optional<QString> &recordings);
    // The start-up sweep's hand for a capture file an earlier run left: see LocalHistoryStore.
    [[nodiscard]] static bool rescueCapture(const QString &path, const std::optional<QString> &container);

private:
    struct Begun {
        quint64 serial = 0;
        RoundKind kind;
        HistoryPersistence::RowRef row = std::make_shared<HistoryPersistence::Row>();
        InteractionLog line; // its line as last written (its id once a write chose it)
        QString name; // what its recording is kept as (its line names it)
        QFuture<std::optional<QString>> copying; // while the copy is being made
        bool copied = false; // the recording is there as `name`
        bool outcome = false; // the round's outcome took the line's place
        bool outcomeStored = false; // ... and that reached the database
        bool outcomeFailed = false; // its last write did not (a full disk, say)
        bool ended = false; // end() came while the copy was under way or failed
        bool delivered = false; // its outcome's note says the text was delivered
    };
    [[nodiscard]] Begun *find(const QString &recordingPath, quint64 serial);
    // Writes the begun round's line as it is now; `stored` tells whether it reached the database.
    void writeLine(const QString &recordingPath, HistoryPersistence::Sync sync);
    void lineWritten(const QString &recordingPath, quint64 serial, bool withOutcome, bool stored);
    void finishCopy(const QString &recordingPath, quint64 serial, const std::optional<QString> &copied);
    // The round's line names its recording `name` from now on.
    void nameRecording(const QString &recordingPath, const QString &name);
    // A round that is over and kept (or gone) leaves the bookkeeping.
    void forgetIfDone(const QString &recordingPath);
    // Copies, one at a time on a worker thread, the recordings of begun rounds that could not be
    // copied before (the disk was full, say), as they were recorded; stops at the first that still
    // cannot be.
    QCoro::Task<> copyPendingRecordings();
    // The same on this thread, at quit.
    void copyPendingRecordingsNow();
    // Lines whose outcome could not be written (a full disk) are written again.
    void writeUnstoredOutcomes();
    // Notes whether what was just written reached the disk; the trouble to tell, the first time.
    std::optional<QString> noteStorage(bool stored);

    LocalHistoryStore &m_store;
    QHash<QString, Begun> m_begun; // by the recording's path
    quint64 m_serial = 0;
    bool m_settledEarlierRuns = false;
    bool m_troubleTold = false;
    // What a coroutine of this one holds to learn, after a wait, whether it is still there.
    std::shared_ptr<char> m_life = std::make_shared<char>();
};
