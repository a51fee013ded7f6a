#include "history/HistoryPersistence.h"

#include "history/HistoryFileRescue.h"

#include "platform/files/FileSystem.h"
#include "platform/time/Clock.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace {

constexpr double kBackupKeptSeconds = 1209600; // 14 days

QString idText(const InteractionLog &record)
{
    return QString::number(record.id);
}

// Every name of a kept recording in bytes that may be anything: what a row that does not decode
// still tells of the recording it keeps.
QSet<QString> keptRecordingNames(const QByteArray &bytes)
{
    static const QRegularExpression name(
        QStringLiteral("rec-[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\.(?:opus|wav)"));
    QSet<QString> names;
    const QString text = QString::fromUtf8(bytes);
    for (auto match = name.globalMatch(text); match.hasNext();)
        names.insert(match.next().captured());
    return names;
}

} // namespace

HistoryPersistence::HistoryPersistence(std::optional<QString> databasePath, std::optional<QString> legacyJSONPath,
                                       std::optional<QString> legacyBackupDirectory, LogSink log)
    : m_databasePath(std::move(databasePath)), m_legacyJSONPath(std::move(legacyJSONPath)),
      m_legacyBackupDirectory(std::move(legacyBackupDirectory)), m_log(std::move(log))
{
}

HistoryPersistence::~HistoryPersistence() = default;

std::optional<QByteArray> HistoryPersistence::encodeRecord(const InteractionLog &record)
{
    // The JSON writer would put null in place of a non-finite number, which no reader accepts.
    if (!std::isfinite(record.createdAt))
        return std::nullopt;
    return Json::encode(record.encode());
}

std::optional<InteractionLog> HistoryPersistence::decodeRecord(const QByteArray &payload)
{
    const auto json = Json::parse(payload);
    if (!json || !json->is_object())
        return std::nullopt;
    try {
        return InteractionLog::decode(*json);
    } catch (const Json::DecodingError &) {
        return std::nullopt;
    }
}

HistoryRowDatabase *HistoryPersistence::openDatabaseIfNeeded()
{
    if (m_database)
        return m_database.get();
    if (!m_databasePath) {
        m_log(QStringLiteral("历史数据库:拿不到存放目录,这次启动的历史只在内存里")); // l10n-ignore
        return nullptr;
    }
    try {
        m_database = std::make_unique<HistoryRowDatabase>(*m_databasePath);
    } catch (const HistoryDatabaseError &error) {
        m_log(QStringLiteral("历史数据库打不开:") + error.description()); // l10n-ignore
        if (HistoryFileRescue::isUnreadableFile(error.code()))
            rescueUnreadableFile();
    } catch (const HistoryFolderError &error) {
        m_log(QStringLiteral("历史数据库打不开:") + error.description()); // l10n-ignore
    }
    return m_database.get();
}

void HistoryPersistence::rescueUnreadableFile()
{
    m_database.reset();
    const std::optional<HistoryFileRescue::SetAside> setAside = HistoryFileRescue::setAside(*m_databasePath, Clock::shared().now());
    if (!setAside) {
        m_log(QStringLiteral("历史数据库损坏,无法另存")); // l10n-ignore
        return;
    }
    int recovered = 0;
    try {
        m_database = std::make_unique<HistoryRowDatabase>(*m_databasePath);
        recovered = m_database->importRows(setAside->rows);
    } catch (const HistoryDatabaseError &error) {
        m_log(QStringLiteral("历史数据库打不开:") + error.description()); // l10n-ignore
    } catch (const HistoryFolderError &error) {
        m_log(QStringLiteral("历史数据库打不开:") + error.description()); // l10n-ignore
    }
    m_log(QStringLiteral("历史数据库损坏,已另存为 ") + QFileInfo(setAside->path).fileName() + QStringLiteral(",找回 ") // l10n-ignore
          + QString::number(recovered) + QStringLiteral(" 行")); // l10n-ignore
    if (m_onSetAside)
        m_onSetAside(recovered);
}

void HistoryPersistence::noteStoredId(const QString &id)
{
    bool ok = false;
    const qint64 value = id.toLongLong(&ok);
    if (ok && value > m_largestStoredId)
        m_largestStoredId = value;
}

HistoryPersistence::Loaded HistoryPersistence::load()
{
    m_snapshot.clear();
    m_unreadIds.clear();
    m_unreadNames.clear();
    m_hasRead = false;
    HistoryRowDatabase *database = openDatabaseIfNeeded();
    if (!database)
        return {};
    purgeExpiredBackups(Clock::shared().nowSecondsSince1970());
    const bool imported = importLegacyIfNeeded(*database);
    QList<HistoryRow> rows;
    try {
        rows = database->loadAllRows();
    } catch (const HistoryDatabaseError &error) {
        m_log(QStringLiteral("历史数据库读取失败:") + error.description()); // l10n-ignore
        if (!HistoryFileRescue::isUnreadableFile(error.code()))
            return {};
        // Damage the open did not meet: the file goes aside, and the new one is read instead.
        rescueUnreadableFile();
        if (!m_database)
            return {};
        database = m_database.get();
        try {
            rows = database->loadAllRows();
        } catch (const HistoryDatabaseError &again) {
            m_log(QStringLiteral("历史数据库读取失败:") + again.description()); // l10n-ignore
            return {};
        }
    }
    Loaded loaded;
    int undecodable = 0;
    for (const HistoryRow &row : std::as_const(rows)) {
        noteStoredId(row.id);
        auto record = decodeRecord(row.payload);
        if (!record) {
            ++undecodable;
            m_unreadIds.insert(row.id);
            m_unreadNames.unite(keptRecordingNames(row.payload));
            continue;
        }
        m_snapshot.insert(row.id, *record);
        loaded.records.append(std::move(*record));
    }
    m_hasRead = true;
    loaded.legacyImported = imported;
    if (undecodable > 0) {
        m_log(QStringLiteral("历史数据库有 ") + QString::number(undecodable) + QStringLiteral(" 行解不出,已跳过(原样留在库里)")); // l10n-ignore
        loaded.clean = false;
        return loaded;
    }
    loaded.clean = imported;
    return loaded;
}

HistoryPersistence::Page HistoryPersistence::loadPage(const std::optional<HistoryPageCursor> &before, int limit,
                                                      const std::optional<QStringList> &kinds)
{
    HistoryRowDatabase *database = openDatabaseIfNeeded();
    if (!database)
        return {};
    if (!m_preparedForPaging) {
        purgeExpiredBackups(Clock::shared().nowSecondsSince1970());
        m_preparedForPaging = importLegacyIfNeeded(*database);
    }
    const int n = limit < 2 ? 1 : limit;
    QList<std::pair<InteractionLog, HistoryPageCursor>> collected;
    std::optional<HistoryPageCursor> cursor = before;
    while (collected.size() < n + 1) {
        const int wanted = n + 1 - int(collected.size());
        QList<HistoryRow> rows;
        try {
            rows = database->loadPage(cursor, wanted, kinds);
        } catch (const HistoryDatabaseError &error) {
            m_log(QStringLiteral("历史分页读取失败:") + error.description()); // l10n-ignore
            break;
        }
        for (const HistoryRow &row : std::as_const(rows)) {
            const HistoryPageCursor position{row.createdAtMs, row.id};
            if (auto record = decodeRecord(row.payload))
                collected.append({std::move(*record), position});
            cursor = position;
        }
        if (rows.size() < wanted)
            break;
    }
    Page page;
    for (qsizetype i = 0; i < collected.size() && i < n; ++i)
        page.records.append(collected[i].first);
    if (collected.size() > n)
        page.next = collected[n - 1].second;
    return page;
}

bool HistoryPersistence::save(const QList<InteractionLog> &records, Sync sync)
{
    m_lastSaveWrites = 0;
    m_lastSaveDeletes = 0;
    HistoryRowDatabase *database = openDatabaseIfNeeded();
    if (!database || !m_hasRead)
        return false;
    QHash<QString, InteractionLog> next;
    for (const InteractionLog &record : records)
        next.insert(idText(record), record);
    QList<HistoryRow> upserts;
    QSet<QString> handled;
    bool complete = true;
    for (const InteractionLog &record : records) {
        const QString id = idText(record);
        if (handled.contains(id))
            continue;
        handled.insert(id);
        const InteractionLog &latest = next[id];
        const auto stored = m_snapshot.constFind(id);
        if (stored != m_snapshot.constEnd() && *stored == latest)
            continue;
        // A row that is in the table but was never read stays as it is.
        const auto payload = m_unreadIds.contains(id) ? std::nullopt : encodeRecord(latest);
        if (!payload) {
            m_log(QStringLiteral("历史条目编码失败,这一条没有落盘 id=") + id); // l10n-ignore
            if (stored != m_snapshot.constEnd())
                next.insert(id, *stored);
            else
                next.remove(id);
            complete = false;
            continue;
        }
        upserts.append({id, latest.createdAt, *payload});
    }
    QStringList deletes;
    for (auto it = m_snapshot.constBegin(); it != m_snapshot.constEnd(); ++it) {
        if (!next.contains(it.key()))
            deletes.append(it.key());
    }
    if (upserts.isEmpty() && deletes.isEmpty())
        return complete;
    try {
        database->save(upserts, deletes, sync);
    } catch (const HistoryDatabaseError &error) {
        m_log(QStringLiteral("历史落盘失败:") + error.description()); // l10n-ignore
        return false;
    }
    m_snapshot = std::move(next);
    for (const HistoryRow &row : std::as_const(upserts))
        noteStoredId(row.id);
    m_lastSaveWrites = int(upserts.size());
    m_lastSaveDeletes = int(deletes.size());
    return complete;
}

std::optional<bool> HistoryPersistence::saveAdded(const InteractionLog &record, qsizetype count, Sync sync)
{
    const QString id = idText(record);
    if (!m_hasRead || !m_database || m_unreadIds.contains(id) || m_snapshot.size() != count || m_snapshot.contains(id))
        return std::nullopt;
    return saveOne(id, record, sync);
}

std::optional<bool> HistoryPersistence::saveReplaced(const InteractionLog &record, Sync sync)
{
    const QString id = idText(record);
    if (!m_hasRead || !m_database || m_unreadIds.contains(id) || !m_snapshot.contains(id))
        return std::nullopt;
    return saveOne(id, record, sync);
}

bool HistoryPersistence::saveOne(const QString &id, const InteractionLog &record, Sync sync)
{
    m_lastSaveWrites = 0;
    m_lastSaveDeletes = 0;
    const auto payload = encodeRecord(record);
    if (!payload) {
        m_log(QStringLiteral("历史条目编码失败,这一条没有落盘 id=") + id); // l10n-ignore
        return false;
    }
    try {
        m_database->save({{id, record.createdAt, *payload}}, {}, sync);
    } catch (const HistoryDatabaseError &error) {
        m_log(QStringLiteral("历史落盘失败:") + error.description()); // l10n-ignore
        return false;
    }
    m_snapshot.insert(id, record);
    noteStoredId(id);
    m_lastSaveWrites = 1;
    return true;
}

HistoryRowDatabase *HistoryPersistence::databaseBeforeRead()
{
    if (m_hasRead || (m_legacyJSONPath && FileSystem::shared().exists(*m_legacyJSONPath)))
        return nullptr;
    return openDatabaseIfNeeded();
}

std::optional<InteractionLog> HistoryPersistence::insertBeforeRead(InteractionLog record, Sync sync)
{
    HistoryRowDatabase *database = databaseBeforeRead();
    if (!database || !encodeRecord(record))
        return std::nullopt;
    try {
        record.id = database->insertNew(
            record.createdAt,
            [&record](qint64 id) {
                InteractionLog numbered = record;
                numbered.id = id;
                return encodeRecord(numbered).value_or(QByteArray());
            },
            sync);
    } catch (const HistoryDatabaseError &error) {
        m_log(QStringLiteral("历史落盘失败:") + error.description()); // l10n-ignore
        return std::nullopt;
    }
    noteStoredId(idText(record));
    return record;
}

bool HistoryPersistence::replaceBeforeRead(const InteractionLog &record, Sync sync)
{
    HistoryRowDatabase *database = databaseBeforeRead();
    const auto payload = encodeRecord(record);
    if (!database || !payload)
        return false;
    try {
        database->save({{idText(record), record.createdAt, *payload}}, {}, sync);
    } catch (const HistoryDatabaseError &error) {
        m_log(QStringLiteral("历史落盘失败:") + error.description()); // l10n-ignore
        return false;
    }
    return true;
}

bool HistoryPersistence::removeBeforeRead(qint64 id)
{
    HistoryRowDatabase *database = databaseBeforeRead();
    if (!database)
        return false;
    try {
        database->save({}, {QString::number(id)});
    } catch (const HistoryDatabaseError &error) {
        m_log(QStringLiteral("历史落盘失败:") + error.description()); // l10n-ignore
        return false;
    }
    return true;
}

bool HistoryPersistence::deleteAll()
{
    bool deleted = false;
    if (HistoryRowDatabase *database = openDatabaseIfNeeded()) {
        try {
            database->execute(QStringLiteral("DELETE FROM history"));
            m_snapshot.clear();
            m_unreadIds.clear();
            m_unreadNames.clear();
            m_largestStoredId = 0;
            m_hasRead = true; // the table is known: empty
            deleted = true;
        } catch (const HistoryDatabaseError &error) {
            m_log(QStringLiteral("历史清空失败:") + error.description()); // l10n-ignore
        }
    }
    if (m_legacyJSONPath) {
        FileSystem &files = FileSystem::shared();
        files.remove(*m_legacyJSONPath);
        for (const QString &backup : legacyBackups(*m_legacyJSONPath))
            files.remove(backup);
    }
    return deleted;
}

// --- the legacy history file ---------------------------------------------------------------

QString HistoryPersistence::backupFolder(const QString &legacyPath) const
{
    return m_legacyBackupDirectory.value_or(QFileInfo(legacyPath).absolutePath());
}

QStringList HistoryPersistence::legacyBackups(const QString &legacyPath) const
{
    const QString folder = backupFolder(legacyPath);
    const QString prefix = QFileInfo(legacyPath).fileName() + QStringLiteral(".migrated-");
    QStringList backups;
    const auto names = FileSystem::shared().list(folder);
    if (!names)
        return backups;
    for (const QString &name : *names) {
        if (name.startsWith(prefix))
            backups.append(folder + QLatin1Char('/') + name);
    }
    return backups;
}

std::optional<QString> HistoryPersistence::fingerprint(const QString &path) const
{
    const auto attributes = FileSystem::shared().attributes(path);
    if (!attributes || !attributes->modifiedSecondsSince1970)
        return std::nullopt;
    const auto modifiedMs = qint64(*attributes->modifiedSecondsSince1970 * 1000.0);
    return QString::number(attributes->size) + QLatin1Char('-') + QString::number(modifiedMs);
}

QString HistoryPersistence::backupPath(const QString &legacyPath) const
{
    FileSystem &files = FileSystem::shared();
    const QString folder = backupFolder(legacyPath);
    files.createFolder(folder);
    const QString base = folder + QLatin1Char('/') + QFileInfo(legacyPath).fileName() + QStringLiteral(".migrated-")
                         + QString::number(qint64(std::trunc(Clock::shared().nowSecondsSince1970())));
    QString candidate = base;
    for (int suffix = 2; files.exists(candidate); ++suffix)
        candidate = base + QLatin1Char('-') + QString::number(suffix);
    return candidate;
}

void HistoryPersistence::purgeExpiredBackups(double nowSeconds)
{
    if (!m_legacyJSONPath)
        return;
    FileSystem &files = FileSystem::shared();
    for (const QString &backup : legacyBackups(*m_legacyJSONPath)) {
        const auto attributes = files.attributes(backup);
        if (!attributes || !attributes->modifiedSecondsSince1970)
            continue;
        if (nowSeconds - *attributes->modifiedSecondsSince1970 > kBackupKeptSeconds) {
            files.remove(backup);
            m_log(QStringLiteral("历史迁移:备份 ") + QFileInfo(backup).fileName() + QStringLiteral(" 已过保留期,删除")); // l10n-ignore
        }
    }
}

bool HistoryPersistence::importLegacyIfNeeded(HistoryRowDatabase &database)
{
    if (!m_legacyJSONPath)
        return true;
    FileSystem &files = FileSystem::shared();
    const QString path = *m_legacyJSONPath;
    if (!files.exists(path))
        return true;
    const QString name = QFileInfo(path).fileName();
    const auto print = fingerprint(path);
    const QString metaKey = QStringLiteral("legacyImported:") + name;
    if (print && database.metaValue(metaKey) == print)
        return true;

    const QString unreadable = QStringLiteral("历史迁移:旧文件 ") + name + QStringLiteral(" 读不出,原样保留,下次启动再试"); // l10n-ignore
    const auto bytes = files.read(path);
    if (!bytes) {
        m_log(unreadable);
        return false;
    }
    const auto json = Json::parse(*bytes);
    if (!json || !json->is_array()) {
        m_log(unreadable);
        return false;
    }
    QList<InteractionLog> entries;
    try {
        for (const Json::Value &element : *json)
            entries.append(InteractionLog::decode(element));
    } catch (const Json::DecodingError &) {
        m_log(unreadable);
        return false;
    }
    QList<HistoryRow> rows;
    for (const InteractionLog &entry : std::as_const(entries)) {
        if (const auto payload = encodeRecord(entry))
            rows.append({idText(entry), entry.createdAt, *payload});
    }
    int inserted = 0;
    try {
        inserted = database.importRows(rows);
    } catch (const HistoryDatabaseError &error) {
        m_log(QStringLiteral("历史迁移:写入数据库失败,旧文件原样保留 —— ") + error.description()); // l10n-ignore
        return false;
    }
    const QString counts = QStringLiteral("历史迁移:旧文件 ") + QString::number(entries.size()) + QStringLiteral(" 条 → 数据库新增 ") // l10n-ignore
                           + QString::number(inserted) + QStringLiteral(" 条;"); // l10n-ignore
    const QString backup = backupPath(path);
    if (files.move(path, backup)) {
        m_log(counts + QStringLiteral("旧文件改名为 ") + QFileInfo(backup).fileName()); // l10n-ignore
        return true;
    }
    if (print) {
        try {
            database.setMetaValue(*print, metaKey);
        } catch (const HistoryDatabaseError &) {
        }
    }
    m_log(counts + QStringLiteral("旧文件改名失败,已记下不再重复导入")); // l10n-ignore
    return true;
}
