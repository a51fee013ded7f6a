// Day sections of the history list, the text export and its file name, in the interface
// language; the app's ICU date function; the word count of the statistics.

#include "app/DateText.h"
#include "context/WordCount.h"
#include "history/HistoryStore.h"
#include "history/LocalHistoryStore.h"

#include "fakes/FakeTime.h"
#include "support/HistoryReading.h"
#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

namespace {

// The defaults give a plain dictation with the text "text". Only these four fields are set here; a
// test that needs a verb, label, status or input text sets it on the returned log.
InteractionLog entry(qint64 id, double createdAt, const QString &output = QStringLiteral("text"),
                        InteractionKind kind = InteractionKind::dictate)
{
    InteractionLog log;
    log.id = id;
    log.kind = kind;
    log.createdAt = createdAt;
    log.outputText = output;
    return log;
}

// QDateTime without a zone means local time, so a date given here stays the same calendar day in
// whatever time zone the tests run. The default hour is noon, well away from the edges of the day.
// Milliseconds of this size fit a double exactly.
double localMs(int year, int month, int day, int hour = 12, int minute = 0)
{
    return double(QDateTime(QDate(year, month, day), QTime(hour, minute)).toMSecsSinceEpoch());
}

// Flattens each section to "title:id,id", so that a single list comparison checks the titles, the
// order of the sections and the order of the entries in them. A section Today holding entry 1
// becomes "Today:1".
QStringList titles(const QList<HistoryStore::DaySection> &sections)
{
    QStringList list;
    for (const auto &section : sections) {
        QStringList ids;
        for (const InteractionLog &log : section.logs)
            ids.append(QString::number(log.id));
        list.append(section.title + QLatin1Char(':') + ids.join(QLatin1Char(',')));
    }
    return list;
}

// The history page's store over a local history in a home of its own.
struct StoreOverLocal {
    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The local store's path comes from home, and the history store is handed the address
    // of local, so each must exist before the next and outlive it. For the same reason a copy of
    // this struct would have a store pointing at the local history of the original.
    TestHelpers::TemporaryHome home;
    LocalHistoryStore local;
    HistoryStore store;
    StoreOverLocal()
        : local([container = home.filePath(QStringLiteral("container"))] { return std::optional(container); })
        , store(HistoryStoreServices{&local})
    {
    }
};

} // namespace

// Each test function, and each data row of one, runs under a fake clock of its own, made in init
// and dropped in cleanup. The expected titles and texts are literal, so tests that depend on the
// interface language set it with a scope before they call the store.
class HistoryDayGroupsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeTimeScope> m_time;

    // Valid only between init and cleanup, as m_time is null outside them. Qt Test runs a _data
    // function before init, so entries dated relative to now() have to be built in the test body,
    // as sections does.
    [[nodiscard]] double now() const { return double(m_time->clock.nowMs()); }

private Q_SLOTS:
    void init() { m_time = std::make_unique<FakeTimeScope>(); }
    void cleanup() { m_time.reset(); }

    void sections_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QStringList>("expected");
        // Entries 3, 5 and 4 share a section because the title carries no year: 4 is from 2024,
        // and it comes last as the oldest.
        QTest::newRow("simplified Chinese") << AppLanguage::simplifiedChinese << QStringList{"今天:1", "昨天:2", "3月5日:3,5,4"};
        QTest::newRow("English") << AppLanguage::english << QStringList{"Today:1", "Yesterday:2", "Mar 5:3,5,4"};
    }
    // Newest first, stable; one section for 5 March of two years.
    void sections()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QStringList, expected);
        TestHelpers::L10nScope scope(language);
        // The input is deliberately out of order. Entries 3 and 5 have the same time, so only a
        // stable sort keeps 3 before 5. Entry 2 is 24 hours old (86,400,000 ms), which makes it
        // yesterday's. The expected order needs a fake clock that stands more than a day after 5
        // March 2025.
        const QList<InteractionLog> logs = {entry(4, localMs(2024, 3, 5)), entry(3, localMs(2025, 3, 5, 9)),
                                               entry(1, now()), entry(5, localMs(2025, 3, 5, 9)), entry(2, now() - 86'400'000.0)};
        QCOMPARE(titles(HistoryStore::groupedByDay(logs)), expected);
    }

    void exportDocument()
    {
        TestHelpers::L10nScope scope(AppLanguage::simplifiedChinese);
        StoreOverLocal history;
        LocalHistoryStore &local = history.local;
        HistoryStore &store = history.store;
        const QDateTime at = QDateTime(QDate(2025, 3, 6), QTime(8, 30));
        const QString header = QStringLiteral("Velor 历史记录 — 导出于 2025-03-06 08:30");
        // With no entries the document is still the header, followed by a line saying that there
        // are no records.
        QCOMPARE(store.exportText(at), header + QStringLiteral("\n\n（无记录）"));

        // The export keeps the Markdown stars of an answer, unlike the flattened text of a history
        // row. The source verb set below takes the place in brackets where the dictations have
        // their own word.
        InteractionLog answer = entry(2, localMs(2025, 3, 5, 10, 1), QStringLiteral("**答**"), InteractionKind::ask);
        answer.sourceVerb = QStringLiteral("翻译");
        local.persist({entry(1, localMs(2025, 3, 5, 9, 5), QStringLiteral("第一行\n第二行\r\n第三行")), answer,
                       entry(3, localMs(2025, 3, 4, 23, 59), QStringLiteral("  前一天 "))});
        (void)HistoryReading::read(local);
        // Entry 1 was persisted first but comes after the later entry 2. Its "\n" and its "\r\n"
        // each become one space, so an entry takes a single line, and the spaces around entry 3
        // are trimmed. One minute before midnight still belongs to 4 March, hence a second
        // section. No line break follows the last entry.
        QCOMPARE(store.exportText(at), header + QStringLiteral("\n\n## 3月5日\n2025-03-05 10:01 [翻译] **答**\n2025-03-05 09:05 [听写] 第一行 第二行 第三行"
                                                               "\n\n## 3月4日\n2025-03-04 23:59 [听写] 前一天"));
    }

    // A tab's export holds what the tab shows: a translation, whatever kind it was stored as, is
    // on the dictation tab and in its export, and neither on the ask tab nor in that one's.
    void exportIsWhatTheTabShows_data()
    {
        QTest::addColumn<std::optional<QList<InteractionKind>>>("kinds");
        QTest::addColumn<QStringList>("shown");
        // An empty optional means no filter, so all six entries are shown.
        QTest::newRow("all") << std::optional<QList<InteractionKind>>() << QStringList{"e1", "e2", "e3", "e4", "e5", "e6"};
        // Three of the four are translations, stored under three kinds: e2 as an ask, e3 as
        // variants and e6 as a dictation.
        QTest::newRow("dictations") << std::optional(QList<InteractionKind>{InteractionKind::dictate})
                                    << QStringList{"e1", "e2", "e3", "e6"};
        QTest::newRow("asks") << std::optional(QList<InteractionKind>{InteractionKind::ask, InteractionKind::variants})
                              << QStringList{"e4", "e5"};
    }
    void exportIsWhatTheTabShows()
    {
        QFETCH(std::optional<QList<InteractionKind>>, kinds);
        QFETCH(QStringList, shown);
        StoreOverLocal history;
        LocalHistoryStore &local = history.local;
        HistoryStore &store = history.store;
        // More minutes means older, so e1 to e6 are already in the newest-first order that both
        // lists are compared in.
        const auto at = [&](int minutes) { return now() - minutes * 60'000.0; };
        InteractionLog askedTranslation = entry(2, at(2), QStringLiteral("e2"), InteractionKind::ask);
        // The spaces around the verb must not keep the entry from counting as a translation. Entry
        // 3 below reaches the same result through its task label, without a verb.
        askedTranslation.sourceVerb = QStringLiteral(" 翻译 ");
        InteractionLog labelledTranslation = entry(3, at(3), QStringLiteral("e3"), InteractionKind::variants);
        labelledTranslation.taskLabel = QStringLiteral("翻译");
        InteractionLog ask = entry(4, at(4), QStringLiteral("e4"), InteractionKind::ask);
        // The question differs from the answer, so an export line that ended in the question would
        // leave e4 out of the exported list.
        ask.inputText = QStringLiteral("q4");
        InteractionLog dictatedTranslation = entry(6, at(6), QStringLiteral("e6"));
        dictatedTranslation.sourceVerb = QStringLiteral("翻译");
        local.persist({entry(1, at(1), QStringLiteral("e1")), askedTranslation, labelledTranslation, ask,
                       entry(5, at(5), QStringLiteral("e5"), InteractionKind::variants), dictatedTranslation});
        (void)HistoryReading::read(local);

        // The refresh is what carries the kinds: exportText is given only a time, so its filter
        // has to come from here. Without a refresh it exports everything, as exportDocument shows.
        TestHelpers::runTask(store.refresh(kinds));
        QStringList page;
        for (const InteractionLog &log : store.logs())
            page.append(log.outputText.value_or(QString()));
        QCOMPARE(page, shown);
        QStringList exported;
        // Matches the closing bracket of the verb and a text of "e" and one digit at the end of a
        // line, which passes over the header, day headings and blank lines. An entry named e10
        // would not match.
        static const QRegularExpression text(QStringLiteral("\\] (e\\d)$"));
        // Splitting at line breaks gives one entry per line, since the export turns breaks inside
        // a text into spaces.
        for (const QString &line : store.exportText(QDateTime::fromMSecsSinceEpoch(qint64(now()))).split(QLatin1Char('\n'))) {
            if (const QRegularExpressionMatch match = text.match(line); match.hasMatch())
                exported.append(match.captured(1));
        }
        QCOMPARE(exported, shown);
    }

    // In another interface language the titles, verbs and a failed entry's message are its texts.
    void exportInEnglish()
    {
        TestHelpers::L10nScope scope(AppLanguage::english);
        StoreOverLocal history;
        LocalHistoryStore &local = history.local;
        HistoryStore &store = history.store;
        // The stored text is the Chinese message of a failure. With the failed status set below,
        // the export looks up its English wording instead of printing it as dictated text.
        InteractionLog failed = entry(1, now(), QStringLiteral("停止录音失败"));
        failed.status = QStringLiteral("failed");
        local.persist({failed});
        (void)HistoryReading::read(local);
        const QString text = store.exportText(QDateTime::fromMSecsSinceEpoch(qint64(now())));
        // Only the start is compared, because the rest of this line is the time of the fake clock.
        QVERIFY2(text.startsWith(QStringLiteral("Velor history — exported ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\n\n## Today\n")), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral(" [Dictate] The recording could not be stopped")), qPrintable(text));
    }

    void fileName()
    {
        // Month, day, hour, minute and second are padded to two digits: 9:08:07 becomes 090807.
        QCOMPARE(HistoryStore::exportFileName(QDateTime(QDate(2025, 3, 5), QTime(9, 8, 7))),
                 QStringLiteral("velor-history-20250305-090807.txt"));
    }

    // The app's date function: a pattern or a skeleton, in the interface language or a given locale.
    void dateText()
    {
        const QDateTime when(QDate(2025, 3, 5), QTime(14, 7));
        TestHelpers::L10nScope english(AppLanguage::english);
        QCOMPARE(DateText::format(when, QStringLiteral("MMM d")), QStringLiteral("Mar 5"));
        // A skeleton only names the fields wanted, and the locale supplies their order and
        // spacing: "MMMd" has no space, yet the result is "Mar 5". The pattern in the line before
        // is followed literally.
        QCOMPARE(DateText::formatSkeleton(when, QStringLiteral("MMMd")), QStringLiteral("Mar 5"));
        // The locale argument wins over the English scope. 月 and 日 are copied as they stand, since
        // only ASCII letters are pattern fields.
        QCOMPARE(DateText::format(when, QStringLiteral("M月d日"), QStringLiteral("ja")), QStringLiteral("3月5日"));
        QCOMPARE(DateText::format(when, QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("zh_CN")), QStringLiteral("2025-03-05 14:07"));
        // Locale names work with a hyphen as well as with the underscore of the line before. 5
        // March 2025 is a Wednesday.
        QCOMPARE(DateText::format(when, QStringLiteral("EEEE"), QStringLiteral("zh-Hant")), QStringLiteral("星期三"));
    }

    // Unicode scalars in form C: CJK one each, letter runs, ASCII digit runs; marks change nothing.
    void wordCounts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("count");
        QTest::newRow("two words") << QStringLiteral("hello world") << qsizetype(2);
        QTest::newRow("letters then digits") << QStringLiteral("abc123") << qsizetype(2);
        // Two ideographs count one each and "world" is one run: 3.
        QTest::newRow("ideographs then a word") << QStringLiteral("你好world") << qsizetype(3);
        QTest::newRow("combining accent") << QStringLiteral("cafe\u0301") << qsizetype(1);
        // The mark follows a space, so form C cannot join it to a letter. It is passed over,
        // leaving the runs "a" and "b".
        QTest::newRow("mark after a space") << QStringLiteral("a \u0301b") << qsizetype(2);
        // The point ends a digit run, so "3" and "14" count separately.
        QTest::newRow("decimal number") << QStringLiteral("3.14") << qsizetype(2);
        QTest::newRow("katakana") << QStringLiteral("カタカナ") << qsizetype(4);
        QTest::newRow("prolonged sound mark counts as kana") << QStringLiteral("ー") << qsizetype(1);
        QTest::newRow("empty") << QString() << qsizetype(0);
        QTest::newRow("fullwidth digits") << QStringLiteral("１２３") << qsizetype(0);
        QTest::newRow("Greek and Cyrillic") << QStringLiteral("λόγος слово") << qsizetype(2);
        // Each of these characters takes two UTF-16 units in a QString, so counting units rather
        // than scalars would give 4.
        QTest::newRow("extension B ideograph") << QStringLiteral("\U00020000\U00020001") << qsizetype(2);
        QTest::newRow("hangul syllables are one run") << QStringLiteral("한국어 단어") << qsizetype(2);
    }
    void wordCounts()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, count);
        QCOMPARE(wordCount(text), count);
    }
};

// Q_OBJECT is used in a .cpp file here, so the moc output is included below, after the complete
// class.
VELOR_TEST(HistoryDayGroupsTest)
#include "HistoryDayGroupsTest.moc"
