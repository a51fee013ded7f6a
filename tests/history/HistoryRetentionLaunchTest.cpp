// History retention as a user meets it: the real `velor` program (tests/support LaunchedVelor)
// starts over a history.sqlite with old rows and a legacy history.json of recent entries, signs in,
// and the account's settings (the fake backend) say "keep 7 days", chosen on another device. The
// program asks before deleting, the test accepts with xdotool, and the database read with the
// sqlite3 shell holds only what the week keeps, the legacy entries included, with history.json
// moved aside.

#include "history/HistoryPersistence.h"
#include "history/HistoryRowDatabase.h"
#include "history/InteractionLog.h"

#include "platform/files/StandardLocations.h"
#include "platform/preferences/Preferences.h"

#include "core/BundleInfo.h"
#include "core/Json.h"
#include "support/LaunchedVelor.h"
#include "support/TestRegistry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

constexpr qint64 kDayMs = 86'400'000;

InteractionLog entry(qint64 id, qint64 createdAtMs, const QString &output)
{
    InteractionLog log;
    log.id = id;
    log.createdAt = double(createdAtMs);
    log.outputText = output;
    return log;
}

// The ids in the database, in order, as the sqlite3 shell reads them; empty when it cannot.
QStringList storedIds(const QString &database)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {database, QStringLiteral("SELECT id FROM history ORDER BY CAST(id AS INTEGER);")});
    if (!shell.waitForFinished(30000) || shell.exitCode() != 0)
        return {};
    return QString::fromUtf8(shell.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class HistoryRetentionLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LaunchedVelor> m_velor;
    QString m_container;

    QString database() const { return m_container + QStringLiteral("/history.sqlite"); }
    QString legacy() const { return m_container + QStringLiteral("/history.json"); }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QSKIP("HISTORY RETENTION LAUNCH TEST SKIPPED: the sqlite3 shell is missing (scripts/install-deps installs it)");
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("HISTORY RETENTION LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));

        // The program's local data container under the launch's XDG_DATA_HOME.
        m_container = m_velor->folder(QStringLiteral("data")) + QLatin1Char('/')
                      + StandardLocations::containerDirectoryName(BundleInfo::bundleIdentifier());
        QVERIFY(QDir().mkpath(m_container));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        {
            // Three rows older than a week and one of an hour ago.
            HistoryRowDatabase rows(database());
            QList<HistoryRow> planted;
            for (const auto &[id, ageMs] : {std::pair{1, 30 * kDayMs}, {2, 20 * kDayMs}, {3, 10 * kDayMs}, {4, 3'600'000LL}}) {
                const InteractionLog log = entry(id, now - ageMs, QStringLiteral("stored %1").arg(id));
                planted.append({QString::number(id), log.createdAt, HistoryPersistence::encodeRecord(log).value()});
            }
            rows.save(planted, {});
        }
        {
            // The legacy file of an older version: two entries of the last days.
            Json::Value array = Json::Value::array();
            array.push_back(entry(10, now - kDayMs, QStringLiteral("legacy 10")).encode());
            array.push_back(entry(11, now - 2 * kDayMs, QStringLiteral("legacy 11")).encode());
            QFile file(legacy());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(Json::encode(array)) > 0);
        }
        // The account's history retention, changed to a week on another device.
        m_velor->backend().respond(
            QStringLiteral("GET"), QStringLiteral("/me/settings"),
            {{"json",
              {{"rev", 1},
               {"items", Json::Value::array({{{"key", "history.retention"}, {"value", "days7"}, {"rev", 1}, {"updatedAt", double(now) / 1000}}})}}}});
        m_velor->presetReturningUser();
        QVERIFY2(m_velor->start(), m_velor->output().constData());
        QVERIFY2(m_velor->signInWithEmailCode(), qPrintable(m_velor->lastScreen() + m_velor->output().right(4000)));
    }

    void cleanupTestCase() { m_velor.reset(); }

    // The question comes up in the main window; "删除并同步" deletes what is older than a week and
    // keeps the rest, the imported legacy entries with it.
    void acceptedRetentionDeletesOlderEntries()
    {
        QVERIFY2(m_velor->click(QStringLiteral("删除并同步")), qPrintable(m_velor->lastScreen() + m_velor->output().right(4000)));
        const QStringList kept{QStringLiteral("4"), QStringLiteral("10"), QStringLiteral("11")};
        QVERIFY2(QTest::qWaitFor([&] { return storedIds(database()) == kept; }, LaunchedVelor::kTimeoutMs),
                 qPrintable(storedIds(database()).join(QLatin1Char(' ')) + QLatin1Char('\n') + QString::fromUtf8(m_velor->output().right(4000))));
        QVERIFY(!QFile::exists(legacy()));
        const QStringList backups = QDir(m_container).entryList({QStringLiteral("history.json.migrated-*")}, QDir::Files);
        QCOMPARE(backups.size(), 1);
        // The dialog is gone once answered.
        QVERIFY2(m_velor->waitForScreen([](const QList<LaunchedVelor::Shown> &elements) {
                     return !LaunchedVelor::button(elements, QStringLiteral("删除并同步")).has_value();
                 }),
                 m_velor->lastScreen().constData());
    }
};

VELOR_TEST(HistoryRetentionLaunchTest)
#include "HistoryRetentionLaunchTest.moc"
