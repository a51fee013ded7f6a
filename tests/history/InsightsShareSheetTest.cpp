// The insights share sheet on the fake clock, over the history page model and the fake backend:
// the copy and save statuses (each shown 1.5 s after the latest action, a cancelled save changing
// nothing), "换一句" from the time sentence on, no daily-usage request while the history model holds
// the server's days, the history page's card and the share card counting the same half year, and
// an empty server list giving an empty heatmap and no streaks.

#include "HistorySyncFixture.h"

#include "history/HistoryStats.h"
#include "window/InsightsShareSheet.h"

#include "fakes/ScriptedSaveFileChooser.h"
#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Status = InsightsShareSheet::Status;

namespace {

UserStats totals(qint64 savedSeconds, qint64 chars)
{
    UserStats stats;
    stats.secondsSavedAllTime = savedSeconds;
    stats.totalCharsAllTime = chars;
    stats.totalDictateSeconds = 600;
    stats.averageCharsPerMinute = 120;
    return stats;
}

} // namespace

class InsightsShareSheetTest : public QObject {
    Q_OBJECT

    HistorySyncFixture f;
    ScriptedSaveFileChooser m_chooser;
    QList<QByteArray> m_copies;
    int m_fontRuns = 0;

    std::unique_ptr<InsightsShareSheet> sheet(std::optional<UserStats> stats = totals(11400, 45000))
    {
        InsightsShareServices services;
        services.history = &f.store();
        services.backend = [this] {
            return std::make_shared<BackendClient>([this] { return f.backend().baseUrl(); }, [] { return QStringLiteral("test-token"); },
                                                      SharedURLSession::shared());
        };
        services.copyImage = [this](const QByteArray &png) { m_copies.append(png); };
        services.saveChooser = &m_chooser;
        services.refreshCardFont = [this]() -> QCoro::Task<> {
            ++m_fontRuns;
            co_return;
        };
        services.cardFontSHA256 = [] { return std::optional<QString>(); };
        return std::make_unique<InsightsShareSheet>(std::move(stats), std::move(services));
    }

    static bool waitForStatus(InsightsShareSheet &sheet, std::optional<Status> status)
    {
        return QTest::qWaitFor([&] { return sheet.status() == status; }, 20'000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void cleanupTestCase() { f.stop(); }
    void init()
    {
        f.begin();
        m_chooser.answer.reset();
        m_chooser.requests.clear();
        m_copies.clear();
        m_fontRuns = 0;
    }
    void cleanup() { f.end(); }

    // A second copy within 1.5 s keeps "已复制" for 1.5 s after itself.
    void copyTwiceWithinTheStatusTime()
    {
        auto s = sheet();
        s->copyCard();
        QCOMPARE(s->status(), Status::copied);
        QCOMPARE(s->copyStatus(), QStringLiteral("copied"));
        QCOMPARE(s->saveStatus(), QString());
        QCOMPARE(m_copies.size(), 1);
        QCOMPARE(QImage::fromData(m_copies.first(), "PNG").size(), QSize(1080, 1440));
        f.time().advance(std::chrono::milliseconds(1000));
        s->copyCard();
        QCOMPARE(s->statusGeneration(), 2);
        f.time().advance(std::chrono::milliseconds(1000));
        QCOMPARE(s->status(), Status::copied);
        f.time().advance(std::chrono::milliseconds(600));
        QCOMPARE(s->status(), std::nullopt);
        QCOMPARE(s->copyStatus(), QString());
    }

    // Copy, then save: the copy button is back to its label at once, the save button shows its own.
    void copyThenSave()
    {
        QTemporaryDir folder;
        m_chooser.answer = folder.filePath(QStringLiteral("card.png"));
        auto s = sheet();
        s->copyCard();
        s->saveCard();
        QVERIFY(waitForStatus(*s, Status::saved));
        QCOMPARE(s->copyStatus(), QString());
        QCOMPARE(s->saveStatus(), QStringLiteral("saved"));
        QCOMPARE(s->statusGeneration(), 2);
        QCOMPARE(QImage(*m_chooser.answer, "PNG").size(), QSize(1080, 1440));
        QCOMPARE(m_chooser.requests.size(), 1);
        QCOMPARE(m_chooser.requests.first().suggestedName, QStringLiteral("我的 Velor.png"));
        QCOMPARE(m_chooser.requests.first().extension, QStringLiteral("png"));
        f.time().advance(std::chrono::milliseconds(1500));
        QCOMPARE(s->status(), std::nullopt);
    }

    // A cancelled dialog leaves the status and its counter as they were; an unwritable place fails.
    void cancelledAndFailedSaves()
    {
        auto s = sheet();
        s->copyCard();
        s->saveCard();
        QVERIFY(QTest::qWaitFor([&] { return !m_chooser.requests.isEmpty(); }, 20'000));
        QCoreApplication::processEvents();
        QCOMPARE(s->status(), Status::copied);
        QCOMPARE(s->statusGeneration(), 1);
        m_chooser.answer = QStringLiteral("/proc/velor-nowhere/card.png");
        s->saveCard();
        QVERIFY(waitForStatus(*s, Status::saveFailed));
        QCOMPARE(s->saveStatus(), QStringLiteral("saveFailed"));
    }

    // "换一句" alternates, the time sentence first, and clears the status; one sentence offers none.
    void shuffleAlternates()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        auto s = sheet();
        QVERIFY(s->canShuffle());
        const QString time = QStringLiteral("省下的 3 小时 10 分，够追 4 集剧。");
        const QString words = QStringLiteral("说出的 45,000 字，差不多是 22 篇公众号文章。");
        QCOMPARE(s->sentence(), time);
        s->copyCard();
        s->shuffle();
        QCOMPARE(s->status(), std::nullopt);
        QCOMPARE(s->sentence(), words);
        s->shuffle();
        QCOMPARE(s->sentence(), time);
        auto none = sheet(std::nullopt);
        QVERIFY(!none->canShuffle());
        QCOMPARE(none->sentence(), QStringLiteral("从第一句开始，你已经说出 0 字。"));
        QCOMPARE(none->stats(), VelorInsights::Stats{});
    }

    // While the history model holds the server's days, the sheet asks for none itself.
    void noRequestWhileTheHistoryHasServerDays()
    {
        const QString today = f.clock().now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
        f.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/usage/daily"),
                            {{"json", {{"days", {{{"date", today.toStdString()}, {"total", 3}}}}}}});
        TestHelpers::runTask(f.store().refresh(), std::chrono::seconds(30));
        QVERIFY(f.store().serverDaily());
        const qsizetype before = f.backend().requests(QStringLiteral("GET"), QStringLiteral("/me/usage/daily")).size();
        auto s = sheet();
        QSignalSpy loaded(s.get(), &InsightsShareSheet::dailyUsageLoaded);
        QSignalSpy font(s.get(), &InsightsShareSheet::cardFontRefreshed);
        s->start();
        QVERIFY(loaded.count() > 0 || loaded.wait(20'000));
        QVERIFY(font.count() > 0 || font.wait(20'000));
        QCOMPARE(f.backend().requests(QStringLiteral("GET"), QStringLiteral("/me/usage/daily")).size(), before);
        QCOMPARE(m_fontRuns, 1);
        QCOMPARE(s->fetchedDaily(), std::nullopt);
        QCOMPARE(s->stats().streaks, (VelorInsights::Streaks{1, 1, 1}));
    }

    // A year of server days: the history page's card and the share card count the same days of
    // the same half year, whatever else the history holds for the heatmap.
    void theHistoryCardAndTheShareCardAgree()
    {
        auto s = sheet();
        const QDate today = s->today();
        Json::Value days = Json::Value::array();
        for (int back = 0; back < HistoryStore::kDailyUsageDays; back += 2)
            days.push_back({{"date", today.addDays(-back).toString(QStringLiteral("yyyy-MM-dd")).toStdString()}, {"total", 5}});
        f.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/usage/daily"), {{"json", {{"days", days}}}});
        TestHelpers::runTask(f.store().refresh(), std::chrono::seconds(30));
        QVERIFY(f.store().serverDaily());
        const HistoryStats card = HistoryStats::compute(f.store().dailyBuckets(HistoryStore::kDailyUsageDays), today);
        const VelorInsights::Streaks shared = s->stats().streaks;
        QCOMPARE(shared, (VelorInsights::Streaks{91, 1, 1}));
        QCOMPARE(card.activeDays, int(shared.active));
        QCOMPARE(card.currentStreak, int(shared.current));
        QCOMPARE(card.longestStreak, int(shared.longest));
        QCOMPARE(card.wordTotal, qint64(91 * 5));
    }

    // The server's empty list replaces the local counts: an empty heatmap and no streaks.
    void emptyServerListEmptiesTheCard()
    {
        f.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/usage/daily"), {{"json", {{"days", Json::Value::array()}}}});
        auto s = sheet();
        QSignalSpy loaded(s.get(), &InsightsShareSheet::dailyUsageLoaded);
        s->start();
        QVERIFY(loaded.wait(20'000));
        QCOMPARE(f.backend().requests(QStringLiteral("GET"), QStringLiteral("/me/usage/daily")).size(), 1);
        QCOMPARE(f.backend().requests(QStringLiteral("GET"), QStringLiteral("/me/usage/daily")).first().query,
                 QStringLiteral("days=182"));
        QCOMPARE(s->fetchedDaily(), (std::map<QDate, qint64>{}));
        QVERIFY(s->dayCounts().empty());
        QCOMPARE(s->stats().streaks, VelorInsights::Streaks{});
    }
};

VELOR_TEST(InsightsShareSheetTest)
#include "InsightsShareSheetTest.moc"
