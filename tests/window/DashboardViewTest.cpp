// The dashboard offscreen with recording doubles: the feature cards and what they open, the usage
// overview and quota cards, the shortcuts card, the version footer under the rail, the refresh
// with its intro tip on appearing and on sign-in changes, and (against the fake backend) on a
// usage change. Saves screenshots under build-test/screenshots/dashboard/.

#include "account/SessionTokenStore.h"
#include "app/AppAppearance.h"
#include "app/VelorPalette.h"
#include "announcements/AnnouncementRecords.h"
#include "app/RootState.h"
#include "backend/BackendClient.h"
#include "core/BundleInfo.h"
#include "dialog/VoiceAudioArbiter.h"
#include "network/SessionKeychain.h"
#include "network/SharedURLSession.h"
#include "network/SyncVersions.h"
#include "window/DashboardModel.h"
#include "window/DashboardView.h"
#include "window/NavigationRouter.h"
#include "window/StatsStore.h"

#include "app/AppShellFixture.h"
#include "fakes/FakeKeychain.h"
#include "support/FakeBackend.h"
#include "support/L10nScope.h"
#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

using namespace AppShellFixture;

namespace {

// VELOR_BINARY_DIR must be a string literal from the build, as it is joined to the path at compile
// time. initTestCase creates the directory.
const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/dashboard");

// The statistics store with the totals and record the test publishes; refresh and reset are logged.
class DashboardStats final : public StatsStoring {
public:
    // The log is held by reference and shared with the other doubles, so entries from different
    // services end up in one sequence. It has to outlive this object.
    explicit DashboardStats(Log &log) : m_log(log) {}
    std::optional<UserStats> stats() const override { return totals; }
    std::optional<QuotaSnapshot> quota() const override { return record; }
    // Taken from the record, so quota and entitlements cannot disagree: without a record there are
    // no entitlements either.
    std::optional<Entitlements> entitlements() const override { return record ? record->entitlements : std::nullopt; }
    // Logs at the moment of the call, as a QCoro task starts running at once, and finishes without
    // suspending. The figures are left as they are, so what the page shows changes through publish
    // alone.
    QCoro::Task<> refresh() override
    {
        m_log << QStringLiteral("stats.refresh");
        co_return;
    }
    // Like refresh, this leaves the figures untouched. A test that wants the cleared state after
    // signing out publishes empty values itself.
    void reset() override { m_log << QStringLiteral("stats.reset"); }
    // Both values are stored before the first signal, so a handler of statsChanged that also reads
    // the quota already sees the new record.
    void publish(std::optional<UserStats> newTotals, std::optional<QuotaSnapshot> newRecord)
    {
        totals = std::move(newTotals);
        record = std::move(newRecord);
        Q_EMIT statsChanged();
        Q_EMIT quotaChanged();
    }
    std::optional<UserStats> totals;
    std::optional<QuotaSnapshot> record;

private:
    Log &m_log;
};

// Takes the four figures the tests vary; the number of dictations is a fixed 12.
UserStats totalsOf(qint64 characters, qint64 dictateSeconds, qint64 savedSeconds, qint64 speed)
{
    UserStats totals;
    totals.totalCharsAllTime = characters;
    totals.totalDictateSeconds = dictateSeconds;
    totals.secondsSavedAllTime = savedSeconds;
    totals.averageCharsPerMinute = speed;
    totals.dictateCount = 12;
    return totals;
}

// "key=value key=value" → the feature table.
std::map<QString, QString> featuresOf(const QString &text)
{
    // An empty text gives an empty table, that is, a record without switches. An entry without "="
    // gets an empty value, and of two entries with the same key the later one wins.
    std::map<QString, QString> table;
    for (const QString &pair : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        table[pair.section(QLatin1Char('='), 0, 0)] = pair.section(QLatin1Char('='), 1);
    return table;
}

// An announcements centre with a home banner and a featured card of the test's choosing; the image
// prefetch is logged. Like the real centre, recording that a home view was shown changes it.
class HomeAnnouncements final : public AnnouncementsProviding {
    Q_OBJECT

public:
    // Invokable because it is meant to be called from QML. The key itself serves as the title, so
    // a view gets data that belongs to its announcement without the test preparing any.
    Q_INVOKABLE QVariantMap homeItemData(const QString &key, const QString &) const
    {
        return {{QStringLiteral("title"), key}};
    }
    // Emitting changed in the middle of the view's own report is the point of this double: a view
    // that reported from inside a binding on the announcements would set off that binding again.
    // announcementSlots watches for the resulting warning.
    Q_INVOKABLE void homeShown(const QString &key, const QString &placement)
    {
        m_log << QStringLiteral("announcements.shown ") + key + QLatin1Char(' ') + placement;
        Q_EMIT changed();
    }
    explicit HomeAnnouncements(Log &log) : m_log(log) {}
    bool isEnabled() const override { return true; }
    bool isPresenting() const override { return false; }
    bool sessionPopped() const override { return false; }
    void setSessionPopped(bool) override {}
    QCoro::Task<> presentAppPopupIfNeeded(std::function<bool()>) override { co_return; }
    int unreadCount() const override { return 0; }
    QCoro::Task<> refresh(bool) override { co_return; }
    std::optional<AnnouncementItem> homeAnnouncement() const override { return banner; }
    std::optional<AnnouncementItem> featuredHomeAnnouncement() const override { return featured; }
    QCoro::Task<> prefetchHomeImages() override
    {
        m_log << QStringLiteral("announcements.prefetchHomeImages");
        co_return;
    }
    // Sets both slots before the one signal, so no handler sees the new banner beside the old
    // card.
    void publish(std::optional<AnnouncementItem> newBanner, std::optional<AnnouncementItem> newFeatured)
    {
        banner = std::move(newBanner);
        featured = std::move(newFeatured);
        Q_EMIT changed();
    }
    std::optional<AnnouncementItem> banner;
    std::optional<AnnouncementItem> featured;

private:
    Log &m_log;
};

// Sets the two fields the home keys are made of; the other fields keep their defaults.
AnnouncementItem announcement(const QString &id, qint64 revision)
{
    AnnouncementItem item;
    item.id = id;
    item.revision = revision;
    return item;
}

KeyboardShortcut binding(qint64 keyCode, qint64 modifiers)
{
    return {keyCode, ShortcutModifiers(modifiers), std::nullopt};
}

// Everything the root state hands the home page, with a real router; signed in. The doubles
// write into `log`.
struct Services {
    // Has to stay the first member: the doubles below are built from it, and members are
    // initialised in the order of their declaration.
    Log &log;
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    RecordingAuth auth{log};
    RecordingUpdater updater{log};
    RecordingAnnouncements announcements{log};
    RecordingSouls souls{log};
    RecordingShortcuts shortcuts{log};
    RecordingVoiceSession session{log};
    RecordingHUD hud{log};
    RecordingVoiceDialog dialog{log};
    RecordingSheets sheets{log};
    NavigationRouter router;
    // Declared last so that it is destroyed first, while the doubles it was given pointers to
    // still exist.
    std::unique_ptr<RootState> root;

    // Passing a centre replaces the recording announcements for this root state. With sheetsDone
    // false the root state starts with its consent sheet still to be shown, as
    // introTipWaitsForTheSheets needs.
    Services(StatsStoring &stats, Log &sharedLog, AnnouncementsProviding *center = nullptr, bool sheetsDone = true) : log(sharedLog)
    {
        // Set before the root state is built, so that it finds a signed-in user from the start.
        auth.current = AuthState::loggedIn(QStringLiteral("test-session"));
        RootState::Services s;
        s.auth = &auth;
        s.updater = &updater;
        s.router = &router;
        s.stats = &stats;
        s.souls = &souls;
        s.announcements = center ? center : &announcements;
        // One sheets double stands behind both the insights and the tutorial entry, so a test
        // drives both through the same object.
        s.dashboard = {.shortcuts = &shortcuts,
                       .voiceSession = &session,
                       .hud = &hud,
                       .voiceDialog = &dialog,
                       .insightsSheet = &sheets,
                       .tutorialSheet = &sheets};
        // The root state receives addresses of this object's own members, so a Services must stay
        // where it was built for as long as the root state lives.
        root = attachedRootState(*preferences, log, std::move(s), sheetsDone);
    }
};

using QuickItems::centreOf;
using QuickItems::findItem;
using QuickItems::findItems;

// A null item counts as not shown, so this cannot tell a hidden item from one that was not found.
// Visibility includes the parents': an item inside a hidden card is not shown.
bool shown(QQuickItem *item)
{
    return item && item->isVisible();
}

// The home page alone in a window of its own.
struct PageScene {
    // The order of these three members matters on destruction, which runs backwards: the page goes
    // first, then the window it sits in, and last the engine that created it.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> page;

    // `handedLater`: the root state is set once the page is on screen, as the main window's
    // page loader does; otherwise the page is created with it.
    bool load(Services &services, QSize size = {860, 720}, bool handedLater = false)
    {
        // Lets the import of Velor below be looked up among the compiled-in resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // The page is made from a small inline document. The URL gives it a base address and a
        // name in error messages; no such file has to exist.
        component.setData("import QtQuick\nimport Velor\nDashboardView {}\n", QUrl(QStringLiteral("qrc:/test/Dashboard.qml")));
        QVariantMap initial;
        if (!handedLater)
            initial.insert(QStringLiteral("rootState"), QVariant::fromValue<QObject *>(services.root.get()));
        // Initial properties are set before the page's bindings are first evaluated, so a page
        // created this way does not pass through a state without its services. The cast gives null
        // when creation fails, and the component's errors are then printed.
        page.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(initial)));
        if (!page) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        window = std::make_unique<QQuickWindow>();
        window->resize(size);
        // This sets the visual parent and passes no ownership; the unique_ptr still deletes the
        // page. The size is set by hand, so resizing the window later does not resize the page.
        page->setParentItem(window->contentItem());
        page->setSize(size);
        window->show();
        // Clicks and animations need a window that is really on screen, so a window that is not
        // exposed in time fails the load.
        if (!QTest::qWaitForWindowExposed(window.get()))
            return false;
        // Comes after the wait, so the page has been on screen without services before it gets
        // them.
        if (handedLater)
            page->setProperty("rootState", QVariant::fromValue<QObject *>(services.root.get()));
        return true;
    }
    // Looked up afresh on each call, because views can be created or replaced while a test runs.
    QQuickItem *item(const QString &name) const { return findItem(window->contentItem(), name); }
    DashboardModel *model() const { return page->property("model").value<DashboardModel *>(); }
    void click(QQuickItem *target) const { QTest::mouseClick(window.get(), Qt::LeftButton, {}, centreOf(target)); }
    // The text of the first Text child of `item` (tiles, rows).
    static QStringList texts(QQuickItem *item)
    {
        // Collects the visible texts at any depth below the item, not just the first. The type is
        // checked by its class name because QQuickText is a private Qt class.
        QStringList found;
        for (QQuickItem *child : item->findChildren<QQuickItem *>()) {
            if (child->metaObject()->indexOfProperty("text") >= 0 && child->isVisible() && child->inherits("QQuickText"))
                found << child->property("text").toString();
        }
        return found;
    }
};

} // namespace

// The tests declare the log, the statistics, the services and then the page or engine. Locals are
// destroyed in the opposite order, so the page is gone before anything it refers to; keep that
// order in new tests.
class DashboardViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The software renderer needs no graphics card. It has to be chosen before the first
        // window is created, as Qt does not switch it afterwards.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(QDir().mkpath(kShots));
    }

    void cleanup()
    {
        // Done here and not at the end of each test, because a failed QVERIFY returns from the
        // test at once. The two hooks refer to a test's local services and must not remain set for
        // the next test.
        AppAppearance::shared().setOverride(std::nullopt);
        VoiceAudioArbiter::shared().releaseIdleDictationEngine = nullptr;
        VoiceAudioArbiter::shared().stopDictation = nullptr;
        BundleInfo::clearOverrides();
    }

    // The live-voice card unless "voiceAgent" is off; the quick-start card then fills the row.
    void featureCards_data()
    {
        QTest::addColumn<QString>("features"); // "-": no record
        QTest::addColumn<bool>("liveVoice");
        QTest::newRow("no record") << "-" << true;
        QTest::newRow("no switch") << "" << true;
        QTest::newRow("voiceAgent on") << "voiceAgent=on" << true;
        QTest::newRow("unknown value") << "voiceAgent=later" << true;
        QTest::newRow("voiceAgent off") << "voiceAgent=off" << false;
    }

    void featureCards()
    {
        QFETCH(QString, features);
        QFETCH(bool, liveVoice);
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        Log log;
        DashboardStats stats(log);
        // With "-" nothing is published, so the page starts without a record; an empty text
        // publishes a record with no switches. Both have to show the live-voice card.
        if (features != QLatin1String("-"))
            stats.publish(std::nullopt, accountRecord({1, 10}, {1, 10}, false, featuresOf(features)));
        Services s(stats, log);
        PageScene scene;
        QVERIFY(scene.load(s));
        QQuickItem *row = scene.item(QStringLiteral("featureCards"));
        QQuickItem *live = scene.item(QStringLiteral("liveVoiceCard"));
        QQuickItem *quickStart = scene.item(QStringLiteral("quickStartCard"));
        QCOMPARE(shown(live), liveVoice);
        QVERIFY(shown(quickStart));
        // With two cards the row is split evenly and the tag belongs to the live-voice card alone.
        // With one, the quick-start card is as wide as the row.
        if (liveVoice) {
            QCOMPARE(live->width(), quickStart->width());
            QCOMPARE(shown(findItem(live, QStringLiteral("featureTag"))), true);
            QVERIFY(!shown(findItem(quickStart, QStringLiteral("featureTag"))));
        } else {
            QCOMPARE(quickStart->width(), row->width());
        }
        // The switch arriving later takes the card away.
        if (liveVoice) {
            // The page is already showing here, so this covers the change and not just the opening
            // state. The width follows once the layout has run, hence the wait for both conditions
            // together.
            stats.publish(std::nullopt, accountRecord({1, 10}, {1, 10}, false, featuresOf(QStringLiteral("voiceAgent=off"))));
            QVERIFY(QTest::qWaitFor([&] { return !live->isVisible() && quickStart->width() == row->width(); }, TestHelpers::kSettleTimeoutMs));
        }
    }

    // The live-voice card cancels the round, releases the warm engine, then shows the dialog.
    void openVoiceDialogInOrder()
    {
        Log log;
        DashboardStats stats(log);
        Services s(stats, log);
        // The hooks write into the same log as the dialog, which is what makes the order between
        // the arbiter and the dialog visible. They hold a reference to the local services, so they
        // must be removed before those go.
        VoiceAudioArbiter::shared().stopDictation = [&s] { s.session.cancel(); };
        VoiceAudioArbiter::shared().releaseIdleDictationEngine = [&s] { s.log << QStringLiteral("recorder.releaseWarmEngine"); };
        PageScene scene;
        QVERIFY(scene.load(s));
        // Drops what the page logged on appearing, such as the refresh, so the comparison below
        // can be exact.
        s.log.clear();
        scene.click(scene.item(QStringLiteral("liveVoiceCard")));
        QCOMPARE(s.log, (QStringList{"session.cancel", "recorder.releaseWarmEngine", "dialog.show"}));
        // Without hooks installed only the dialog opens.
        VoiceAudioArbiter::shared().stopDictation = nullptr;
        VoiceAudioArbiter::shared().releaseIdleDictationEngine = nullptr;
        // The hooks are null now; opening the dialog has to cope with that and still log its one
        // entry.
        s.log.clear();
        scene.model()->openVoiceDialog();
        QCOMPARE(s.log, QStringList{"dialog.show"});
    }

    // The quick-start card opens the tutorial, the share button the insights sheet with the
    // totals held; each is offered again once closed.
    void sheets()
    {
        Log log;
        DashboardStats stats(log);
        // The 500 characters serve as a marker: they turn up again in the log as "stats=500" when
        // the insights sheet gets the totals.
        stats.publish(totalsOf(500, 60, 30, 90), std::nullopt);
        Services s(stats, log);
        PageScene scene;
        QVERIFY(scene.load(s));
        DashboardModel *model = scene.model();

        scene.click(scene.item(QStringLiteral("quickStartCard")));
        QCOMPARE(s.log.count(QStringLiteral("tutorial.present")), 1);
        QVERIFY(model->showTutorial());
        // The tutorial is still open, so this click must not present it again and the count stays
        // at 1.
        scene.click(scene.item(QStringLiteral("quickStartCard")));
        QCOMPARE(s.log.count(QStringLiteral("tutorial.present")), 1); // already up
        s.sheets.finishTutorial();
        QVERIFY(!model->showTutorial());

        QQuickItem *share = scene.item(QStringLiteral("shareButton"));
        scene.click(share);
        // Filtering by prefix keeps the tutorial and statistics entries out of the comparison.
        QCOMPARE(s.log.filter(QStringLiteral("insights.")), QStringList{"insights.present stats=500"});
        QVERIFY(model->showingInsights());
        s.sheets.closeInsights();
        QVERIFY(!model->showingInsights());
        // Without totals the button still works, and the sheet is opened with none. The totals are
        // thus read at the time of the click, not kept from the opening of the page.
        stats.publish(std::nullopt, std::nullopt);
        scene.click(share);
        QCOMPARE(s.log.filter(QStringLiteral("insights.")), (QStringList{"insights.present stats=500", "insights.present stats=none"}));
    }

    void overview_data()
    {
        QTest::addColumn<bool>("withTotals");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QStringList>("tiles");
        // Missing statistics read as zeros, with their units, and not as blanks.
        QTest::newRow("no statistics") << false << "0 字" << QStringList{"0 秒", "0 秒", "0 字/分钟"};
        // From the figures published below: 3660 s gives one hour and one minute, 59 s stays in
        // seconds, and the speed is not grouped although the total is.
        QTest::newRow("figures") << true << "1,234,567 字" << QStringList{"1 小时 1 分", "59 秒", "12345 字/分钟"};
    }

    // The total counts up to the grouped figure; the tiles show their values with icons in a wide
    // card and without them in a narrow one.
    void overview()
    {
        QFETCH(bool, withTotals);
        QFETCH(QString, total);
        QFETCH(QStringList, tiles);
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        Log log;
        DashboardStats stats(log);
        if (withTotals)
            stats.publish(totalsOf(1234567, 3660, 59, 12345), std::nullopt);
        Services s(stats, log);
        PageScene scene;
        QVERIFY(scene.load(s));
        QQuickItem *figure = scene.item(QStringLiteral("totalCharacters"));
        // The total may still be counting, so the test waits for its final text. The tiles are
        // read directly afterwards.
        QVERIFY(QTest::qWaitFor([&] { return figure->property("text").toString() == total; }, TestHelpers::kSettleTimeoutMs));
        QStringList values;
        for (const QString &name : {QStringLiteral("dictateTimeTile"), QStringLiteral("savedTimeTile"), QStringLiteral("speedTile")})
            values << findItem(scene.item(name), QStringLiteral("tileValue"))->property("text").toString();
        QCOMPARE(values, tiles);
        QQuickItem *row = scene.item(QStringLiteral("tiles"));
        // At the default width of 860 there is room for the icons; the narrowing to 560 below
        // takes it away.
        QVERIFY(row->property("showsIcons").toBool());
        // A narrow page leaves the icons out.
        scene.page->setWidth(560);
        // On failure the message gives both widths, which shows whether the row was still wide
        // enough for the icons or they failed to go.
        QVERIFY2(QTest::qWaitFor([&] { return !row->property("showsIcons").toBool(); }, TestHelpers::kSettleTimeoutMs),
                 qPrintable(QStringLiteral("row %1 needs %2").arg(row->width()).arg(row->property("implicitWidthWithIcons").toReal())));
        // Read after the icons are gone, so the property has to hold the width the row would need
        // with them, not the width of its present content.
        QVERIFY(row->property("implicitWidthWithIcons").toReal() > row->width());
    }

    // The figures the page opens with show at once, even when its services come after it (as the
    // page loader hands them); a new total then counts up, a new ratio fills in.
    void openingFiguresDoNotAnimate()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        Log log;
        DashboardStats stats(log);
        stats.publish(totalsOf(500, 60, 30, 90), accountRecord({500, 1000}, {500, 5000}));
        Services s(stats, log);
        PageScene scene;
        // The last argument hands over the services once the page is on screen, the harder case:
        // the figures then arrive as a change and could be taken for one to animate.
        QVERIFY(scene.load(s, {860, 720}, true));
        QQuickItem *total = scene.item(QStringLiteral("totalCharacters"));
        QQuickItem *bar = findItem(scene.item(QStringLiteral("dailyRow")), QStringLiteral("quotaBar"));
        // Read without waiting, since the point is that nothing moves: 500 characters and a daily
        // ratio of 500 / 1000 = 0.5 must be there at once.
        QCOMPARE(total->property("text").toString(), QStringLiteral("500 字"));
        QCOMPARE(bar->property("shownRatio").toDouble(), 0.5);

        stats.publish(totalsOf(1500, 60, 30, 90), accountRecord({1000, 1000}, {500, 5000}));
        // Still in the same turn of the event loop as the publish, so an animation cannot have
        // reached its end. Figures that jumped straight to 1,500 and 1000 / 1000 would fail here.
        QVERIFY(total->property("text").toString() != QStringLiteral("1,500 字"));
        QVERIFY(bar->property("shownRatio").toDouble() < 1.0);
        QVERIFY(QTest::qWaitFor([&] { return total->property("text").toString() == QStringLiteral("1,500 字"); }, TestHelpers::kSettleTimeoutMs));
        QVERIFY(QTest::qWaitFor([&] { return bar->property("shownRatio").toDouble() == 1.0; }, TestHelpers::kSettleTimeoutMs));
    }

    void quotaCard_data()
    {
        QTest::addColumn<QString>("record"); // "none", "unlimited" or "limited"
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<double>>("ratios");
        QTest::newRow("no quota yet") << "none" << QStringList{} << QList<double>{};
        QTest::newRow("unlimited") << "unlimited" << QStringList{} << QList<double>{};
        // The daily use published for this row is −5, shown as 0; the weekly one is 25,000 of
        // 20,000, where the text keeps both numbers and the ratio stops at 1.
        QTest::newRow("limited") << "limited" << QStringList{"0 / 1,000 字", "25,000 / 20,000 字"} << QList<double>{0.0, 1.0};
    }

    // Unlimited: only the summary; no record: the header and the syncing line; otherwise the two
    // rows with their bars.
    void quotaCard()
    {
        QFETCH(QString, record);
        QFETCH(QStringList, rows);
        QFETCH(QList<double>, ratios);
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        Log log;
        DashboardStats stats(log);
        // The flag makes the record unlimited here; its limits are 0 and do not appear in the
        // summary, which gives just the amounts used.
        if (record == QLatin1String("unlimited"))
            stats.publish(std::nullopt, accountRecord({800, 0}, {4200, 0}, true));
        else if (record == QLatin1String("limited"))
            stats.publish(std::nullopt, accountRecord({-5, 1000}, {25000, 20000}));
        Services s(stats, log);
        PageScene scene;
        QVERIFY(scene.load(s));
        // The five checks cover which parts appear in each of the three states, so a state that
        // showed parts of another would fail. The header goes with both the missing and the
        // limited record.
        QCOMPARE(shown(scene.item(QStringLiteral("unlimitedSummary"))), record == QLatin1String("unlimited"));
        QCOMPARE(shown(scene.item(QStringLiteral("quotaHeader"))), record != QLatin1String("unlimited"));
        QCOMPARE(shown(scene.item(QStringLiteral("quotaSyncing"))), record == QLatin1String("none"));
        QCOMPARE(shown(scene.item(QStringLiteral("dailyRow"))), !rows.isEmpty());
        QCOMPARE(shown(scene.item(QStringLiteral("weeklyRow"))), !rows.isEmpty());
        if (record == QLatin1String("unlimited")) {
            QCOMPARE(scene.item(QStringLiteral("dailyUsed"))->property("text").toString(), QStringLiteral("今日已用 800 字"));
            QCOMPARE(scene.item(QStringLiteral("weeklyUsed"))->property("text").toString(), QStringLiteral("本周已用 4,200 字"));
        }
        // Runs for the limited record alone, as the other two have no rows; index 0 is the daily
        // row and 1 the weekly one.
        for (int i = 0; i < rows.size(); ++i) {
            QQuickItem *row = scene.item(i == 0 ? QStringLiteral("dailyRow") : QStringLiteral("weeklyRow"));
            QCOMPARE(findItem(row, QStringLiteral("quotaText"))->property("text").toString(), rows[i]);
            QQuickItem *bar = findItem(row, QStringLiteral("quotaBar"));
            QCOMPARE(bar->property("ratio").toDouble(), ratios[i]);
            QQuickItem *fill = findItem(bar, QStringLiteral("usageBarFill"));
            // The ratio is right at once, but the fill grows towards it. Half a pixel of tolerance
            // allows for rounding: at 0 the fill must be empty, at 1 as wide as the bar.
            QVERIFY(QTest::qWaitFor([&] { return qAbs(fill->width() - bar->width() * ratios[i]) < 0.5; }, TestHelpers::kSettleTimeoutMs));
        }
        // Signed out, the store's reset clears the record: the card waits for one again.
        stats.publish(std::nullopt, std::nullopt);
        // Checked without waiting: the parts must switch as soon as the signals are handled.
        QVERIFY(shown(scene.item(QStringLiteral("quotaSyncing"))));
        QVERIFY(!shown(scene.item(QStringLiteral("unlimitedSummary"))));
        QVERIFY(!shown(scene.item(QStringLiteral("dailyRow"))));
    }

    void shortcutsCard_data()
    {
        QTest::addColumn<QString>("features");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("every switch on") << "" << QStringList{"dictate", "translate", "ask"};
        QTest::newRow("translation off") << "translation=off" << QStringList{"dictate", "ask"};
        QTest::newRow("sayIt off") << "sayIt=off" << QStringList{"dictate", "translate"};
    }

    // One row per listed action with its binding's labels as keycaps: the last of several, none
    // for an empty list, the default for a missing entry; the keycaps keep one line inside the rail, named
    // by the binding. The button opens the settings page.
    void shortcutsCard()
    {
        QFETCH(QString, features);
        QFETCH(QStringList, rows);
        TestHelpers::L10nScope english(AppLanguage::english);
        Log log;
        DashboardStats stats(log);
        stats.publish(std::nullopt, accountRecord({1, 10}, {1, 10}, false, featuresOf(features)));
        Services s(stats, log);
        using M = ShortcutModifiers;
        // Five modifiers and a key make six keycaps, enough to be wider than the rail.
        const KeyboardShortcut wide = binding(2, M::function | M::control | M::option | M::shift | M::command);
        // Covers the three kinds of entry in one map: dictate has two bindings with the wide one
        // last, translate has an empty list, and ask is missing.
        s.shortcuts.map = {{ShortcutAction::dictate, {binding(-1, M::function), wide}}, {ShortcutAction::translate, {}}};
        PageScene scene;
        QVERIFY(scene.load(s));

        QQuickItem *card = scene.item(QStringLiteral("shortcutsCard"));
        QStringList listed;
        // Walks the visual children in their order, so the comparison also checks the order of the
        // rows.
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->objectName().startsWith(QLatin1String("shortcutRow_")))
                listed << item->objectName().mid(12);
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(card);
        QCOMPARE(listed, rows);
        // Gives one text per keycap. A hidden layout gives an empty list, which is the expected
        // result for an action without a binding.
        const auto keycapsOf = [&](const QString &action) {
            QStringList labels;
            QQuickItem *row = findItem(card, QStringLiteral("shortcutRow_") + action);
            QQuickItem *layout = findItem(row, QStringLiteral("keycaps"));
            if (!shown(layout))
                return labels;
            for (QQuickItem *keycap : findItems(layout, QStringLiteral("keycap")))
                labels << PageScene::texts(keycap).join(QString());
            return labels;
        };
        QCOMPARE(keycapsOf(QStringLiteral("dictate")), wide.keycapLabels());
        // Rows depend on the switches, so an action's keycaps are checked only where its row is
        // expected; otherwise findItem would have no row to search.
        if (rows.contains(QStringLiteral("translate")))
            QCOMPARE(keycapsOf(QStringLiteral("translate")), QStringList());
        if (rows.contains(QStringLiteral("ask")))
            QCOMPARE(keycapsOf(QStringLiteral("ask")), KeyboardShortcut::defaultShortcut(ShortcutAction::ask).keycapLabels());
        QQuickItem *dictateRow = findItem(card, QStringLiteral("shortcutRow_dictate"));
        QCOMPARE(findItem(dictateRow, QStringLiteral("shortcutTitle"))->property("text").toString(), QStringLiteral("Dictate"));

        // Six keycaps are wider than the rail: they stay on one line, drawn smaller to fit inside
        // the row, so the binding never reads as two.
        QQuickItem *layout = findItem(dictateRow, QStringLiteral("keycaps"));
        const QList<QQuickItem *> keycaps = findItems(layout, QStringLiteral("keycap"));
        // The scale depends on the width the layout ends up with, so it may change only after the
        // page has been laid out.
        QVERIFY(QTest::qWaitFor([&] { return layout->scale() < 1; }, TestHelpers::kSettleTimeoutMs));
        // A y of 0 for each keycap means that none was moved to a second line.
        for (QQuickItem *keycap : keycaps)
            QCOMPARE(keycap->y(), 0.0);
        // The layout's own width does not include its scale. Mapping the rectangle to the row
        // applies it and gives the extent really drawn, with half a pixel allowed for rounding on
        // the right.
        const QRectF drawn = layout->mapRectToItem(dictateRow, QRectF(0, 0, layout->width(), layout->height()));
        QVERIFY2(drawn.left() >= 0 && drawn.right() <= dictateRow->width() + 0.5,
            qPrintable(QStringLiteral("keys drawn %1 wide in a row %2 wide").arg(drawn.width()).arg(dictateRow->width())));

        // A new binding shows at once.
        s.shortcuts.setShortcuts({{ShortcutAction::dictate, {binding(-1, M::function)}}});
        QVERIFY(QTest::qWaitFor([&] { return keycapsOf(QStringLiteral("dictate")) == binding(-1, M::function).keycapLabels(); },
                                TestHelpers::kSettleTimeoutMs));

        scene.click(scene.item(QStringLiteral("shortcutSettingsButton")));
        // Settings open as a modal item over the page, so the selection behind them has to remain
        // on home.
        QCOMPARE(s.router.modalItemRawValue(), QStringLiteral("settings"));
        QCOMPARE(s.router.selectionRawValue(), QStringLiteral("home"));
    }

    // The footer spans from 20 px left of the rail to the scroller and its texts end at the rail's
    // trailing edge; "检查更新" runs the update check.
    void versionFooter()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        // Overridden before the page is loaded, so the version line does not depend on the bundle
        // that runs the test. cleanup removes the overrides.
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kShortVersion), QStringLiteral("1.4.2"));
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kBuildVersion), QStringLiteral("318"));
        Log log;
        DashboardStats stats(log);
        Services s(stats, log);
        PageScene scene;
        QVERIFY(scene.load(s));
        QQuickItem *footer = scene.item(QStringLiteral("versionFooter"));
        QQuickItem *rail = scene.item(QStringLiteral("dashboardRail"));
        QCOMPARE(scene.item(QStringLiteral("versionLine"))->property("text").toString(), QStringLiteral("Velor 1.4.2 (318)"));
        // Read from the page because the scroller's width depends on the style in use. It must be
        // above 0, or the check of the footer's right edge would prove nothing about it.
        const double scroller = scene.page->property("scrollerWidth").toDouble();
        QVERIFY(scroller > 0);
        // Computed on each call, as the rail moves when the page is widened below.
        const auto railLeft = [&] { return rail->mapToItem(scene.page.get(), QPointF(0, 0)).x(); };
        // Until the rail reports its frame the footer stands at an assumed place, so the exact
        // positions can be compared only afterwards.
        QVERIFY(QTest::qWaitFor([&] { return !scene.page->property("railFrame").isNull(); }, TestHelpers::kSettleTimeoutMs));
        QCOMPARE(footer->x(), railLeft() - 20);
        QCOMPARE(footer->x() + footer->width(), scene.page->width() - scroller);
        QCOMPARE(footer->y() + footer->height(), scene.page->height());
        QQuickItem *button = scene.item(QStringLiteral("checkForUpdatesButton"));
        // The button's right edge lies 2 px inside the rail's right edge.
        QCOMPARE(button->mapToItem(scene.page.get(), QPointF(button->width(), 0)).x(), railLeft() + rail->width() - 2);
        // A wider page moves the rail; the footer follows it.
        scene.window->resize(1200, 720);
        // The page does not follow the window in this scene, so both are widened. The window goes
        // first, which keeps the button inside it for the click further down.
        scene.page->setWidth(1200);
        // Both edges are checked in one condition, because the rail's new position and the
        // footer's may arrive one after the other.
        QVERIFY(QTest::qWaitFor([&] { return footer->x() == railLeft() - 20 && footer->x() + footer->width() == 1200 - scroller; },
                                TestHelpers::kSettleTimeoutMs));
        scene.click(button);
        QCOMPARE(s.log.count(QStringLiteral("updater.checkForUpdates")), 1);
    }

    // A failed round withholds the tip just as a running one does; idle is the one phase of the
    // four that offers it.
    void introTip_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("offered");
        QTest::newRow("idle") << int(VoiceSessionState::Phase::idle) << true;
        QTest::newRow("recording") << int(VoiceSessionState::Phase::recording) << false;
        QTest::newRow("processing") << int(VoiceSessionState::Phase::processing) << false;
        QTest::newRow("failed") << int(VoiceSessionState::Phase::failed) << false;
    }

    // Appearing offers the tip with the dictate binding's name (the last binding) while no round
    // runs, then refreshes the statistics.
    void introTip()
    {
        QFETCH(int, phase);
        QFETCH(bool, offered);
        Log log;
        DashboardStats stats(log);
        Services s(stats, log);
        using M = ShortcutModifiers;
        const KeyboardShortcut last = binding(2, M::control | M::shift);
        s.shortcuts.map = {{ShortcutAction::dictate, {binding(-1, M::function), last}}};
        // Set before the page is loaded, because the phase is looked at when the page appears.
        s.session.currentState.phase = VoiceSessionState::Phase(phase);
        s.session.currentState.action = ShortcutAction::dictate;
        PageScene scene;
        QVERIFY(scene.load(s));
        QStringList expected;
        // The name comes from the second binding of the list, so a tip that used the first would
        // fail the comparison.
        if (offered)
            expected << QStringLiteral("hud.showIntroTipIfNeeded ") + last.displayName();
        expected << QStringLiteral("stats.refresh");
        // The refresh comes last, so once it is logged a tip would already be there. That makes
        // the check for its absence meaningful as well.
        QVERIFY(QTest::qWaitFor([&] { return s.log.contains(QStringLiteral("stats.refresh")); }, TestHelpers::kSettleTimeoutMs));
        // The pattern keeps the hud and stats entries in their order, which verifies tip before
        // refresh and that nothing else was asked of either.
        QCOMPARE(s.log.filter(QRegularExpression(QStringLiteral("^(hud|stats)\\."))), expected);
    }

    // Behind the data terms and the tour the tip waits (dictation waits for the terms, the tour
    // teaches it): it comes once both are done.
    void introTipWaitsForTheSheets()
    {
        Log log;
        DashboardStats stats(log);
        // The null centre keeps the recording announcements, and false leaves the sheets still to
        // be gone through.
        Services s(stats, log, nullptr, false);
        QVERIFY(s.root->showsConsentSheet());
        PageScene scene;
        QVERIFY(scene.load(s));
        // The statistics are refreshed even behind the sheets; the tip alone is held back.
        QVERIFY(QTest::qWaitFor([&] { return s.log.contains(QStringLiteral("stats.refresh")); }, TestHelpers::kSettleTimeoutMs));
        QCOMPARE(s.log.filter(QStringLiteral("hud.")), QStringList());
        s.root->acceptConsent();
        // Accepting the terms leads straight to the tour, so one of the two sheets is still in the
        // way and the tip must not come yet.
        QVERIFY(s.root->showsOnboardingSheet());
        QCOMPARE(s.log.filter(QStringLiteral("hud.")), QStringList());
        s.root->finishOnboarding();
        // Compared without waiting: finishing the tour has to offer the tip directly, and exactly
        // once over the whole test.
        QCOMPARE(s.log.filter(QStringLiteral("hud.")),
                 QStringList{QStringLiteral("hud.showIntroTipIfNeeded ")
                             + KeyboardShortcut::defaultShortcut(ShortcutAction::dictate).displayName()});
    }

    // An empty dictate list offers no tip; a missing entry offers the default binding's name.
    void introTipBindings()
    {
        Log log;
        DashboardStats stats(log);
        {
            Services s(stats, log);
            s.shortcuts.map = {{ShortcutAction::dictate, {}}};
            PageScene scene;
            QVERIFY(scene.load(s));
            QVERIFY(QTest::qWaitFor([&] { return s.log.contains(QStringLiteral("stats.refresh")); }, TestHelpers::kSettleTimeoutMs));
            QCOMPARE(s.log.filter(QStringLiteral("hud.")), QStringList());
        }
        // Starts the second half with an empty log, so its wait for the refresh cannot be
        // satisfied by the first page's entry.
        log.clear();
        Services s(stats, log);
        PageScene scene;
        QVERIFY(scene.load(s));
        QVERIFY(QTest::qWaitFor([&] { return s.log.contains(QStringLiteral("stats.refresh")); }, TestHelpers::kSettleTimeoutMs));
        QCOMPARE(s.log.filter(QStringLiteral("hud.")),
                 QStringList{QStringLiteral("hud.showIntroTipIfNeeded ")
                             + KeyboardShortcut::defaultShortcut(ShortcutAction::dictate).displayName()});
    }

    // Signing out while the page is shown resets the store; signing in refreshes it; a page that
    // is gone does neither.
    void signInChanges()
    {
        Log log;
        DashboardStats stats(log);
        Services s(stats, log);
        {
            PageScene scene;
            QVERIFY(scene.load(s));
            QVERIFY(QTest::qWaitFor([&] { return s.log.contains(QStringLiteral("stats.refresh")); }, TestHelpers::kSettleTimeoutMs));
            s.log.clear();
            s.auth.setState(AuthState::loggedOut());
            // The reset is compared at once, while the refresh after signing in is waited for
            // below.
            QCOMPARE(s.log.filter(QStringLiteral("stats.")), QStringList{"stats.reset"});
            s.auth.setState(AuthState::loggedIn(QStringLiteral("other-session")));
            QVERIFY(QTest::qWaitFor([&] { return s.log.filter(QStringLiteral("stats.")).size() == 2; }, TestHelpers::kSettleTimeoutMs));
            // The exact list shows one entry for each change of sign-in state, in the order of the
            // changes.
            QCOMPARE(s.log.filter(QStringLiteral("stats.")), (QStringList{"stats.reset", "stats.refresh"}));
        }
        // The page is destroyed, but the services and the statistics live on, so a connection left
        // behind could still log something here.
        s.log.clear();
        s.auth.setState(AuthState::loggedOut());
        NotificationCenter::defaultCenter().post(kVelorMacUsageDidChange);
        // An entry that must not come cannot be waited for, so pending events are handled once and
        // the log is then expected to be empty.
        TestHelpers::processEvents();
        QCOMPARE(s.log.filter(QStringLiteral("stats.")), QStringList());
    }

    // The banner and the featured card go by "<id>:<revision>": none without an item, a view
    // built afresh for a new revision. The home images are fetched when the page appears.
    void announcementSlots()
    {
        Log log;
        DashboardStats stats(log);
        HomeAnnouncements center(log);
        Services s(stats, log, &center);
        PageScene scene;
        QVERIFY(scene.load(s));
        DashboardModel *model = scene.model();
        // Fetched on appearing even though neither slot has an item yet.
        QCOMPARE(log.count(QStringLiteral("announcements.prefetchHomeImages")), 1);
        QCOMPARE(model->bannerKey(), QString());
        QCOMPARE(model->featuredKey(), QString());
        // Without a key the views do not exist at all; they are not just hidden.
        QVERIFY(!scene.item(QStringLiteral("homeBanner")));
        QVERIFY(!scene.item(QStringLiteral("featuredCard")));

        // Starts capturing before the first publish, so a binding loop warning raised while the
        // views are created is not missed.
        TestHelpers::LogCapture warnings;
        center.publish(announcement(QStringLiteral("spring"), 3), announcement(QStringLiteral("tips"), 1));
        QCOMPARE(model->bannerKey(), QStringLiteral("spring:3"));
        QCOMPARE(model->featuredKey(), QStringLiteral("tips:1"));
        QQuickItem *banner = scene.item(QStringLiteral("homeBanner"));
        QVERIFY(banner);
        QCOMPARE(banner->property("modelData").toString(), QStringLiteral("spring:3"));
        QVERIFY(scene.item(QStringLiteral("featuredCard")));
        // Each view reports itself shown once, and that report loops through no binding.
        QVERIFY(TestHelpers::waitForValue([&] { return log.count(QStringLiteral("announcements.shown tips:1 home")); }, qsizetype(1)));
        QCOMPARE(log.count(QStringLiteral("announcements.shown spring:3 banner")), qsizetype(1));
        QVERIFY2(!warnings.contains(QStringLiteral("Binding loop")), qPrintable(warnings.messages().join(QLatin1Char('\n'))));

        // The same identity keeps its view; a new revision replaces it.
        const QPointer<QQuickItem> first(banner);
        // Publishes an equal banner without the card: the banner's view must be the same object as
        // before, while the card's view goes.
        center.publish(announcement(QStringLiteral("spring"), 3), std::nullopt);
        QCOMPARE(scene.item(QStringLiteral("homeBanner")), first.data());
        QVERIFY(!scene.item(QStringLiteral("featuredCard")));
        center.publish(announcement(QStringLiteral("spring"), 4), std::nullopt);
        QQuickItem *second = scene.item(QStringLiteral("homeBanner"));
        // The raised revision changes the key from "spring:3" to "spring:4", which has to produce
        // a different object, not the old view with new data.
        QVERIFY(second && second != first.data());
        QCOMPARE(second->property("modelData").toString(), QStringLiteral("spring:4"));
    }

    // The dashboard in each state of its figures, light and dark, English and simplified Chinese,
    // inside the main window.
    void screenshots()
    {
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kShortVersion), QStringLiteral("1.4.2"));
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kBuildVersion), QStringLiteral("318"));
        struct State {
            const char *name;
            std::optional<UserStats> totals;
            std::optional<QuotaSnapshot> record;
        };
        // Three states in two languages and two appearances make twelve pictures.
        const QList<State> states = {
            {"figures", totalsOf(1234567, 3660, 2520, 186), accountRecord({12345, 20000}, {48000, 100000})},
            {"unlimited", totalsOf(86420, 420, 240, 150), accountRecord({800, 0}, {4200, 0}, true)},
            {"no-quota", std::nullopt, std::nullopt},
        };
        for (const AppLanguage language : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
            TestHelpers::L10nScope scope(language);
            const QString code = language == AppLanguage::english ? QStringLiteral("en") : QStringLiteral("zh-Hans");
            for (const auto appearance : {VelorAppearance::light, VelorAppearance::dark}) {
                // Set before the window is loaded, so it is drawn in this appearance from the
                // start. cleanup takes the override away.
                AppAppearance::shared().setOverride(appearance);
                const QString suffix = code + QLatin1Char('-') + (appearance == VelorAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
                for (const State &state : states) {
                    Log log;
                    DashboardStats stats(log);
                    stats.publish(state.totals, state.record);
                    Services s(stats, log);
                    using M = ShortcutModifiers;
                    s.shortcuts.map = {{ShortcutAction::dictate, {binding(-1, M::function)}},
                                       {ShortcutAction::translate, {binding(-1, M::function | M::shift)}},
                                       {ShortcutAction::ask, {binding(49, M::function)}}};
                    // Declared after the services, so the engine and the window it owns are
                    // destroyed first in each round.
                    QQmlApplicationEngine engine;
                    engine.addImportPath(QStringLiteral("qrc:/"));
                    engine.setInitialProperties({{QStringLiteral("rootState"), QVariant::fromValue(s.root.get())}});
                    engine.load(QUrl(QStringLiteral("qrc:/Velor/app/qml/Main.qml")));
                    // A main document that fails to load leaves no root object, so this catches
                    // errors in it before the window is used.
                    QCOMPARE(engine.rootObjects().size(), 1);
                    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
                    QVERIFY(window && QTest::qWaitForWindowExposed(window));
                    QQuickItem *total = findItem(window->contentItem(), QStringLiteral("totalCharacters"));
                    // Built in the language of the current round, with 0 for missing totals, to
                    // match the text the page should end on.
                    const QString settled = DashboardView::charactersText(state.totals ? state.totals->totalCharsAllTime : 0);
                    // Waits for the count to finish, as the picture would otherwise show a number
                    // on its way up.
                    QVERIFY(QTest::qWaitFor([&] { return total->property("text").toString() == settled; }, TestHelpers::kSettleTimeoutMs));
                    TestHelpers::processEvents();
                    // The name joins the state, the language and the appearance, for example
                    // "figures-en-light.png". A later run replaces the pictures of the one before.
                    QVERIFY(window->grabWindow().save(kShots + QStringLiteral("/%1-%2.png").arg(QLatin1String(state.name), suffix)));
                }
            }
        }
    }
};

// The page against the fake backend with the real statistics store: one posted usage change is
// one more GET me/stats.
class DashboardRefreshTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;

    // Counts requests with exactly this path among those the backend has recorded, so the test can
    // tell one refresh from two.
    int requestsTo(const QString &path) const
    {
        int n = 0;
        for (const auto &request : m_backend->requests())
            n += request.path == path ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set here as well, because this class is registered as a test of its own and cannot count
        // on the other one having run before it.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->isRunning());
    }
    // Ends the backend with the tests of this class and does not leave it to the destruction of
    // the test object.
    void cleanupTestCase() { m_backend.reset(); }

    void usageChangeRefreshesOnce()
    {
        FakeKeychainScope keychain;
        // The preferences must outlive their use as the standard ones. The guard below is declared
        // later and so runs earlier, taking them out of use before they are destroyed.
        auto standard = Preferences::inMemory();
        Preferences::setStandard(standard.get());
        const auto restore = qScopeGuard([] { Preferences::setStandard(nullptr); });
        SyncVersions::reset();
        // Valid for an hour from the clock's present time, and saved before the client first asks
        // for a token, so the requests go out signed in.
        SessionKeychain::lockedSave({QStringLiteral("token-a"), Clock::shared().nowSecondsSince1970() + 3600}, SessionTokenStore::current());
        // The address and the token are passed as functions, so the client gets them from the
        // backend and the token store when it calls them, not fixed when it is built.
        auto client = std::make_shared<BackendClient>([this] { return m_backend->baseUrl(); },
                                                         [] { return SessionTokenStore::current().validToken(); },
                                                         SharedURLSession::shared());
        StatsStore store(client, SessionTokenStore::current(), *standard);
        Log log;
        Services s(store, log);
        // Created before the page, so the signals of the very first refresh are counted too.
        QSignalSpy loading(&store, &StatsStore::isLoadingChanged);
        PageScene scene;
        QVERIFY(scene.load(s));
        // Appearing: one refresh (true, then false).
        QVERIFY(QTest::qWaitFor([&] { return loading.size() == 2; }, TestHelpers::kSettleTimeoutMs));
        // Two signals, on and off, stand for one finished refresh, and that must have cost a
        // single request.
        QCOMPARE(requestsTo(QStringLiteral("/me/stats")), 1);
        // The figure comes from the fake backend's answer, which shows that the reply reached the
        // model through the real store.
        QCOMPARE(scene.model()->totalCharacters(), 500.0);

        NotificationCenter::defaultCenter().post(kVelorMacUsageDidChange);
        // Two signals more than before, so the refresh set off by the notification has run to its
        // end.
        QVERIFY(QTest::qWaitFor([&] { return loading.size() == 4; }, TestHelpers::kSettleTimeoutMs));
        QCOMPARE(requestsTo(QStringLiteral("/me/stats")), 2);
        // The quota is fetched once per refresh, like the statistics: once on appearing and once
        // for the change.
        QCOMPARE(requestsTo(QStringLiteral("/me/quota")), 2);
    }
};

// Each test class is registered separately. The .moc include below also serves HomeAnnouncements,
// which has Q_OBJECT inside this source file.
VELOR_TEST(DashboardViewTest)
VELOR_TEST(DashboardRefreshTest)
#include "DashboardViewTest.moc"
