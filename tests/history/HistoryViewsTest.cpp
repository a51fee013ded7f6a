// The history page as drawn offscreen over its model: day sections and rows, hover controls
// hidden and inert until hover, focus or a screen reader, the long-text tap, the detail sheet with
// rendered markdown, Escape and Ctrl+C, the empty and signed-out states, and screenshots of each
// (build-test/screenshots/history/, light and dark).

#include "HistoryPageDoubles.h"

#include "app/AppAppearance.h"
#include "app/L10n.h"
#include "history/HistoryPageModel.h"

#include "fakes/FakeScreenReaderStatus.h"
#include "support/MenuContrast.h"
#include "support/L10nScope.h"
#include "support/PrivateAtspiBus.h"
#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/accessibility/linux/AtspiScreenReaderStatus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

const QByteArray kWindow = R"(
import QtQuick
import Velor
Window {
    required property HistoryPageModel testPage
    width: 900; height: 820; visible: true
    HistoryView { anchors.fill: parent; page: testPage }
}
)";

// The item named `name` in the visual tree under `item` (list delegates and popups included).
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *childItem : children) {
        if (QQuickItem *found = findItem(childItem, name))
            return found;
    }
    return nullptr;
}

// The click guard over a hidden control is on (MouseArea's own `enabled`).
bool guarded(QQuickItem *control)
{
    return findItem(control, QStringLiteral("hiddenControlGuard"))->property("enabled").toBool();
}

QQuickItem *child(QObject *window, const QString &name)
{
    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    return quickWindow ? findItem(quickWindow->contentItem(), name) : nullptr;
}

// The item is shown on screen: visible and not faded out, up its parents.
bool isShown(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (!item->isVisible() || item->opacity() <= 0)
            return false;
    }
    return true;
}

} // namespace

class HistoryViewsTest : public QObject {
    Q_OBJECT

    HistorySyncFixture f;
    std::unique_ptr<PageAuth> m_auth;
    std::unique_ptr<PageStats> m_stats;
    std::unique_ptr<FakeScreenReaderStatus> m_reader;
    std::unique_ptr<HistoryPageModel> m_page;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_window;
    QStringList m_copies;
    // An interface language a test chose; it outlives the page (the cleanup ends both).
    std::optional<TestHelpers::L10nScope> m_language;

    InteractionLog add(InteractionKind kind, const QString &output, double ageMs,
                          const std::function<void(LocalHistoryStore::Round &)> &tweak = {})
    {
        return addRound(f, kind, output, ageMs, tweak);
    }

    QQuickWindow *show(ScreenReaderStatus *screenReader = nullptr)
    {
        HistoryPageServices services;
        services.auth = m_auth.get();
        services.store = &f.store();
        services.local = &f.local();
        services.stats = m_stats.get();
        services.copyText = [this](const QString &text) { m_copies.append(text); };
        services.screenReader = screenReader ? screenReader : m_reader.get();
        m_page = std::make_unique<HistoryPageModel>(std::move(services));
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        component.setData(kWindow, QUrl(QStringLiteral("qrc:/test/HistoryWindow.qml")));
        if (component.isError()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        m_window.reset(component.createWithInitialProperties({{QStringLiteral("testPage"), QVariant::fromValue(m_page.get())}}));
        if (!m_window)
            qWarning().noquote() << component.errorString();
        auto *window = qobject_cast<QQuickWindow *>(m_window.get());
        if (window && !QTest::qWaitForWindowExposed(window, 10000))
            return nullptr;
        return window;
    }

    void save(QQuickWindow *window, const QString &name)
    {
        const QString folder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/history");
        QDir().mkpath(folder);
        window->grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Waits until the row of `id` is laid out in the list.
    QQuickItem *row(qint64 id)
    {
        QQuickItem *found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = child(m_window.get(), QStringLiteral("row_%1").arg(id))) != nullptr; }, 10000);
        return found;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.start()); }
    void cleanupTestCase() { f.stop(); }
    void init()
    {
        f.begin();
        f.setSwitch(false);
        m_auth = std::make_unique<PageAuth>();
        m_stats = std::make_unique<PageStats>();
        m_stats->current = Entitlements();
        m_reader = std::make_unique<FakeScreenReaderStatus>();
        m_copies.clear();
    }
    void cleanup()
    {
        if (m_page)
            QVERIFY(QTest::qWaitFor([&] { return m_page->runningTasks() == 0; }, 20000));
        m_window.reset();
        m_engine.reset();
        m_page.reset();
        AppAppearance::shared().setOverride(std::nullopt);
        f.end();
        m_reader.reset();
        m_stats.reset();
        m_auth.reset();
        m_language.reset();
    }

    void pageWithRows()
    {
        add(InteractionKind::dictate, QStringLiteral("昨天的一段听写"), 86'400'000 + 3'600'000);
        const InteractionLog failed = add(InteractionKind::dictate, QStringLiteral("网络异常"), 7'200'000, [](auto &round) {
            round.status = QStringLiteral("failed");
            round.audioFilename = QStringLiteral("rec-a.opus");
        });
        // Its recording is kept, so its row offers the retry.
        QVERIFY(QDir().mkpath(f.container() + QStringLiteral("/retry-audio")));
        QVERIFY(QFile(f.container() + QStringLiteral("/retry-audio/rec-a.opus")).open(QIODevice::WriteOnly));
        const InteractionLog answer = add(InteractionKind::ask, QStringLiteral("# 标题\n\n- 第一点\n- 第二点\n\n`code`"), 60'000,
                                             [](auto &round) { round.inputText = QStringLiteral("怎么写清单？"); });
        // The account's recent usage on the server: the card's figures and the heatmap's levels.
        const QDate today = QDateTime::fromMSecsSinceEpoch(qint64(f.nowMs())).date();
        Json::Value days = Json::Value::array();
        for (const auto &[back, total] : {std::pair{0, 420}, {1, 1300}, {2, 80}, {3, 640}, {9, 200}, {10, 900}, {30, 30}, {60, 1500}})
            days.push_back({{"date", today.addDays(-back).toString(Qt::ISODate).toStdString()}, {"total", total}});
        f.backend().respond(QStringLiteral("GET"), QStringLiteral("/me/usage/daily"), {{"json", {{"days", days}}}});
        QQuickWindow *window = show();
        QVERIFY(window);
        QQuickItem *answerRow = row(answer.id);
        QVERIFY(answerRow);
        QVERIFY(row(failed.id));
        QVERIFY(isShown(child(m_window.get(), QStringLiteral("statsCard"))));
        QVERIFY(QTest::qWaitFor([&] { return child(m_window.get(), QStringLiteral("wordTotal"))->property("text") == QStringLiteral("5,070 字"); }, 20000));
        QCOMPARE(child(m_window.get(), QStringLiteral("currentStreak"))->property("text").toString(), QStringLiteral("4 天"));

        // Without hover, focus or screen reader the hover controls are invisible and inert.
        QQuickItem *cluster = findItem(answerRow, QStringLiteral("hoverCluster"));
        QQuickItem *viewResult = findItem(answerRow, QStringLiteral("viewResultButton"));
        QVERIFY(cluster && viewResult);
        // Hidden controls are transparent and their guards swallow clicks.
        QCOMPARE(cluster->opacity(), 0.0);
        QCOMPARE(viewResult->opacity(), 0.0);
        QVERIFY(guarded(cluster));
        QVERIFY(guarded(viewResult));
        // The retry control of the failed row shows all the same.
        QVERIFY(isShown(findItem(row(failed.id), QStringLiteral("retryButton"))));
        QQuickItem *copy = findItem(answerRow, QStringLiteral("copyButton"));
        // Keyboard focus in one of them shows them, and lets them take clicks.
        copy->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(cluster->opacity(), 1.0);
        QVERIFY(!guarded(cluster));
        copy->setFocus(false);
        QCOMPARE(cluster->opacity(), 0.0);
        const QPointF copyCentre = copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2));

        save(window, QStringLiteral("page-light"));
        AppAppearance::shared().setOverride(VelorAppearance::dark);
        QCoreApplication::processEvents();
        save(window, QStringLiteral("page-dark"));
        AppAppearance::shared().setOverride(std::nullopt);

        // Hover reveals them.
        QTest::mouseMove(window, answerRow->mapToScene(QPointF(answerRow->width() / 2, 10)).toPoint());
        QVERIFY(QTest::qWaitFor([&] { return cluster->opacity() == 1.0; }, 10000));
        save(window, QStringLiteral("row-hover"));
        QTest::mouseClick(window, Qt::LeftButton, {}, copyCentre.toPoint());
        QVERIFY(QTest::qWaitFor([&] { return !m_copies.isEmpty(); }, 10000));
        QCOMPARE(m_copies.first(), HistoryPageModel::copyTextOf(answer));
        QTest::mouseMove(window, QPoint(5, window->height() - 5));
        QVERIFY(QTest::qWaitFor([&] { return cluster->opacity() == 0.0; }, 10000));

        // A running screen reader shows them without hover.
        m_reader->set(true);
        QCOMPARE(cluster->opacity(), 1.0);
        QVERIFY(!guarded(cluster));
        m_reader->set(false);
        QCOMPARE(cluster->opacity(), 0.0);

        // The answer's detail with its markdown rendered.
        m_page->openDetail(answer.id);
        QQuickItem *markdown = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            markdown = child(m_window.get(), QStringLiteral("answerMarkdown"));
            return markdown && isShown(markdown) && markdown->property("blockCount").toInt() >= 3;
        }, 10000));
        QVERIFY(!isShown(child(m_window.get(), QStringLiteral("resultText"))));
        QVERIFY(QTest::qWaitFor([&] { return m_window->findChild<QObject *>(QStringLiteral("detailSheet"))->property("opened").toBool(); }, 10000));
        save(window, QStringLiteral("detail-answer"));
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !m_page->detailOpen(); }, 10000));
        const qsizetype copiesBefore = m_copies.size();
        m_page->openDetail(answer.id);
        QVERIFY(QTest::qWaitFor([&] { return m_window->findChild<QObject *>(QStringLiteral("detailSheet"))->property("opened").toBool(); }, 10000));
        QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor([&] { return !m_page->detailOpen(); }, 10000));
        QCOMPARE(m_copies.size(), copiesBefore + 1);
    }

    // Tab goes from row to row through the whole history, 400 rows read 50 at a time: each stop is a
    // control of the row the focus was on or of the next, in sight inside the list (which scrolls to
    // it), and the next page is read as the keyboard comes to the last rows (it went from the third
    // row to rows below the list's edge and then out of the list).
    void tabWalksEveryRowInTurn()
    {
        constexpr int kRows = 400;
        // Newest first, as the list shows them.
        QList<qint64> ids;
        for (int i = 0; i < kRows; ++i)
            ids.prepend(add(InteractionKind::dictate, QStringLiteral("第 %1 条").arg(i), double(kRows - i) * 60'000).id);
        QQuickWindow *window = show();
        QVERIFY(window);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QVERIFY(row(ids.first()));
        QQuickItem *list = child(m_window.get(), QStringLiteral("historyList"));
        findItem(row(ids.first()), QStringLiteral("copyButton"))->forceActiveFocus(Qt::TabFocusReason);
        const auto rowOf = [](QQuickItem *item) -> std::optional<qint64> {
            for (; item; item = item->parentItem()) {
                if (item->objectName().startsWith(QLatin1String("row_")))
                    return item->objectName().mid(4).toLongLong();
            }
            return std::nullopt;
        };
        qsizetype at = 0;
        QString fault;
        for (int stop = 0; stop < kRows * 4 && at < kRows - 1 && fault.isEmpty(); ++stop) {
            // At the last rows read, the next page comes before the next key.
            if (at >= list->property("count").toInt() - 1 && m_page->hasMore()
                && !QTest::qWaitFor([&] { return list->property("count").toInt() > at + 1; }, TestHelpers::kSettleTimeoutMs))
                fault = QStringLiteral("no rows after row %1").arg(at);
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *focused = window->activeFocusItem();
            const std::optional<qint64> id = rowOf(focused);
            const qsizetype index = id ? ids.indexOf(*id) : -1;
            if (index != at && index != at + 1) {
                fault = QStringLiteral("Tab went from row %1 to %2 (%3)").arg(at).arg(index).arg(focused ? focused->objectName() : QString());
                break;
            }
            at = index;
            const QRectF place = focused->mapRectToItem(list, QRectF(0, 0, focused->width(), focused->height()));
            if (place.top() < 0 || place.bottom() > list->height())
                fault = QStringLiteral("row %1's %2 lies at %3–%4, outside the list's 0–%5")
                            .arg(at).arg(focused->objectName()).arg(place.top()).arg(place.bottom()).arg(list->height());
        }
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(at, kRows - 1);
    }

    // The header's "more" menu and its "保留历史" submenu in both appearances: every entry's
    // text stands out from its background by 4.5:1 at least (a plain pop-up was white on white in
    // the dark one).
    void theMoreMenuFollowsTheAppearance_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void theMoreMenuFollowsTheAppearance()
    {
        QFETCH(bool, dark);
        AppAppearance::shared().setOverride(dark ? VelorAppearance::dark : VelorAppearance::light);
        add(InteractionKind::dictate, QStringLiteral("一段听写"), 60'000);
        QQuickWindow *window = show();
        QVERIFY(window);
        QQuickItem *button = child(m_window.get(), QStringLiteral("moreMenuButton"));
        QObject *menu = m_window->findChild<QObject *>(QStringLiteral("moreMenu"));
        QObject *retention = m_window->findChild<QObject *>(QStringLiteral("retentionMenu"));
        QVERIFY(button && menu && retention);
        QTest::mouseClick(window, Qt::LeftButton, {}, QuickItems::centreOf(button));
        QVERIFY(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 10000));
        QQuickItem *retentionEntry = MenuContrast::entries(menu).value(0);
        QVERIFY(retentionEntry);
        QCOMPARE(retentionEntry->property("text").toString(), L10n::format(QStringLiteral("保留历史")));
        QTest::mouseClick(window, Qt::LeftButton, {}, QuickItems::centreOf(retentionEntry));
        QVERIFY(QTest::qWaitFor([&] { return retention->property("opened").toBool(); }, 10000));
        retention->setProperty("currentIndex", 1); // an entry highlighted, as under the pointer
        TestHelpers::processEvents();
        QTest::qWait(50); // the submenu's first frame
        const QImage shot = window->grabWindow();
        save(window, dark ? QStringLiteral("more-menu-retention-dark") : QStringLiteral("more-menu-retention-light"));
        const QList<MenuContrast::Reading> readings = MenuContrast::readEntries(menu, shot) + MenuContrast::readEntries(retention, shot);
        QCOMPARE(readings.size(), 3 + 4); // 保留历史, export, clear; the four periods
        for (const MenuContrast::Reading &reading : readings)
            QVERIFY2(reading.ratio >= 4.5, qPrintable(MenuContrast::describe(reading)));
        QMetaObject::invokeMethod(retention, "close");
        QMetaObject::invokeMethod(menu, "close");
    }

    void tapOpensOnlyLongTexts()
    {
        const InteractionLog shortOne = add(InteractionKind::dictate, QString(220, QLatin1Char('a')), 120'000);
        const InteractionLog longOne = add(InteractionKind::dictate, QString(221, QLatin1Char('b')), 60'000);
        QQuickWindow *window = show();
        QVERIFY(window);
        for (const auto &[log, opens] : {std::pair{shortOne, false}, std::pair{longOne, true}}) {
            QQuickItem *text = row(log.id) ? findItem(row(log.id), QStringLiteral("mainText")) : nullptr;
            QVERIFY(text);
            QTest::mouseClick(window, Qt::LeftButton, {}, text->mapToScene(QPointF(20, 8)).toPoint());
            QCoreApplication::processEvents();
            QCOMPARE(m_page->detailOpen(), opens);
            m_page->closeDetail();
        }
        // The keyboard's way to the same detail: Tab reaches only a long text, Return or Space opens it.
        for (const auto &[log, opens] : {std::pair{shortOne, false}, std::pair{longOne, true}}) {
            QQuickItem *text = findItem(row(log.id), QStringLiteral("mainText"));
            QCOMPARE(text->activeFocusOnTab(), opens);
        }
        QQuickItem *text = findItem(row(longOne.id), QStringLiteral("mainText"));
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
            text->forceActiveFocus(Qt::TabFocusReason);
            QVERIFY(text->hasActiveFocus());
            QTest::keyClick(window, key);
            QCoreApplication::processEvents();
            QVERIFY2(m_page->detailOpen(), qPrintable(QKeySequence(key).toString()));
            m_page->closeDetail();
        }
    }

    // A right click on an entry's long text opens the row's menu under the pointer and nothing
    // else: no detail, no copy.
    void aRightClickOpensTheRowMenuOnly()
    {
        const InteractionLog log = add(InteractionKind::dictate, QString(400, QLatin1Char('c')), 60'000);
        QQuickWindow *window = show();
        QVERIFY(window);
        QQuickItem *entry = row(log.id);
        QVERIFY(entry);
        QObject *menu = QuickItems::moreMenuOf(entry);
        QVERIFY(menu);
        QuickItems::rightClick(findItem(entry, QStringLiteral("mainText")), QPointF(20, 8));
        QVERIFY(QuickItems::waitOpened(menu));
        QCOMPARE(menu->property("parent").value<QQuickItem *>(), findItem(entry, QStringLiteral("rowContextMenu")));
        QVERIFY(!QuickItems::menuTitles(menu).isEmpty());
        QVERIFY(!m_page->detailOpen());
        QVERIFY(m_copies.isEmpty());
    }

    // The AT-SPI status on a private bus: a screen reader turning ScreenReaderEnabled on is
    // reported with its change and shows the rows' controls; turning it off hides them again.
    void screenReaderOnTheAccessibilityBus()
    {
        // The launcher mirrors the status into GSettings: keep that in memory, off the user's settings.
        const QByteArray previousBackend = qgetenv("GSETTINGS_BACKEND");
        qputenv("GSETTINGS_BACKEND", "memory");
        PrivateAtspiBus atspi;
        if (previousBackend.isEmpty())
            qunsetenv("GSETTINGS_BACKEND");
        else
            qputenv("GSETTINGS_BACKEND", previousBackend);
        if (!atspi.isRunning())
            QSKIP("at-spi-bus-launcher is not installed (scripts/test installs it)");
        AtspiScreenReaderStatus status(atspi.sessionAddress());
        QVERIFY(status.hasRead() || QTest::qWaitFor([&] { return status.hasRead(); }, 10000));
        QVERIFY(!status.isRunning());

        const InteractionLog log = add(InteractionKind::dictate, QStringLiteral("听写"), 60'000);
        QQuickWindow *window = show(&status);
        QVERIFY(window);
        QQuickItem *cluster = row(log.id) ? findItem(row(log.id), QStringLiteral("hoverCluster")) : nullptr;
        QVERIFY(cluster);
        QCOMPARE(cluster->opacity(), 0.0);

        const QString name = QStringLiteral("screen-reader-peer");
        QDBusConnection reader = QDBusConnection::connectToBus(atspi.sessionAddress(), name);
        const auto setEnabled = [&](bool on) {
            QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                              QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
            set << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled") << QVariant::fromValue(QDBusVariant(on));
            return reader.call(set, QDBus::Block, 5000);
        };
        QSignalSpy changes(&status, &ScreenReaderStatus::runningChanged);
        QCOMPARE(setEnabled(true).type(), QDBusMessage::ReplyMessage);
        QVERIFY(QTest::qWaitFor([&] { return changes.count() == 1; }, 10000));
        QCOMPARE(changes.first().first().toBool(), true);
        QVERIFY(status.isRunning());
        QCOMPARE(cluster->opacity(), 1.0);
        QVERIFY(!guarded(cluster));

        QCOMPARE(setEnabled(false).type(), QDBusMessage::ReplyMessage);
        QVERIFY(QTest::qWaitFor([&] { return changes.count() == 2; }, 10000));
        QCOMPARE(changes.last().first().toBool(), false);
        QCOMPARE(cluster->opacity(), 0.0);
        m_window.reset();
        QDBusConnection::disconnectFromBus(name);
    }

    // A day's title stands above its rows, never over one: as the page is shown, after a new
    // entry arrives while it is shown, and with the list scrolled to a day's first row.
    void theDayTitleCoversNoRow_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::newRow("zh-Hans") << AppLanguage::simplifiedChinese;
        QTest::newRow("en") << AppLanguage::english;
    }
    void theDayTitleCoversNoRow()
    {
        QFETCH(AppLanguage, language);
        m_language.emplace(language);
        Preferences::setStandard(&f.preferences()); // the fixture's, with its sync switch
        const QString tail = language == AppLanguage::english ? QStringLiteral("-en") : QStringLiteral("-zh-Hans");
        QList<InteractionLog> logs;
        for (int minute = 1; minute <= 20; ++minute)
            logs << add(InteractionKind::dictate, QStringLiteral("第 %1 条").arg(minute), minute * 60'000.0);
        logs << add(InteractionKind::dictate, QStringLiteral("昨天的"), 86'400'000.0 + 3'600'000);
        QQuickWindow *window = show();
        QVERIFY(window);
        QVERIFY(row(logs.first().id));
        auto *list = qobject_cast<QQuickItem *>(child(m_window.get(), QStringLiteral("historyList")));
        QVERIFY(list);
        const auto sceneRect = [](QQuickItem *item) { return QRectF(item->mapToScene(QPointF(0, 0)), item->size()); };
        // The day titles in sight that lie over a row in sight ("title over row" for each).
        const auto overlaps = [&] {
            QStringList found;
            const QRectF view = sceneRect(list);
            QList<QQuickItem *> titles, rows;
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                if (!item->isVisible())
                    return;
                if (item->objectName() == QLatin1String("dayTitle"))
                    titles << item->parentItem(); // the pill
                else if (item->objectName().startsWith(QLatin1String("row_")))
                    rows << item;
                for (QQuickItem *childItem : item->childItems())
                    walk(childItem);
            };
            walk(list);
            for (QQuickItem *title : titles) {
                const QRectF pill = sceneRect(title) & view;
                for (QQuickItem *rowItem : rows) {
                    const QRectF rowRect = sceneRect(rowItem) & view;
                    if (!pill.isEmpty() && !rowRect.isEmpty() && pill.intersects(rowRect))
                        found << title->property("objectName").toString() + QStringLiteral(" over ") + rowItem->objectName();
                }
            }
            return found;
        };
        QCOMPARE(TestHelpers::waitForValue(overlaps, QStringList()), QStringList());
        save(window, QStringLiteral("day-title-at-rest") + tail);
        // A new round while the page is shown.
        const InteractionLog newest = add(InteractionKind::dictate, QStringLiteral("刚刚的"), 1000, [](auto &round) {
            round.status = QStringLiteral("failed");
            round.audioFilename = QStringLiteral("rec-new.opus");
        });
        QVERIFY(row(newest.id));
        QCOMPARE(TestHelpers::waitForValue(overlaps, QStringList()), QStringList());
        save(window, QStringLiteral("day-title-new-entry") + tail);
        // Scrolled until the day's first row reaches the top.
        QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 0), Q_ARG(int, 0 /* ListView.Beginning */)));
        QCOMPARE(TestHelpers::waitForValue(overlaps, QStringList()), QStringList());
        save(window, QStringLiteral("day-title-at-the-top") + tail);
        // Scrolled on, with that row half under the pinned title: the row goes under the title's
        // band as a whole, so beside the pill the band shows nothing of it.
        list->setProperty("contentY", list->property("contentY").toDouble() + 24);
        QQuickItem *band = nullptr;
        const QImage shot = TestHelpers::waitForAnswer([&] { return window->grabWindow(); }, [&](const QImage &) {
            band = nullptr;
            for (QQuickItem *candidate : QuickItems::findItems(list, QStringLiteral("dayTitleBand"))) {
                if (candidate->isVisible() && std::abs(candidate->mapToScene(QPointF(0, 0)).y() - list->mapToScene(QPointF(0, 0)).y()) < 1)
                    band = candidate;
            }
            return band != nullptr;
        });
        QVERIFY(band);
        const QColor page = band->property("color").value<QColor>();
        // The strip of the band's height across the list, but for the scroller at its end.
        const QRectF strip(QPointF(list->mapToScene(QPointF(0, 0)).x(), band->mapToScene(QPointF(0, 0)).y()),
                           QSizeF(list->width(), band->height()));
        const QQuickItem *pill = QuickItems::findItem(band->parentItem(), QStringLiteral("dayTitle"))->parentItem();
        const double pillRight = pill->mapToScene(QPointF(pill->width(), 0)).x();
        int foreign = 0;
        for (int y = int(strip.top()) + 1; y < int(strip.bottom()) - 1; ++y) {
            for (int x = int(pillRight) + 4; x < int(strip.right()) - 12; ++x)
                foreign += shot.pixelColor(x, y) != page ? 1 : 0;
        }
        QCOMPARE(foreign, 0);
        save(window, QStringLiteral("day-title-scrolled") + tail);
    }

    // An open page with more entries than it has read draws nothing while nothing changes: the
    // list's footer runs no spinner out of sight, also once it was scrolled into sight and away.
    // At its end the list reads the next page, and the footer's change is no binding loop.
    void aPageOfManyDrawsNothingWhileIdle()
    {
        for (int i = 0; i < HistoryStore::kPageSize * 3; ++i)
            add(InteractionKind::dictate, QStringLiteral("第 %1 段").arg(i), 60'000.0 * (i + 1));
        TestHelpers::LogCapture log;
        QQuickWindow *window = show();
        QVERIFY(window);
        auto *list = qobject_cast<QQuickItem *>(child(m_window.get(), QStringLiteral("historyList")));
        QVERIFY(list);
        QVERIFY(QTest::qWaitFor([&] { return m_page->rows()->rowCount() > 0; }, TestHelpers::kSettleTimeoutMs));
        // Quiet: a whole second without a frame, once what came before has settled.
        const auto quiet = [&] {
            QSignalSpy frames(window, &QQuickWindow::frameSwapped);
            const QDeadlineTimer settled(TestHelpers::kSettleTimeoutMs);
            while (!settled.hasExpired()) {
                if (!frames.wait(1000))
                    return true;
            }
            qWarning().noquote() << frames.count() << "frames and still drawing";
            return false;
        };
        QVERIFY(quiet());
        QVERIFY(m_page->hasMore());

        auto *footer = list->property("footerItem").value<QQuickItem *>();
        QVERIFY(footer);
        {
            QSignalSpy frames(window, &QQuickWindow::frameSwapped);
            list->setProperty("contentY", footer->y() + footer->height() / 2 - list->height());
            QVERIFY(frames.count() > 0 || frames.wait(TestHelpers::kSettleTimeoutMs));
        }
        list->setProperty("contentY", list->property("originY"));
        QVERIFY(quiet());

        const int read = m_page->rows()->rowCount();
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QCOMPARE(TestHelpers::waitForAnswer([&] { return m_page->rows()->rowCount(); }, [&](int rows) { return rows > read; }),
                 read + HistoryStore::kPageSize);
        TestHelpers::processEvents();
        QVERIFY2(!log.contains(QStringLiteral("Binding loop")), qPrintable(log.messages().join(QLatin1Char('\n'))));
    }

    void emptyAndSignedOut()
    {
        QQuickWindow *window = show();
        QVERIFY(window);
        QVERIFY(QTest::qWaitFor([&] { return isShown(child(m_window.get(), QStringLiteral("noLocalHistory"))); }, 10000));
        save(window, QStringLiteral("empty"));
        m_auth->set(AuthState::loggedOut());
        QVERIFY(QTest::qWaitFor([&] { return isShown(child(m_window.get(), QStringLiteral("signedOutView"))); }, 10000));
        QVERIFY(!isShown(child(m_window.get(), QStringLiteral("historyList"))));
        save(window, QStringLiteral("signed-out"));
    }
};

VELOR_TEST(HistoryViewsTest)
#include "HistoryViewsTest.moc"
