#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

// One row of the history table: an id, its creation time and the entry's JSON.
struct HistoryRow {
    QString id;
    double createdAtMs = 0; // as stored from a full read; the page key (milliseconds) from a page read
    QByteArray payload;
    friend bool operator==(const HistoryRow &, const HistoryRow &) = default;
};

// Where the next page starts: the page key and id of the last row of the previous page.
struct HistoryPageCursor {
    double createdAtMs = 0;
    QString id;
    friend bool operator==(const HistoryPageCursor &, const HistoryPageCursor &) = default;
};

// A failed SQLite call: what we were doing, SQLite's result code and its message.
class HistoryDatabaseError final : public std::runtime_error {
public:
    HistoryDatabaseError(QString operation, int code, QString message);
    [[nodiscard]] const QString &operation() const { return m_operation; }
    [[nodiscard]] int code() const { return m_code; }
    [[nodiscard]] const QString &message() const { return m_message; }
    // "<operation> 失败(<code>):<message>"
    [[nodiscard]] QString description() const;

private:
    QString m_operation;
    int m_code;
    QString m_message;
};

// A folder that could not be made for the database file.
class HistoryFolderError final : public std::runtime_error {
public:
    explicit HistoryFolderError(const QString &path);
    [[nodiscard]] QString description() const { return QString::fromUtf8(what()); }
};

// The one connection to history.sqlite and its row operations. Rows are opaque to it: an id, a
// time and a payload. Every value reaches SQL as a bound parameter. Not copyable; closing happens
// on destruction.
class HistoryRowDatabase {
public:
    // forWriting: creates the parent folder (0700), opens or creates the file (0600) and runs the
    // schema. forReading: opens a file a writing connection has opened before (its schema in
    // place), and never writes to it, so that it never waits for the disk (a connection of the
    // GUI thread's). Throws HistoryDatabaseError or HistoryFolderError.
    enum class Open { forWriting, forReading };
    explicit HistoryRowDatabase(const QString &path, Open open = Open::forWriting);
    ~HistoryRowDatabase();
    HistoryRowDatabase(const HistoryRowDatabase &) = delete;
    HistoryRowDatabase &operator=(const HistoryRowDatabase &) = delete;

    // The six schema statements, in the order every open runs them.
    [[nodiscard]] static const QStringList &schemaStatements();
    // Run after them: the kind column (added to a file that lacks it) and its page index.
    [[nodiscard]] static const QStringList &kindColumnStatements();
    // The page query: with or without the cursor condition, with `kindCount` kind parameters.
    [[nodiscard]] static QString pageQuery(bool withCursor, qsizetype kindCount);

    [[nodiscard]] const QString &path() const { return m_path; }

    // Every row, in rowid order.
    [[nodiscard]] QList<HistoryRow> loadAllRows();
    // At most max(limit, 1) rows after `before` in page order (page key desc, id desc as text),
    // of the given kinds when `kinds` is set and not empty (a translation counts as "dictate").
    [[nodiscard]] QList<HistoryRow> loadPage(const std::optional<HistoryPageCursor> &before, int limit,
                                             const std::optional<QStringList> &kinds);
    // How a commit reaches the disk. synced: on the disk when save() returns (a power loss keeps
    // it). unsynced: written without waiting for the disk; a killed process keeps it, a power loss
    // before the next synced commit or checkpoint may not (in WAL mode, which the file is in).
    enum class Sync { synced, unsynced };
    // Deletes, then upserts, in one transaction: all or nothing.
    void save(const QList<HistoryRow> &upserts, const QStringList &deletes, Sync sync = Sync::synced);
    // Inserts a row of a new id (none is replaced): `payload` is asked for the row of a candidate
    // id, and a candidate the table already holds gives way to one above every id in it. The id
    // written; throws HistoryDatabaseError.
    qint64 insertNew(double createdAtMs, const std::function<QByteArray(qint64 id)> &payload, Sync sync);
    // Inserts the rows whose ids are new, in one transaction; returns how many were inserted.
    int importRows(const QList<HistoryRow> &rows);
    // None on any failure.
    [[nodiscard]] std::optional<QString> metaValue(const QString &key);
    void setMetaValue(const QString &value, const QString &key);
    // Runs one SQL text without parameters (fixed statements only).
    void execute(const QString &sql);

private:
    class Statement;
    [[nodiscard]] HistoryDatabaseError error(const QString &operation, int code) const;
    [[nodiscard]] bool hasKindColumn();
    void addKindColumn();
    QList<HistoryRow> readRows(Statement &statement, const QString &operation);
    void bindRow(Statement &statement, const HistoryRow &row);
    // Runs `work` in one write transaction, committed as `sync` says.
    void inTransaction(Sync sync, const std::function<void()> &work);
    [[nodiscard]] qint64 largestId(bool recentOnly);

    QString m_path;
    sqlite3 *m_handle = nullptr;
};
