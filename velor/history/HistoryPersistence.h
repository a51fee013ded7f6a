#pragma once

#include "history/HistoryRowDatabase.h"
#include "history/HistoryWriter.h"
#include "history/InteractionLog.h"

#include <QHash>
#include <QSet>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// Between the local history store and its database: turns entries into rows and back, saves
// only what changed since the last full read or save, reads pages newest first, and imports the
// legacy history file before the first full read and page read. Pages are read through a
// connection of the caller's (the GUI thread's) that never writes; every write, and every full
// read, goes to the history writer's thread (HistoryWriter) in the order asked for, and is
// answered on the caller's thread when its event loop turns: no caller waits for the disk.
// Failures go to the log callback and become empty or false results. Used from one thread (the
// GUI thread).
class HistoryPersistence {
public:
    using LogSink = std::function<void(const QString &line)>;
    using Sync = HistoryRowDatabase::Sync;

    struct Loaded {
        QList<InteractionLog> records;
        bool clean = false;
        bool legacyImported = false; // the legacy file needs nothing more
    };
    struct Page {
        QList<InteractionLog> records;
        std::optional<HistoryPageCursor> next;
    };
    // The row of one entry as the writes of that entry know it: its id, 0 until the write that
    // makes the row chose one. Shared with the writer's thread, where the writes run in order.
    struct Row {
        std::atomic<qint64> id { 0 };
        // The caller's own (its thread only): the row's first write is asked for with no id, and
        // the writer is going to choose it.
        bool awaitingId = false;
    };
    using RowRef = std::shared_ptr<Row>;

    // Paths are none when the store has no data container; no backup folder means the legacy
    // file's own folder. Touches no file.
    HistoryPersistence(std::optional<QString> databasePath, std::optional<QString> legacyJSONPath,
        std::optional<QString> legacyBackupDirectory, LogSink log);
    // Waits for the writes asked for, unless abandonWrites() came first (at quit the store bounds
    // that wait first).
    ~HistoryPersistence();

    // Called once each time an unreadable database file is set aside and a new one begun, with
    // the number of rows recovered from it (HistoryFileRescue).
    void setSetAsideHandler(std::function<void(int recovered)> handler) { m_onSetAside = std::move(handler); }
    // Called when a page read found the file not open yet, or the legacy file not imported, and
    // the writer has seen to it since: pages read now show what they could not.
    void setPagesChangedHandler(std::function<void()> handler) { m_onPagesChanged = std::move(handler); }

    // Every entry in the order their ids were first inserted, once the writes asked for before
    // have reached the file: read on the writer's thread (the file made when there is none, the
    // legacy file imported, an unreadable file set aside), `done` on this one. Clean when the
    // database was there, every row decoded and the legacy file needs nothing more. Until `done`
    // runs, saves fail as before a first read.
    void loadLater(std::function<void(Loaded loaded)> done);
    // What the file holds now: writes still on their way are not in it. Never waits: a file the
    // writer has not opened yet reads as empty (the pages-changed handler tells when it is).
    Page loadPage(const std::optional<HistoryPageCursor> &before, int limit, const std::optional<QStringList> &kinds);
    // Writes the difference between `records` and what the database holds, without waiting:
    // `done` (on this thread, in the order of the writes) says whether it was all written. False
    // when nothing could be written, or when a record could not be (it is left out, so the caller
    // keeps it pending), or when an earlier write failed whose loss this save could not make up
    // for, or before a full read has succeeded (the database's content is unknown then and a save
    // could overwrite rows it never read).
    void saveLater(const QList<InteractionLog> &records, Sync sync, std::function<void(bool saved)> done);
    // One entry's row written as `record` says, without waiting and whether or not the history was
    // read: a row of id 0 gets a new id above every id in the table (`done` finds it in `row`),
    // else the row of its id is written. The row's later writes take the id the first one chose.
    void writeRow(const RowRef &row, const InteractionLog &record, Sync sync, std::function<void(bool saved)> done);
    void removeRow(const RowRef &row, std::function<void(bool removed)> done);
    // What a row that did not decode at the last full read says of the recordings it keeps: every
    // name of a kept recording ("rec-…") found in its bytes. Such a row keeps its recording
    // although nothing else of it can be read.
    [[nodiscard]] const QSet<QString> &unreadRecordingNames() const { return m_unreadNames; }
    // Every row goes, and the legacy file with its backups; `done` says whether the table could
    // be emptied.
    void deleteAllLater(std::function<void(bool deleted)> done);

    // `then` runs on this thread once every write asked for so far has reached the file or
    // failed, and its `done` has run.
    void afterWrites(std::function<void()> then);
    // The same, blocking: for tests and tools that read the file beside the writer, never for
    // the program's GUI thread.
    void waitForWrites();
    // Waits within `bound` (at quit); false when some were still under way.
    [[nodiscard]] bool waitForWritesWithin(std::chrono::milliseconds bound);
    // At quit, once its bound passed: the writes not done are dropped, the writer's thread is left
    // to the end of the process, and nothing is asked of it any more.
    void abandonWrites();
    // At quit: the writes asked for, then the file's closing (which folds its log back into it),
    // within `bound`; what is not done by then is abandoned. True when all of it was done.
    [[nodiscard]] bool closeWithin(std::chrono::milliseconds bound);
    // Writes asked for whose outcome is not known here yet: the file lags behind them.
    [[nodiscard]] bool writesPending() const { return m_writer && m_writer->pending() > 0; }

    // True once a full read has succeeded; saves wait for it.
    [[nodiscard]] bool hasRead() const { return m_hasRead; }
    // False when there is no place for the database at all.
    [[nodiscard]] bool hasLocation() const { return m_places.database.has_value(); }
    // The largest numeric id in the table as of the last full read or write, rows that do not
    // decode included; 0 for none.
    [[nodiscard]] qint64 largestStoredId() const { return m_largestStoredId; }
    [[nodiscard]] int lastSaveWrites() const { return m_lastSaveWrites; }
    [[nodiscard]] int lastSaveDeletes() const { return m_lastSaveDeletes; }

    // The legacy steps (the import runs on the writer's thread, before the first full read and
    // the page reads until it answered true).
    [[nodiscard]] QStringList legacyBackups(const QString &legacyPath) const;
    [[nodiscard]] std::optional<QString> fingerprint(const QString &path) const;
    [[nodiscard]] QString backupPath(const QString &legacyPath) const;

    // The payload of an entry; none when it cannot be encoded (a time that is not a finite number).
    [[nodiscard]] static std::optional<QByteArray> encodeRecord(const InteractionLog &record);
    [[nodiscard]] static std::optional<InteractionLog> decodeRecord(const QByteArray &payload);

private:
    // Where the files are: fixed from the making, so that the writer's jobs take a copy.
    struct Places {
        std::optional<QString> database;
        std::optional<QString> legacy;
        std::optional<QString> backupDirectory;
    };
    struct FullRead;
    // The writer's thread opens the file (made, its schema in place) and imports the legacy file
    // when `importLegacy`, without anyone waiting; a page read since tells the pages they changed.
    void openLater(bool importLegacy);
    // Whether a connection for writing was opened once: the reading one may follow.
    [[nodiscard]] bool writerOpened() const;
    HistoryWriter &writer();
    HistoryRowDatabase *reader();
    // On the writer's thread, as every step of these below (their lines go into `lines`).
    static bool importLegacyIfNeeded(const Places &places, HistoryRowDatabase &database, QStringList &lines);
    static void purgeExpiredBackups(const Places &places, double nowSeconds, QStringList &lines);
    static void readAll(const Places &places, std::unique_ptr<HistoryRowDatabase> &connection, FullRead &read,
        std::atomic<bool> &opened);
    [[nodiscard]] static QString backupFolder(const Places &places, const QString &legacyPath);
    [[nodiscard]] static QStringList legacyBackups(const Places &places, const QString &legacyPath);
    [[nodiscard]] static QString backupPath(const Places &places, const QString &legacyPath);
    // The read's lines logged, a file set aside told.
    void tellOpening(const QStringList &lines, const std::optional<int> &recovered);
    // What a save of `records` writes: the rows that differ from the snapshot and the ids gone.
    struct Difference;
    [[nodiscard]] Difference differenceTo(const QList<InteractionLog> &records);
    void postSave(Difference difference, Sync sync, std::function<void(bool saved)> done);
    // A write that touched `ids` failed: the database lacks some of what was asked.
    void noteFailure(const QList<qint64> &ids);
    void noteStoredId(qint64 id);

    Places m_places;
    LogSink m_log;
    std::function<void(int recovered)> m_onSetAside;
    std::function<void()> m_onPagesChanged;
    std::unique_ptr<HistoryRowDatabase> m_reader;
    std::shared_ptr<std::atomic<bool>> m_writerOpened = std::make_shared<std::atomic<bool>>(false);
    // What the database holds, as of the last full read or write that reached it: a digest of
    // each entry by its id (the entries themselves are the store's, held once).
    QHash<qint64, size_t> m_snapshot;
    QSet<QString> m_strayRows; // rows whose id is not their entry's (the next save writes them under it)
    QSet<QString> m_unreadIds; // rows in the table that did not decode
    QSet<QString> m_unreadNames; // the recordings those rows name
    bool m_hasRead = false;
    bool m_unsaved = false; // a write failed that no whole save has made up for since
    int m_failures = 0; // writes that failed, ever
    bool m_preparedForPaging = false;
    bool m_opening = false; // an opening for the pages is on its way
    bool m_legacyTriedForPaging = false; // the pages asked for the legacy import once
    qint64 m_largestStoredId = 0;
    int m_lastSaveWrites = 0;
    int m_lastSaveDeletes = 0;
    // Last: it goes first, waiting for the writes still under way while the rest is there.
    std::unique_ptr<HistoryWriter> m_writer;
};
