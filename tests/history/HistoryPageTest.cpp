// The history page's model over the real page model of the history and a local history on a
// database file: what the content area shows, the header's switches, copy, notices, retry,
// delete and clear-all, the detail and feedback hand-off, sync and retention, and the text export.

#include "HistoryPageDoubles.h"

#include "app/L10n.h"
#include "feedback/FeedbackSheetPresenting.h"
#include "history/HistoryPageModel.h"

#include "fakes/ScriptedSaveFileChooser.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>

#include <tuple>

namespace {

// A double, as the ages passed to add() are: forty days are 3,456,000,000 ms, more than a 32-bit
// int can hold.
constexpr double kDay = 86'400'000;

// Stands in for the feedback form. It notes which entry the form was opened for and keeps the
// callback, so a test can play the moment of sending by calling `sent`.
class Feedback final : public FeedbackSheetPresenting {
public:
    void presentFeedback(const InteractionLog &log, const std::optional<QString> &, std::function<void()> onSent) override
    {
        opened.append(log.id);
        sent = std::move(onSent);
    }
    QList<qint64> opened;
    std::function<void()> sent;
};

// Builds an account record that carries these feature values and is otherwise at its defaults.
Entitlements features(std::map<QString, QString> map)
{
    Entitlements entitlements;
    entitlements.features = std::move(map);
    return entitlements;
}

} // namespace

// The fixture is started once and shared by all tests; everything else is made anew for each test
// by init() and cleanup(). The page holds plain pointers to the doubles and to the fixture's
// stores, so all of them have to outlive it.
class HistoryPageTest : public QObject {
    Q_OBJECT

    HistorySyncFixture f;
    std::unique_ptr<PageAuth> m_auth;
    std::unique_ptr<PageStats> m_stats;
    std::unique_ptr<Feedback> m_feedback;
    // Empty until page() is first called in a test.
    std::unique_ptr<HistoryPageModel> m_page;
    QStringList m_copies;

    // Builds the page on first use, so a test can set the account, the sync switch or the stored
    // entries before the page sees them. rowId() and role() read m_page directly and need a page
    // that already exists.
    HistoryPageModel &page()
    {
        if (!m_page) {
            HistoryPageServices services;
            services.auth = m_auth.get();
            services.store = &f.store();
            services.local = &f.local();
            services.stats = m_stats.get();
            // Copied text lands in a list, so the tests can check what was copied and in what
            // order without touching a real clipboard.
            services.copyText = [this](const QString &text) { m_copies.append(text); };
            services.feedback = m_feedback.get();
            m_page = std::make_unique<HistoryPageModel>(std::move(services));
        }
        return *m_page;
    }

    InteractionLog add(InteractionKind kind, const QString &output, double ageMs = 60'000,
                          const std::function<void(LocalHistoryStore::Round &)> &tweak = {})
    {
        return addRound(f, kind, output, ageMs, tweak);
    }
    // Loads the page and waits for the first page of entries.
    bool loadAndWait()
    {
        // The spy is in place before load() is called, so a signal sent during the call itself is
        // counted too.
        QSignalSpy logs(&f.store(), &HistoryStore::logsChanged);
        page().load();
        return logs.count() > 0 || QTest::qWaitFor([&] { return logs.count() > 0; }, 10000);
    }
    [[nodiscard]] qint64 rowId(int row) const
    {
        return m_page->rows()->data(m_page->rows()->index(row), HistoryRowsModel::LogIdRole).toLongLong();
    }
    QVariant role(int row, int role) const { return m_page->rows()->data(m_page->rows()->index(row), role); }
    // Moves the fixture's clock and not real time. Delays such as the 1.8 seconds of a mark can
    // then be checked to the millisecond without waiting.
    void advance(int ms) { f.time().advance(std::chrono::milliseconds(ms)); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void cleanupTestCase() { f.stop(); }
    void init()
    {
        f.begin();
        f.setSwitch(false); // no pass unless a test turns it on
        m_auth = std::make_unique<PageAuth>();
        m_stats = std::make_unique<PageStats>();
        // An account record that names no features, which is not the same as having no record;
        // featureSwitches() covers the latter.
        m_stats->current = features({});
        m_feedback = std::make_unique<Feedback>();
        m_copies.clear();
    }
    void cleanup()
    {
        // The loads and passes the page started end before the store goes.
        if (m_page)
            QVERIFY(QTest::qWaitFor([&] { return m_page->runningTasks() == 0; }, 20000));
        // The page goes first because it points into everything released after it: the fixture's
        // stores, the feedback form, the statistics and the account.
        m_page.reset();
        f.end();
        m_feedback.reset();
        m_stats.reset();
        m_auth.reset();
    }

    void contentPrecedence_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("entries");
        QTest::addColumn<bool>("serverDays");
        QTest::addColumn<bool>("error");
        QTest::addColumn<int>("content");
        using C = HistoryPageModel::Content;
        // Being signed out is decided before anything else: entries, server days and an error are
        // all present, and the prompt still wins.
        QTest::newRow("signed out whatever is stored") << false << false << true << true << true << int(C::signedOut);
        QTest::newRow("loading, nothing yet") << true << true << false << false << false << int(C::loading);
        // Server days alone are enough to leave the loading view, since the statistics card has
        // something to show before the first entry arrives.
        QTest::newRow("loading with server days shows the card") << true << true << false << true << false << int(C::list);
        // The failure takes the whole content area just when there is nothing to lose by it; with
        // entries, as in the next row, the list stays.
        QTest::newRow("failed without entries") << true << false << false << false << true << int(C::failed);
        QTest::newRow("failed with entries keeps the list") << true << false << true << false << true << int(C::list);
        QTest::newRow("loading wins over failed") << true << true << false << false << true << int(C::loading);
    }

    void contentPrecedence()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, loading);
        QFETCH(bool, entries);
        QFETCH(bool, serverDays);
        QFETCH(bool, error);
        QFETCH(int, content);
        // The decision is a static function of five flags, so the table needs neither a page nor a
        // store.
        QCOMPARE(int(HistoryPageModel::contentFor(signedIn, loading, entries, serverDays, error)), content);
    }

    // The next page adds its rows after those shown, which stay (a list keeps its place and its
    // rows' state): the last shown row no longer ends its day. A change at the top builds anew.
    void readingOnAddsRows()
    {
        // Five more than one page, so the first load leaves a short second page to read.
        constexpr int kEntries = HistoryStore::kPageSize + 5;
        // Each entry is one second newer than the one before, the last of them one second old. All
        // have to fall on the same day, because the test expects a single section to run on across
        // the page border.
        for (int i = 0; i < kEntries; ++i)
            add(InteractionKind::dictate, QStringLiteral("entry %1").arg(i), 1000.0 * (kEntries - i));
        QVERIFY(loadAndWait());
        QCOMPARE(page().rows()->rowCount(), HistoryStore::kPageSize);
        const int last = HistoryStore::kPageSize - 1;
        QVERIFY(role(last, HistoryRowsModel::LastInSectionRole).toBool());
        // The spies are made after the first load, so its own reset is not counted.
        QSignalSpy reset(page().rows(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(page().rows(), &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(page().rows(), &QAbstractItemModel::dataChanged);
        page().loadMore();
        // Checked without waiting: loadMore() has to have added the rows by the time it returns.
        QCOMPARE(page().rows()->rowCount(), kEntries);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(inserted.count(), 1);
        // The arguments of rowsInserted are the parent, the first and the last row. The five new
        // rows run from kPageSize to kEntries - 1 in a single insertion.
        QCOMPARE(inserted.at(0).at(1).toInt(), HistoryStore::kPageSize);
        QCOMPARE(inserted.at(0).at(2).toInt(), kEntries - 1);
        // Exactly one shown row changes, the former last one, as it no longer closes its section.
        // More changes here would mean that rows are redrawn without need.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), last);
        QVERIFY(!role(last, HistoryRowsModel::LastInSectionRole).toBool());
        QVERIFY(role(kEntries - 1, HistoryRowsModel::LastInSectionRole).toBool());

        // An entry of age 0 belongs above all the others, so it cannot be appended, and the model
        // is reset instead.
        add(InteractionKind::dictate, QStringLiteral("newest"), 0);
        QVERIFY(QTest::qWaitFor([&] { return reset.count() == 1; }, 10000));
        QCOMPARE(role(0, HistoryRowsModel::TextRole).toString(), QStringLiteral("newest"));
    }

    void signedOutShowsThePromptAndResetsTheStore()
    {
        add(InteractionKind::dictate, QStringLiteral("kept"));
        QVERIFY(loadAndWait());
        QCOMPARE(page().rows()->rowCount(), 1);
        // The page has been built by loadAndWait(), so it hears of this change while its list is
        // filled.
        m_auth->set(AuthState::loggedOut());
        QCOMPARE(page().content(), HistoryPageModel::Content::signedOut);
        QCOMPARE(page().rows()->rowCount(), 0); // the load after the change reset the store
        // Signing out empties what the page shows but not the local history, which still has its
        // entry.
        QCOMPARE(f.local().allLogs().size(), 1);
    }

    void featureSwitches()
    {
        // Has to come before the first call of page(), so that the page starts without an account
        // record.
        m_stats->current.reset();
        QVERIFY(!page().showsSyncSwitch()); // no account record yet
        QSignalSpy changed(&page(), &HistoryPageModel::featuresChanged);
        m_stats->publish(features({{QStringLiteral("historySync"), QStringLiteral("on")}}));
        QCOMPARE(changed.count(), 1);
        QVERIFY(page().showsSyncSwitch());
        // The record says nothing about export or feedback, and both are on: a feature missing
        // from it counts as enabled, and the value "off" is what hides it.
        QVERIFY(page().showsExport());
        QVERIFY(page().feedbackEnabled());
        m_stats->publish(features({{QStringLiteral("historySync"), QStringLiteral("off")},
                                   {QStringLiteral("historyExport"), QStringLiteral("off")},
                                   {QStringLiteral("feedbackForm"), QStringLiteral("off")}}));
        QVERIFY(!page().showsSyncSwitch());
        QVERIFY(!page().showsExport());
        QVERIFY(!page().feedbackEnabled());

        // Without the feedback form rows and the detail offer no report, and asking opens nothing.
        const InteractionLog log = add(InteractionKind::dictate, QStringLiteral("text"));
        QVERIFY(loadAndWait());
        const QVariantList menu = role(0, HistoryRowsModel::MenuEntriesRole).toList();
        // With reporting off, delete is the one entry left. It then stands first in the menu and
        // must not have a divider above it.
        QCOMPARE(menu.size(), 1);
        QCOMPARE(menu.first().toMap().value(QStringLiteral("action")).toString(), QStringLiteral("delete"));
        QCOMPARE(menu.first().toMap().value(QStringLiteral("dividerBefore")).toBool(), false);
        // Asking for a report directly has to be refused too, not just left out of the menu.
        page().reportFromRow(log.id);
        QVERIFY(m_feedback->opened.isEmpty());
    }

    void filterAndClearAll()
    {
        add(InteractionKind::ask, QStringLiteral("answer one"), 120'000);
        add(InteractionKind::variants, QStringLiteral("answer two"), 60'000);
        QVERIFY(loadAndWait());
        QCOMPARE(page().rows()->rowCount(), 2);
        QVERIFY(page().hasEntries());

        // A fresh spy, again made before the call, because the one in loadAndWait() ended with
        // that function.
        QSignalSpy logs(&f.store(), &HistoryStore::logsChanged);
        page().setFilterName(QStringLiteral("dictate"));
        QVERIFY(logs.count() > 0 || QTest::qWaitFor([&] { return logs.count() > 0; }, 10000));
        QCOMPARE(page().filter(), HistoryFilter::dictate);
        QCOMPARE(page().rows()->rowCount(), 0);
        // Both stored entries are answers, so the dictation filter leaves none. hasEntries()
        // follows the filtered list and not the whole history.
        QVERIFY(!page().hasEntries()); // export and clear-all are disabled
        // An empty filter result keeps the list view, so the user can still reach the header and
        // choose another filter.
        QCOMPARE(page().content(), HistoryPageModel::Content::list);

        // A translation stored as an ask counts as a dictation.
        add(InteractionKind::ask, QStringLiteral("Hello"), 30'000, [](auto &round) { round.sourceVerb = QStringLiteral("翻译"); });
        // No load is asked for: adding the round is enough for the page to update its filtered
        // list.
        QVERIFY(QTest::qWaitFor([&] { return page().rows()->rowCount() == 1; }, 10000));
        QVERIFY(page().hasEntries());

        page().clearAll();
        // Three entries are stored but the filter shows one. The local history is empty as soon as
        // the call returns, while the rows follow later and are waited for.
        QVERIFY(f.local().allLogs().isEmpty()); // every kind, not only the listed one
        QVERIFY(QTest::qWaitFor([&] { return page().rows()->rowCount() == 0; }, 10000));
    }

    void copyRules_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("copied");
        QTest::newRow("dictation trimmed") << int(InteractionKind::dictate) << "ok" << "  hello \n" << "hello";
        QTest::newRow("answer as plain text") << int(InteractionKind::ask) << "ok" << "**bold** and `code`" << "bold and code";
        // The expected text of this row is left empty because copyRules() works it out: a failed
        // entry copies its message in the language of the interface.
        QTest::newRow("failed looked up") << int(InteractionKind::dictate) << "failed" << "网络异常" << "";
        QTest::newRow("empty copies nothing") << int(InteractionKind::dictate) << "ok" << "" << "";
    }

    void copyRules()
    {
        QFETCH(int, kind);
        QFETCH(QString, status);
        QFETCH(QString, output);
        QFETCH(QString, copied);
        InteractionLog log;
        log.id = 7;
        log.kind = InteractionKind(kind);
        log.outputText = output;
        log.status = status;
        // L10n::format() is asked here as well, so the test holds whatever language is in use.
        const QString expected = status == QLatin1String("failed") ? L10n::format(output) : copied;
        QCOMPARE(HistoryPageModel::copyTextOf(log), expected);
    }

    void copyMarksTheRowFor1_8Seconds()
    {
        // A blank entry cannot be recorded through the store's append: written as stored entries.
        QList<InteractionLog> stored;
        // The ages give a fixed order from oldest to newest: "first" two minutes ago, "second" one
        // minute, and the blank entry 30 seconds.
        for (const auto &[id, text, age] : {std::tuple{1, "first", 120'000}, std::tuple{2, "second", 60'000}, std::tuple{3, " ", 30'000}}) {
            InteractionLog log;
            log.id = id;
            log.outputText = QString::fromUtf8(text);
            log.createdAt = f.nowMs() - age;
            stored.append(log);
        }
        f.local().persist(stored);
        const InteractionLog first = stored[0], second = stored[1], empty = stored[2];
        QVERIFY(loadAndWait());

        // An entry with nothing but white space is neither copied nor marked, so the page does not
        // claim a copy that did not happen.
        page().copy(empty.id);
        QVERIFY(m_copies.isEmpty());
        QVERIFY(!page().copiedLogId());

        // The mark of the first copy would end at 1800 ms. The second copy comes at 1000 ms and
        // moves the end to 2800 ms, so the mark must still be there at 2000 ms and gone at 2800
        // ms.
        page().copy(first.id);
        advance(1000);
        page().copy(second.id);
        QCOMPARE(m_copies, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QCOMPARE(page().copiedLogId(), std::optional(second.id));
        // Newest entries come first, so "second" is row 1 when the blank entry has a row and row 0
        // when it has none. In both cases the other of the two rows must carry no mark.
        const int secondRow = rowId(0) == second.id ? 0 : 1;
        QVERIFY(role(secondRow, HistoryRowsModel::CopiedRole).toBool());
        QVERIFY(!role(1 - secondRow, HistoryRowsModel::CopiedRole).toBool());
        advance(1000); // 1.8 s after the first copy: the second mark stays
        QCOMPARE(page().copiedLogId(), std::optional(second.id));
        advance(800);
        QVERIFY(!page().copiedLogId());
    }

    void newerNoticeReplacesTheOlder()
    {
        // Times on the fixture's clock: "one" at 0 would end at 1800 ms, "two" at 1000 ms would
        // end at 2800 ms, and showing "two" again at 2000 ms moves that to 3800 ms. The checks at
        // 2000 and 3000 ms fail if an older timer still clears the notice, and the last one finds
        // it gone at 3800 ms.
        page().showNotice(QStringLiteral("one"));
        advance(1000);
        page().showNotice(QStringLiteral("two"));
        QCOMPARE(page().noticeMessage(), std::optional(QStringLiteral("two")));
        advance(1000);
        QCOMPARE(page().noticeMessage(), std::optional(QStringLiteral("two")));
        page().showNotice(QStringLiteral("two")); // the same text again restarts its time
        advance(1000);
        QCOMPARE(page().noticeMessage(), std::optional(QStringLiteral("two")));
        advance(800);
        QVERIFY(!page().noticeMessage());
    }

    void retryRules()
    {
        // Makes a failed entry that varies in just the recording and the kind, the two other
        // things canRetry() looks at.
        const auto failed = [](std::optional<QString> audio, InteractionKind kind = InteractionKind::dictate) {
            InteractionLog log;
            log.kind = kind;
            log.status = QStringLiteral("failed");
            log.audioFilename = std::move(audio);
            return log;
        };
        // Three conditions have to hold together: the entry failed, it names a recording, and it
        // is a dictation. Each check below breaks one of them. canRetry() goes by the record
        // alone; whether the file exists is decided for the row.
        QVERIFY(HistoryPageModel::canRetry(failed(QStringLiteral("rec.opus"))));
        QVERIFY(!HistoryPageModel::canRetry(failed(std::nullopt)));
        QVERIFY(!HistoryPageModel::canRetry(failed(QStringLiteral("rec.opus"), InteractionKind::ask)));
        InteractionLog ok = failed(QStringLiteral("rec.opus"));
        ok.status = QStringLiteral("ok");
        QVERIFY(!HistoryPageModel::canRetry(ok));

        // The recording file is gone: the row offers no retry, and one asked for all the same
        // (the file went after the row showed) is refused at once by the store, as the page says.
        const InteractionLog log = add(InteractionKind::dictate, QStringLiteral("网络异常"), 60'000, [](auto &round) {
            round.status = QStringLiteral("failed");
            round.audioFilename = QStringLiteral("rec-gone.opus");
        });
        QVERIFY(loadAndWait());
        // The record names a recording, so canRetry() would accept it, but the file was never
        // created and the row therefore offers no retry.
        QVERIFY(!role(0, HistoryRowsModel::CanRetryRole).toBool());
        const QVariantList menu = role(0, HistoryRowsModel::MenuEntriesRole).toList();
        QVERIFY(std::none_of(menu.begin(), menu.end(), [](const QVariant &entry) {
            return entry.toMap().value(QStringLiteral("action")) == QStringLiteral("retry");
        }));
        QVERIFY(!role(0, HistoryRowsModel::HasRecordingRole).toBool());
        page().retry(log.id);
        QVERIFY(QTest::qWaitFor([&] { return page().noticeMessage().has_value(); }, 10000));
        QCOMPARE(*page().noticeMessage(), L10n::format(QStringLiteral("重试失败，请稍后再试")));

        // With its recording kept the server recognises it again: the row spins meanwhile, then
        // the page says so.
        QDir().mkpath(f.container() + QStringLiteral("/retry-audio"));
        QFile recording(f.container() + QStringLiteral("/retry-audio/rec-kept.wav"));
        QVERIFY(recording.open(QIODevice::WriteOnly));
        // The write is checked and the file closed before the entry is added, so the retry finds
        // all 64000 bytes on disk.
        QVERIFY(recording.write(QByteArray(64000, 'x')) == 64000);
        recording.close();
        const InteractionLog kept = add(InteractionKind::dictate, QStringLiteral("网络异常"), 30'000, [](auto &round) {
            round.status = QStringLiteral("failed");
            round.audioFilename = QStringLiteral("rec-kept.wav");
        });
        QVERIFY(QTest::qWaitFor([&] { return page().rows()->rowCount() == 2; }, 10000));
        // The answer is held back until release() is called. Without that the retry could finish
        // before the test has seen the row in its retrying state.
        f.backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                            {{"hold", "dictate"}, {"json", {{"text", "重新识别的文字"}, {"requestId", "R-NEW"}}}});
        page().retry(kept.id);
        QVERIFY(page().isRetrying(kept.id));
        // The kept entry is 30 seconds old and the other one 60, so it is row 0.
        QVERIFY(role(0, HistoryRowsModel::RetryingRole).toBool());
        // The request has to have reached the backend before the held answer is released.
        QVERIFY(f.waitForRequest(QStringLiteral("POST /dictate")));
        f.backend().release(QStringLiteral("dictate"));
        // The notice of the refused retry can still be showing, as the fixture's clock has not
        // moved. The wait is therefore for the success text and not just for any notice.
        QVERIFY(QTest::qWaitFor([&] { return page().noticeMessage() == L10n::format(QStringLiteral("重试成功，文本已存入历史")); }, 30000));
        QVERIFY(!page().isRetrying(kept.id));
    }

    // A delete needs no confirmation; with sync on the deletion goes to the server at once.
    void deleteSendsTheDeletion()
    {
        // Set before the page is built, since init() turns the switch off for each test.
        f.setSwitch(true);
        // The server knows the entry by its request id, and that id ends the path of the DELETE
        // request expected below.
        const InteractionLog log = add(InteractionKind::dictate, QStringLiteral("gone"), 60'000,
                                          [](auto &round) { round.requestId = QStringLiteral("R-GONE"); });
        QVERIFY(loadAndWait());
        page().deleteEntry(log.id);
        // The entry leaves the local history before deleteEntry() returns, without waiting for the
        // server's answer.
        QVERIFY(f.local().allLogs().isEmpty());
        QVERIFY(f.waitForRequest(QStringLiteral("DELETE /me/interaction-logs/R-GONE")));
        QVERIFY(QTest::qWaitFor([&] { return page().rows()->rowCount() == 0; }, 10000));
    }

    void entryOfAnotherDeviceHasNoRecording()
    {
        QDir().mkpath(f.container() + QStringLiteral("/retry-audio"));
        QFile file(f.container() + QStringLiteral("/retry-audio/rec-1.wav"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The bytes are no real recording; the test is about whether a path is offered for an
        // existing file.
        file.write("RIFF....WAVE");
        file.close();
        InteractionLog log;
        log.audioFilename = QStringLiteral("rec-1.wav");
        QVERIFY(page().recordingPath(log).has_value());
        // The file is still there, but a source label marks the entry as coming from another
        // device. Its file name belongs to that device, and a local file of the same name would be
        // someone else's recording.
        log.sourceLabel = QStringLiteral("iPhone");
        QVERIFY(!page().recordingPath(log));
    }

    void detailHandsOverToFeedbackAfter350ms()
    {
        const InteractionLog log = add(InteractionKind::ask, QStringLiteral("answer"), 60'000,
                                          [](auto &round) { round.inputText = QStringLiteral("question"); });
        QVERIFY(loadAndWait());
        page().openDetail(log.id);
        QVERIFY(page().detailOpen());
        QCOMPARE(page().detailForView().value(QStringLiteral("inputText")).toString(), QStringLiteral("question"));
        // The detail closes at once and the feedback form follows 350 ms later, so the two are not
        // open together. The check at 349 ms and the last millisecond after it pin the delay
        // exactly.
        page().reportFromDetail();
        QVERIFY(!page().detailOpen());
        advance(349);
        QVERIFY(m_feedback->opened.isEmpty());
        advance(1);
        QCOMPARE(m_feedback->opened, QList<qint64>{log.id});
        // Plays the moment the user has sent the report; the page answers it with its thank-you
        // notice.
        m_feedback->sent();
        QCOMPARE(page().noticeMessage(), std::optional(L10n::format(QStringLiteral("已收到，谢谢你的反馈"))));

        // The detail's copy copies and closes.
        page().openDetail(log.id);
        page().copyFromDetail();
        QVERIFY(!page().detailOpen());
        QCOMPARE(m_copies, QStringList{QStringLiteral("answer")});
    }

    void syncSwitch()
    {
        f.setSwitch(false);
        QVERIFY(!page().syncOn());
        // One call does two things: it stores the switch in the preferences and starts a sync pass
        // without waiting for a later occasion.
        page().setSyncOn(true);
        QCOMPARE(f.preferences().boolValue(LocalHistoryStore::kSyncSwitchKey), std::optional(true));
        QVERIFY(f.waitForRequest(QStringLiteral("GET /me/interaction-logs")));
        const qsizetype seen = f.backend().requests().size();
        page().setSyncOn(false);
        QCOMPARE(f.preferences().boolValue(LocalHistoryStore::kSyncSwitchKey), std::optional(false));
        // Lets queued work run, so that a request started by turning the switch off would show up
        // in the count.
        QCoreApplication::processEvents();
        QCOMPARE(f.backend().requests().size(), seen);
    }

    void retentionShrinksTheList()
    {
        // Older than the 30 days chosen below, so shortening the retention has to remove it.
        add(InteractionKind::dictate, QStringLiteral("old"), 40 * kDay);
        add(InteractionKind::dictate, QStringLiteral("new"), 60'000);
        QVERIFY(loadAndWait());
        QCOMPARE(page().rows()->rowCount(), 2);
        page().setRetentionName(QStringLiteral("days30"));
        QCOMPARE(page().retention(), HistoryRetentionPeriod::days30);
        QVERIFY(QTest::qWaitFor([&] { return page().rows()->rowCount() == 1; }, 10000));
        QCOMPARE(role(0, HistoryRowsModel::TextRole).toString(), QStringLiteral("new"));
        page().setRetentionName(QStringLiteral("off")); // stops keeping new entries, removes nothing
        // One entry is left in the local history itself, so the 30-day limit removed the old one
        // from storage and not just from the list, and turning retention off took nothing more.
        QCOMPARE(f.local().allLogs().size(), 1);
    }

    // "保存音频" of a row: the page's notice follows the export's outcome; a cancel shows nothing.
    void saveRecordingNotices()
    {
        // As long as no answer is set, the chooser behaves as if the user had cancelled.
        ScriptedSaveFileChooser chooser;
        SaveFileChooserScope scope(&chooser);
        QDir().mkpath(f.container() + QStringLiteral("/retry-audio"));
        QFile recording(f.container() + QStringLiteral("/retry-audio/rec-save.wav"));
        QVERIFY(recording.open(QIODevice::WriteOnly));
        // The length is given because the header contains zero bytes, at which a plain C string
        // would end.
        QVERIFY(recording.write(QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16)) == 16);
        recording.close();
        const InteractionLog log = add(InteractionKind::dictate, QStringLiteral("网络异常"), 60'000, [](auto &round) {
            round.status = QStringLiteral("failed");
            round.audioFilename = QStringLiteral("rec-save.wav");
        });
        QVERIFY(loadAndWait());

        page().saveRecording(log.id); // cancelled
        QVERIFY(QTest::qWaitFor([&] { return chooser.requests.size() == 1; }, 10000));
        // The chooser has been asked by now; this gives a wrong notice the chance to appear before
        // the check that there is none.
        QCoreApplication::processEvents();
        QVERIFY(!page().noticeMessage());

        chooser.answer = f.container() + QStringLiteral("/saved.wav");
        page().saveRecording(log.id);
        QVERIFY(QTest::qWaitFor([&] { return page().noticeMessage().has_value(); }, 10000));
        QCOMPARE(*page().noticeMessage(), L10n::format(QStringLiteral("已存储")));
        QFile saved(*chooser.answer);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The saved file has the same 16 bytes in length as the recording.
        QCOMPARE(saved.readAll().size(), 16);

        // No folder can be created under /proc, so the write fails whatever rights the test runs
        // with.
        chooser.answer = QStringLiteral("/proc/velor-cannot-write/saved.wav");
        page().saveRecording(log.id);
        // The earlier notice is still showing because the clock stands still, so the test waits
        // for the text to change.
        QVERIFY(QTest::qWaitFor([&] { return page().noticeMessage() != L10n::format(QStringLiteral("已存储")); }, 10000));
        // Formatting with an empty reason leaves the fixed beginning of the message. The reason
        // itself comes from the system and is not compared.
        QVERIFY(page().noticeMessage()->startsWith(L10n::format(QStringLiteral("存储失败：{0}"), {QString()})));
    }

    void textExport()
    {
        ScriptedSaveFileChooser chooser;
        SaveFileChooserScope scope(&chooser);
        // The text has a line break on purpose: the export has to keep each entry on one line.
        add(InteractionKind::dictate, QStringLiteral("第一行\n第二行"));
        QVERIFY(loadAndWait());

        page().exportText(); // cancelled
        QVERIFY(QTest::qWaitFor([&] { return chooser.requests.size() == 1; }, 10000));
        QCoreApplication::processEvents();
        QVERIFY(!page().noticeMessage());
        // Just the beginning of the suggested name is fixed; the extension is handed over
        // separately.
        QVERIFY(chooser.requests.first().suggestedName.startsWith(QStringLiteral("velor-history-")));
        QCOMPARE(chooser.requests.first().extension, QStringLiteral("txt"));

        const QString target = f.container() + QStringLiteral("/export.txt");
        // From here on the chooser answers with a path, so the same call as before now writes a
        // file.
        chooser.answer = target;
        page().exportText();
        QVERIFY(QTest::qWaitFor([&] { return page().noticeMessage().has_value(); }, 10000));
        QCOMPARE(*page().noticeMessage(), L10n::format(QStringLiteral("已导出")));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The line break has become a space, and the text follows directly after a closing bracket
        // and a space.
        QVERIFY2(text.contains(QStringLiteral("] 第一行 第二行")), qPrintable(text));

        // A folder that cannot be written: the failure is shown.
        chooser.answer = QStringLiteral("/proc/velor-cannot-write/export.txt");
        page().exportText();
        // As with the recording, the notice of the successful export has not expired, so a change
        // of text is what shows that the second export has ended.
        QVERIFY(QTest::qWaitFor([&] { return page().noticeMessage() != L10n::format(QStringLiteral("已导出")); }, 10000));
        QVERIFY(page().noticeMessage()->startsWith(L10n::format(QStringLiteral("导出失败:{0}"), {QString()})));
    }
};

// Registers the class with the test program; the moc output included next supplies the code its
// Q_OBJECT needs.
VELOR_TEST(HistoryPageTest)
#include "HistoryPageTest.moc"
