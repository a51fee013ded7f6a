#pragma once

#include "history/HistoryRowDatabase.h"
#include "history/InteractionLog.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>

class FileSystem;

// Between the local history store and its database: opens the database lazily (and again after a
// failure, on every operation), turns entries into rows and back, saves only what changed since
// the last full read or save, reads pages newest first, and imports the legacy history file
// before the first full read and page read. Failures go to the log callback and become empty or
// false results. GUI thread only.
class HistoryPersistence {
public:
    using LogSink = std::function<void(const QString &line)>;

    struct Loaded {
        QList<InteractionLog> records;
        bool clean = false;
        bool legacyImported = false; // the legacy file needs nothing more
    };
    struct Page {
        QList<InteractionLog> records;
        std::optional<HistoryPageCursor> next;
    };

    // Paths are none when the store has no data container; no backup folder means the legacy
    // file's own folder. Touches no file.
    HistoryPersistence(std::optional<QString> databasePath, std::optional<QString> legacyJSONPath,
                       std::optional<QString> legacyBackupDirectory, LogSink log);
    ~HistoryPersistence();

    HistoryRowDatabase *openDatabaseIfNeeded();

    // Called once each time an unreadable database file is set aside and a new one begun, with
    // the number of rows recovered from it (HistoryFileRescue).
    void setSetAsideHandler(std::function<void(int recovered)> handler) { m_onSetAside = std::move(handler); }

    // Every entry in the order their ids were first inserted. Clean when the database was there,
    // every row decoded and the legacy file needs nothing more.
    Loaded load();
    Page loadPage(const std::optional<HistoryPageCursor> &before, int limit, const std::optional<QStringList> &kinds);
    // Writes the difference between `records` and what the database holds. False when nothing
    // could be written, or when a record could not be (it is left out, so the caller keeps it
    // pending), or before a full read has succeeded (the database's content is unknown then and
    // a save could overwrite rows it never read).
    bool save(const QList<InteractionLog> &records, HistoryRowDatabase::Sync sync = HistoryRowDatabase::Sync::synced);
    using Sync = HistoryRowDatabase::Sync;
    // The same as save() of the list the last read or save left plus `record`, written without
    // comparing the whole list: for a list of `count` records that the database holds exactly
    // (rows that did not decode aside), `record` being new to both. None when that does not hold
    // (the caller then saves the list).
    [[nodiscard]] std::optional<bool> saveAdded(const InteractionLog &record, qsizetype count, Sync sync = Sync::synced);
    // The same for `record` taking the place of the stored record of its id. None when the
    // database does not hold that record as last read or saved.
    [[nodiscard]] std::optional<bool> saveReplaced(const InteractionLog &record, Sync sync = Sync::synced);

    // Before any full read (and with no legacy file waiting for its import, whose ids a new row
    // could take): one row written, replaced or removed in the database as it is, read with the
    // rest by the first full read. insertBeforeRead() gives `record` an id above the table's (the
    // record as written); none when any of it fails, or after a read (use the list then).
    [[nodiscard]] std::optional<InteractionLog> insertBeforeRead(InteractionLog record, Sync sync);
    [[nodiscard]] bool replaceBeforeRead(const InteractionLog &record, Sync sync = Sync::synced);
    [[nodiscard]] bool removeBeforeRead(qint64 id);
    // What the table's rows that did not decode at the last full read say of the recordings they
    // keep: every name of a kept recording ("rec-…") found in their bytes. Such a row keeps its
    // recording although nothing else of it can be read.
    [[nodiscard]] const QSet<QString> &unreadRecordingNames() const { return m_unreadNames; }
    bool deleteAll();

    // True once a full read has succeeded; saves wait for it.
    [[nodiscard]] bool hasRead() const { return m_hasRead; }
    // False when there is no place for the database at all.
    [[nodiscard]] bool hasLocation() const { return m_databasePath.has_value(); }
    // The largest numeric id in the table as of the last full read or save, rows that do not
    // decode included; 0 for none.
    [[nodiscard]] qint64 largestStoredId() const { return m_largestStoredId; }
    [[nodiscard]] int lastSaveWrites() const { return m_lastSaveWrites; }
    [[nodiscard]] int lastSaveDeletes() const { return m_lastSaveDeletes; }

    // The legacy steps (run by load and by page reads until an import answered true).
    void purgeExpiredBackups(double nowSeconds);
    bool importLegacyIfNeeded(HistoryRowDatabase &database);
    [[nodiscard]] QStringList legacyBackups(const QString &legacyPath) const;
    [[nodiscard]] std::optional<QString> fingerprint(const QString &path) const;
    [[nodiscard]] QString backupPath(const QString &legacyPath) const;

    // The payload of an entry; none when it cannot be encoded (a time that is not a finite number).
    [[nodiscard]] static std::optional<QByteArray> encodeRecord(const InteractionLog &record);
    [[nodiscard]] static std::optional<InteractionLog> decodeRecord(const QByteArray &payload);

private:
    // Writes one record of id `id` (new to the table or replacing its row).
    bool saveOne(const QString &id, const InteractionLog &record, Sync sync);
    // Whether rows may be written before a full read (see insertBeforeRead()).
    [[nodiscard]] HistoryRowDatabase *databaseBeforeRead();
    [[nodiscard]] QString backupFolder(const QString &legacyPath) const;
    // Sets the unreadable database file aside and opens a new one with the rows it still gave.
    void rescueUnreadableFile();
    void noteStoredId(const QString &id);

    std::optional<QString> m_databasePath;
    std::optional<QString> m_legacyJSONPath;
    std::optional<QString> m_legacyBackupDirectory;
    LogSink m_log;
    std::function<void(int recovered)> m_onSetAside;
    std::unique_ptr<HistoryRowDatabase> m_database;
    QHash<QString, InteractionLog> m_snapshot;
    QSet<QString> m_unreadIds; // rows in the table that did not decode
    QSet<QString> m_unreadNames; // the recordings those rows name
    bool m_hasRead = false;
    bool m_preparedForPaging = false;
    qint64 m_largestStoredId = 0;
    int m_lastSaveWrites = 0;
    int m_lastSaveDeletes = 0;
};
