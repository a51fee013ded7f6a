/*
 * Keeps history rows in an SQLite file over one connection, opened either for writing, which makes
 * the folder, file, schema and kind column as needed, or for reading, which makes nothing and
 * refuses changes. Payloads are opaque bytes here, except to the SQL that draws the kind out of
 * their JSON. Changes to history rows run through inTransaction(), so the rows of one call land
 * together or not at all. Both row reads end in readRows(), which relies on the column order id,
 * time, payload. A failed step throws HistoryDatabaseError, except in metaValue(), which answers
 * none.
 */
#include "history/HistoryRowDatabase.h"

#include "platform/files/StandardLocations.h"

#include <QFile>
#include <QScopeGuard>
#include <QFileInfo>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// SQLite's own default: a commit that leaves the log longer than this many pages checkpoints it.
constexpr int kAutoCheckpointPages = 1000;

// The page key: the creation time in milliseconds, a stored value below 1e10 being seconds. The
// index history_page_order is built on exactly this text, so the page query must repeat it as is.
const QString kPageKey = QStringLiteral("(CASE WHEN created_at_ms < 10000000000 THEN created_at_ms * 1000 ELSE created_at_ms END)");
// The payload is a BLOB, so it is cast to text for the JSON functions. json_extract() raises an
// error on malformed JSON, which would fail whole queries and index updates; the '{}' put in its
// place makes every extracted field NULL instead.
const QString kPayloadJson = QStringLiteral("CASE WHEN json_valid(CAST(payload AS TEXT)) THEN CAST(payload AS TEXT) ELSE '{}' END");

// The entry's kind as the page filters it: a translation counts as a dictation whatever its kind;
// a payload that is not JSON has no kind and never matches.
QString kindExpression()
{
    // A missing field is NULL, and a NULL condition falls through to ELSE, so an ordinary entry
    // keeps its own kind. The text becomes part of the table's definition: a file that already has
    // the column keeps the old expression when this one is edited, because hasKindColumn() looks
    // at the name alone.
    return QStringLiteral("CASE WHEN trim(json_extract(") + kPayloadJson
           + QStringLiteral(", '$.sourceVerb')) = '翻译' OR trim(json_extract(") + kPayloadJson // l10n-ignore
           + QStringLiteral(", '$.taskLabel')) = '翻译' THEN 'dictate' ELSE json_extract(") + kPayloadJson // l10n-ignore
           + QStringLiteral(", '$.kind') END");
}

// The first line that is not blank labels a failed statement in its error: the history table's
// creation is reported as "CREATE TABLE IF NOT EXISTS history (", without its column list.
QString firstLine(const QString &sql)
{
    const QStringList lines = sql.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.trimmed().isEmpty())
            return line;
    }
    return sql;
}

} // namespace

// The base class is initialised before the members, so the full text is built from operation and
// message while both still hold their values; the moves come after.
HistoryDatabaseError::HistoryDatabaseError(QString operation, int code, QString message)
    : std::runtime_error((operation + QStringLiteral(" 失败(") + QString::number(code) + QStringLiteral("):") + message).toStdString()), // l10n-ignore
      m_operation(std::move(operation)), m_code(code), m_message(std::move(message))
{
}

// toStdString() wrote the text as UTF-8, so it is read back as UTF-8; a local 8-bit conversion
// could garble the Chinese words.
QString HistoryDatabaseError::description() const
{
    return QString::fromUtf8(what());
}

HistoryFolderError::HistoryFolderError(const QString &path)
    : std::runtime_error(("cannot create folder " + path).toStdString())
{
}

// A prepared statement, finalised on every path.
class HistoryRowDatabase::Statement {
public:
    Statement(HistoryRowDatabase &database, const QString &sql)
    {
        const QByteArray utf8 = sql.toUtf8();
        const int result = sqlite3_prepare_v2(database.m_handle, utf8.constData(), -1, &m_statement, nullptr);
        if (result != SQLITE_OK) {
            // The destructor does not run for an object whose constructor throws, so the cleanup
            // is done here.
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
            throw database.error(QStringLiteral("准备语句"), result); // l10n-ignore
        }
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    [[nodiscard]] sqlite3_stmt *get() const { return m_statement; }
    // SQLite refuses new bindings on a statement that has been stepped and not reset. Clearing
    // them as well turns parameters to NULL, so no value of the previous row can carry over.
    void reset()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    void bindText(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, needed because the UTF-8 buffer dies
        // when this method returns. The length -1 means the text ends at its first zero byte.
        sqlite3_bind_text(m_statement, index, utf8.constData(), -1, SQLITE_TRANSIENT);
    }
    void bindDouble(int index, double value) { sqlite3_bind_double(m_statement, index, value); }
    void bindInt64(int index, qint64 value) { sqlite3_bind_int64(m_statement, index, value); }
    int bindBlob(int index, const QByteArray &bytes)
    {
        // A zero-length blob, never NULL, for an empty payload.
        if (bytes.isEmpty())
            return sqlite3_bind_zeroblob(m_statement, index, 0);
        return sqlite3_bind_blob64(m_statement, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(m_statement); }

private:
    sqlite3_stmt *m_statement = nullptr;
};

// Run one by one at each opening for writing, outside any transaction, since the journal mode
// cannot be switched to WAL inside one. WAL stays with the file, but synchronous belongs to the
// connection and must be set again each time. IF NOT EXISTS makes repeats harmless; it also means
// that an edited definition does not reach a table or index already there.
const QStringList &HistoryRowDatabase::schemaStatements()
{
    static const QStringList statements = {
        QStringLiteral("PRAGMA journal_mode=WAL"),
        QStringLiteral("PRAGMA synchronous=FULL"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS history (\n    id TEXT PRIMARY KEY NOT NULL,\n    created_at_ms REAL NOT NULL,\n    payload BLOB NOT NULL\n)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS history_created_at ON history(created_at_ms)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS history_page_order ON history(") + kPageKey + QStringLiteral(" DESC, id DESC)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS meta (\n    key TEXT PRIMARY KEY NOT NULL,\n    value TEXT NOT NULL\n)"),
    };
    return statements;
}

HistoryRowDatabase::HistoryRowDatabase(const QString &path, Open open) : m_path(path)
{
    const QByteArray native = QFile::encodeName(path);
    // Without SQLITE_OPEN_CREATE, which is added for writing alone, opening a missing file for
    // reading throws and leaves no empty file behind.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (open == Open::forWriting) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!StandardLocations::ensureFolder(folder))
            throw HistoryFolderError(folder);
        // The history is the user's own: a new file (and the journal files SQLite gives the same
        // mode) is private.
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // The descriptor served only to create the file with its mode. open() applies the mode
        // when it makes the file, so an existing one keeps its permissions.
        if (fd >= 0)
            ::close(fd);
        flags |= SQLITE_OPEN_CREATE;
    }

    sqlite3 *handle = nullptr;
    const int result = sqlite3_open_v2(native.constData(), &handle, flags, nullptr);
    if (result != SQLITE_OK || !handle) {
        const QString message = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("无法打开"); // l10n-ignore
        // SQLite usually hands out a handle even when opening fails, to carry the message; it has
        // to be closed too, after the message is copied. Closing a null handle does nothing.
        sqlite3_close_v2(handle);
        throw HistoryDatabaseError(QStringLiteral("打开数据库"), result, message); // l10n-ignore
    }
    m_handle = handle;
    // A lock held by another connection is waited for up to 2000 ms before a call fails as busy.
    sqlite3_busy_timeout(m_handle, 2000);
    try {
        // A reading connection runs no schema statement, so it depends on an earlier opening for
        // writing to have made the tables and the kind column that a filtered page query names.
        if (open == Open::forReading) {
            execute(QStringLiteral("PRAGMA query_only=1"));
            return;
        }
        for (const QString &statement : schemaStatements())
            execute(statement);
        addKindColumn();
    } catch (...) {
        // A throwing constructor gets no destructor call, so the handle is closed here.
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
        throw;
    }
}

// The column must be added before the index that names it, and addKindColumn() picks the index by
// its position, 1. VIRTUAL is required: SQLite cannot add a STORED generated column with ALTER
// TABLE. That statement has no IF NOT EXISTS either, hence the check by hasKindColumn() first.
const QStringList &HistoryRowDatabase::kindColumnStatements()
{
    static const QStringList statements = {
        QStringLiteral("ALTER TABLE history ADD COLUMN kind TEXT GENERATED ALWAYS AS (") + kindExpression() + QStringLiteral(") VIRTUAL"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS history_kind_page_order ON history(kind, ") + kPageKey + QStringLiteral(" DESC, id DESC)"),
    };
    return statements;
}

bool HistoryRowDatabase::hasKindColumn()
{
    // Generated columns are listed by table_xinfo only.
    Statement statement(*this, QStringLiteral("SELECT 1 FROM pragma_table_xinfo('history') WHERE name = 'kind'"));
    const int result = statement.step();
    if (result != SQLITE_ROW && result != SQLITE_DONE)
        throw error(QStringLiteral("读取历史"), result); // l10n-ignore
    return result == SQLITE_ROW;
}

// Files written before the kind had a column of its own get it here, in place: the column is
// computed from the payload (no row is rewritten) and its index is built once over every row.
// Writers need no change, and older versions of the program still read and write the file.
void HistoryRowDatabase::addKindColumn()
{
    // Adding the column twice would be an error, so only the index is ensured here, which costs
    // nothing when it exists.
    if (hasKindColumn()) {
        execute(kindColumnStatements().at(1));
        return;
    }
    // Column and index come together or not at all: if building the index fails, the column is
    // rolled back too and the next opening for writing starts over.
    execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        for (const QString &statement : kindColumnStatements())
            execute(statement);
        execute(QStringLiteral("COMMIT"));
    } catch (...) {
        // Called directly, not through execute(), so that a failing rollback cannot throw and
        // replace the error being passed on.
        sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

HistoryRowDatabase::~HistoryRowDatabase()
{
    sqlite3_close_v2(m_handle);
}

// The message is that of the connection's latest call, so this must be called before anything else
// uses the handle.
HistoryDatabaseError HistoryRowDatabase::error(const QString &operation, int code) const
{
    return HistoryDatabaseError(operation, code, QString::fromUtf8(sqlite3_errmsg(m_handle)));
}

void HistoryRowDatabase::execute(const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    const int result = sqlite3_exec(m_handle, utf8.constData(), nullptr, nullptr, nullptr);
    if (result != SQLITE_OK)
        throw error(firstLine(sql), result);
}

// The columns must be id, time and payload, in that order. A row with a NULL id is skipped. Column
// pointers last only until the next step, so the bytes are copied at once. An empty blob comes
// back as a null pointer and leaves the payload empty. If a step fails midway the rows gathered so
// far are dropped with the throw, so a caller never takes a partial list for a whole one.
QList<HistoryRow> HistoryRowDatabase::readRows(Statement &statement, const QString &operation)
{
    QList<HistoryRow> rows;
    int result = SQLITE_ROW;
    while ((result = statement.step()) == SQLITE_ROW) {
        const unsigned char *id = sqlite3_column_text(statement.get(), 0);
        if (!id)
            continue;
        HistoryRow row;
        row.id = QString::fromUtf8(reinterpret_cast<const char *>(id));
        const void *blob = sqlite3_column_blob(statement.get(), 2);
        const int length = sqlite3_column_bytes(statement.get(), 2);
        if (blob && length > 0)
            row.payload = QByteArray(static_cast<const char *>(blob), length);
        row.createdAtMs = sqlite3_column_double(statement.get(), 1);
        rows.append(std::move(row));
    }
    if (result != SQLITE_DONE)
        throw error(operation, result);
    return rows;
}

QList<HistoryRow> HistoryRowDatabase::loadAllRows()
{
    // The implicit rowid gives the order of first insertion. The time comes back as stored,
    // possibly in seconds, unlike loadPage(), which returns the page key.
    Statement statement(*this, QStringLiteral("SELECT id, created_at_ms, payload FROM history ORDER BY rowid"));
    return readRows(statement, QStringLiteral("读取历史")); // l10n-ignore
}

// The placeholders come in a fixed order that loadPage() must follow when binding: three for the
// cursor (time, time, id), one for each kind, then the limit. A cursor with two kinds makes 3 + 2
// + 1 = 6.
QString HistoryRowDatabase::pageQuery(bool withCursor, qsizetype kindCount)
{
    QStringList conditions;
    // (key, id) < (?, ?) as a range of the key, which the index seeks to: as a row value the
    // constraint was checked on every row from the newest on, so each page cost all before it.
    if (withCursor)
        conditions.append(kPageKey + QStringLiteral(" <= ? AND (") + kPageKey + QStringLiteral(" < ? OR id < ?)"));
    if (kindCount > 0) {
        QStringList marks;
        for (qsizetype i = 0; i < kindCount; ++i)
            marks.append(QStringLiteral("?"));
        conditions.append(QStringLiteral("kind IN (") + marks.join(QLatin1Char(',')) + QStringLiteral(")"));
    }
    const QString where = conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // Ids are text, so among rows of one time "9" comes before "10". The cursor's id < ? compares
    // the same way, so rows sharing a time are neither repeated nor skipped between pages. The
    // selected time is the page key: a stored 1700000000 comes back as 1700000000000, ready to
    // serve as the next cursor.
    return QStringLiteral("SELECT id, ") + kPageKey + QStringLiteral(", payload FROM history") + where + QStringLiteral(" ORDER BY ")
           + kPageKey + QStringLiteral(" DESC, id DESC LIMIT ?");
}

QList<HistoryRow> HistoryRowDatabase::loadPage(const std::optional<HistoryPageCursor> &before, int limit,
                                               const std::optional<QStringList> &kinds)
{
    // An empty list of kinds means no filter, the same as none given; as a condition it would
    // match no row.
    const bool filtered = kinds && !kinds->isEmpty();
    const QString sql = pageQuery(before.has_value(), filtered ? kinds->size() : 0);
    Statement statement(*this, sql);
    int index = 1;
    if (before) {
        statement.bindDouble(index++, before->createdAtMs);
        statement.bindDouble(index++, before->createdAtMs);
        statement.bindText(index++, before->id);
    }
    if (filtered) {
        for (const QString &kind : *kinds)
            statement.bindText(index++, kind);
    }
    // Any limit below 2 becomes 1. SQLite reads a negative LIMIT as no limit, so -1 passed through
    // would fetch the whole table.
    statement.bindInt64(index, limit < 2 ? 1 : limit);
    return readRows(statement, QStringLiteral("历史分页")); // l10n-ignore
}

// Resetting first lets one prepared statement serve many rows, and the second try in insertNew().
// Statements bound here must take id, time and payload as parameters 1 to 3.
void HistoryRowDatabase::bindRow(Statement &statement, const HistoryRow &row)
{
    statement.reset();
    statement.bindText(1, row.id);
    statement.bindDouble(2, row.createdAtMs);
    const int result = statement.bindBlob(3, row.payload);
    if (result != SQLITE_OK)
        throw error(QStringLiteral("绑定历史"), result); // l10n-ignore
}

// `work` must not call save(), insertNew() or importRows(): a BEGIN inside a transaction fails.
// The synchronous setting cannot change inside one either, so it is lowered before BEGIN and
// restored after the commit or rollback.
void HistoryRowDatabase::inTransaction(Sync sync, const std::function<void()> &work)
{
    const bool unsynced = sync == Sync::unsynced;
    if (unsynced) {
        // In WAL mode a commit under synchronous=NORMAL appends to the log without a sync; the log
        // is synced at the next checkpoint, so none may run in this commit either (the next
        // synced commit runs it).
        execute(QStringLiteral("PRAGMA synchronous=NORMAL"));
        sqlite3_wal_autocheckpoint(m_handle, 0);
    }
    // Runs on a throw as well, after the rollback below. It uses sqlite3_exec() directly because
    // execute() could throw while another exception is under way.
    const auto restore = qScopeGuard([this, unsynced] {
        if (!unsynced)
            return;
        sqlite3_exec(m_handle, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_wal_autocheckpoint(m_handle, kAutoCheckpointPages);
    });
    // IMMEDIATE takes the write lock before `work` reads anything, so no other connection can add
    // a row between insertNew()'s look at the largest id and its insert.
    execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        work();
        // Inside the try, so that a commit that fails is rolled back and the connection is not
        // left in an open transaction.
        execute(QStringLiteral("COMMIT"));
    } catch (...) {
        sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Deletes go first, so an id in both lists ends up written. Deleting an id that is not in the
// table is no error.
void HistoryRowDatabase::save(const QList<HistoryRow> &upserts, const QStringList &deletes, Sync sync)
{
    if (upserts.isEmpty() && deletes.isEmpty())
        return;
    inTransaction(sync, [&] {
        if (!deletes.isEmpty()) {
            Statement statement(*this, QStringLiteral("DELETE FROM history WHERE id = ?"));
            for (const QString &id : deletes) {
                statement.reset();
                statement.bindText(1, id);
                const int result = statement.step();
                if (result != SQLITE_DONE)
                    throw error(QStringLiteral("删除历史"), result); // l10n-ignore
            }
        }
        if (!upserts.isEmpty()) {
            // The conflict clause updates the row in place and keeps its rowid, so an edited entry
            // keeps its place in loadAllRows(). INSERT OR REPLACE would delete it and add it again
            // at the end.
            Statement statement(*this, QStringLiteral("INSERT INTO history (id, created_at_ms, payload) VALUES (?, ?, ?)\n"
                                                      "ON CONFLICT(id) DO UPDATE SET created_at_ms = excluded.created_at_ms, payload = excluded.payload"));
            for (const HistoryRow &row : upserts) {
                bindRow(statement, row);
                const int result = statement.step();
                if (result != SQLITE_DONE)
                    throw error(QStringLiteral("写入历史"), result); // l10n-ignore
            }
        }
    });
}

qint64 HistoryRowDatabase::largestId(bool recentOnly)
{
    // Ids are numbers written as text; new rows come last in rowid order, so the last few rows
    // hold the largest id nearly always (insertNew() makes sure).
    Statement statement(*this, recentOnly ? QStringLiteral("SELECT max(CAST(id AS INTEGER)) FROM (SELECT id FROM history ORDER BY rowid DESC LIMIT 32)")
                                          : QStringLiteral("SELECT max(CAST(id AS INTEGER)) FROM history"));
    const int result = statement.step();
    if (result != SQLITE_ROW)
        throw error(QStringLiteral("读取历史"), result); // l10n-ignore
    // max() over an empty table still yields one row, holding NULL, which reads as 0; the first id
    // given out is then 1. Text that does not begin with a number casts to 0 as well.
    return sqlite3_column_int64(statement.get(), 0);
}

// `payload` is called with the chosen id so that the bytes can contain it. It runs inside the
// transaction and may run a second time with another id, so it must not rely on the first id being
// the final one.
qint64 HistoryRowDatabase::insertNew(double createdAtMs, const std::function<QByteArray(qint64 id)> &payload, Sync sync)
{
    qint64 written = 0;
    inTransaction(sync, [&] {
        Statement statement(*this, QStringLiteral("INSERT INTO history (id, created_at_ms, payload) VALUES (?, ?, ?)"));
        qint64 id = largestId(true) + 1;
        // Say the last 32 rows reach 40 but an older row has 41: inserting 41 clashes, the full
        // scan finds 41 and the second try takes 42. A clash undoes the failed insert alone, so
        // the transaction goes on.
        for (bool first = true;; first = false) {
            bindRow(statement, {QString::number(id), createdAtMs, payload(id)});
            const int result = statement.step();
            if (result == SQLITE_DONE)
                break;
            // The low byte is the primary code, so an extended code matches too: 1555 & 0xff is
            // 19, SQLITE_CONSTRAINT. A second failure is thrown, since after the full scan another
            // scan would give the same id.
            if (!first || (result & 0xff) != SQLITE_CONSTRAINT)
                throw error(QStringLiteral("写入历史"), result); // l10n-ignore
            id = largestId(false) + 1;
        }
        written = id;
    });
    return written;
}

// Rows whose id is already in the table are left as they are, so importing the same list again
// adds nothing. The result counts rows really added: five rows, two of them with known ids, give
// 3.
int HistoryRowDatabase::importRows(const QList<HistoryRow> &rows)
{
    if (rows.isEmpty())
        return 0;
    int inserted = 0;
    inTransaction(Sync::synced, [&] {
        Statement statement(*this, QStringLiteral("INSERT OR IGNORE INTO history (id, created_at_ms, payload) VALUES (?, ?, ?)"));
        for (const HistoryRow &row : rows) {
            bindRow(statement, row);
            const int result = statement.step();
            if (result != SQLITE_DONE)
                throw error(QStringLiteral("导入历史"), result); // l10n-ignore
            inserted += sqlite3_changes(m_handle);
        }
    });
    return inserted;
}

// A failed read, a missing meta table included, looks the same to the caller as a key that was
// never set.
std::optional<QString> HistoryRowDatabase::metaValue(const QString &key)
{
    try {
        Statement statement(*this, QStringLiteral("SELECT value FROM meta WHERE key = ?"));
        statement.bindText(1, key);
        if (statement.step() != SQLITE_ROW)
            return std::nullopt;
        const unsigned char *value = sqlite3_column_text(statement.get(), 0);
        if (!value)
            return std::nullopt;
        return QString::fromUtf8(reinterpret_cast<const char *>(value));
    } catch (const HistoryDatabaseError &) {
        return std::nullopt;
    }
}

// The value comes before the key in the arguments, but the statement takes the key first; both are
// QString, so a swapped call still compiles. No transaction is opened here: the write commits by
// itself unless the caller is already inside one.
void HistoryRowDatabase::setMetaValue(const QString &value, const QString &key)
{
    Statement statement(*this, QStringLiteral("INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    statement.bindText(1, key);
    statement.bindText(2, value);
    const int result = statement.step();
    if (result != SQLITE_DONE)
        throw error(QStringLiteral("写入元数据"), result); // l10n-ignore
}
