// The main window's destinations, its one routing rule and the figures its views are drawn from.

#include "account/AccountDisplayName.h"
#include "app/VelorSymbols.h"
#include "window/DashboardView.h"
#include "window/NavigationRouter.h"
#include "window/SidebarItem.h"
#include "window/MainWindowGeometry.h"
#include "window/SidebarUsage.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The router's signals in the order they came, with the state each one saw.
QStringList recordSignals(NavigationRouter &router, const std::function<void()> &action)
{
    QStringList seen;
    // The connections below have no context object, so the slots run directly inside the emit. The
    // string therefore shows the router as it stood at that moment, for example "selection
    // history/settings" while the old modal item is still set.
    const auto state = [&router] { return router.selectionRawValue() + QLatin1Char('/') + router.modalItemRawValue(); };
    auto a = QObject::connect(&router, &NavigationRouter::selectionChanged, [&] { seen << QStringLiteral("selection ") + state(); });
    auto b = QObject::connect(&router, &NavigationRouter::modalItemChanged, [&] { seen << QStringLiteral("modal ") + state(); });
    action();
    // The slots hold references to the local `seen` and `state`, so both connections must end
    // before the return. A later signal from the router would otherwise write to a list that no
    // longer exists.
    QObject::disconnect(a);
    QObject::disconnect(b);
    return seen;
}

} // namespace

// QtTest fills the rows of a slot from the slot of the same name with `_data` added, then runs the
// slot once per row. The expected tables are spelled out as literals, so a changed item, symbol or
// figure has to be changed here too.
class MainWindowTablesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void itemsInOrderWithTheirTable()
    {
        // One pass builds four parallel lists, and each is compared whole. A swapped order
        // therefore fails just as a wrong entry does, and position n in the keys and symbols
        // belongs to position n in the raw values.
        const QList<SidebarItem> &items = allSidebarItems();
        QCOMPARE(items.size(), 11);
        QStringList raw, keys, symbols, primaries;
        for (SidebarItem item : items) {
            raw << rawValue(item);
            keys << sidebarItemTitleKey(item);
            symbols << sidebarItemSymbol(item);
            if (isPrimary(item))
                primaries << rawValue(item);
        }
        QCOMPARE(raw, (QStringList{"home", "history", "context", "skills", "souls", "profile", "invites", "settings",
                                   "notifications", "feedback", "account"}));
        QCOMPARE(keys, (QStringList{"首页", "历史", "资料", "技能", "我的灵魂", "个人资料", "邀请好友", "设置", "通知公告",
                                    "帮助与反馈", "我的"}));
        QCOMPARE(symbols, (QStringList{"house", "clock", "square.stack.3d.up", "scroll", "theatermasks", "person.text.rectangle",
                                       "gift", "gearshape", "bell", "questionmark.circle", "person.crop.circle"}));
        // The primary items keep their relative order from the full list, which puts account after
        // context although seven other items lie between them.
        QCOMPARE(primaries, (QStringList{"home", "history", "context", "account"}));
        // Every symbol has a drawing in the set (the views take them from this table).
        for (const QString &symbol : symbols)
            QVERIFY2(VelorSymbols::resourcePath(symbol), qPrintable(symbol));
        // The title depends on the current language, so English is set for the rest of this slot
        // before the lookup. The key 设置 from the table above then reads "Settings".
        TestHelpers::L10nScope english(AppLanguage::english);
        QCOMPARE(sidebarItemTitle(SidebarItem::settings), QStringLiteral("Settings"));
    }

    void constructionFromTheExactRawValueOnly_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected"); // empty: no item
        QTest::newRow("exact") << "notifications" << "notifications";
        QTest::newRow("other case") << "Notifications" << "";
        QTest::newRow("upper case") << "HOME" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("unknown") << "dashboard" << "";
        // The lookup does not trim: one leading space is enough to miss "home", just as a change
        // of case is.
        QTest::newRow("padded") << " home" << "";
    }

    void constructionFromTheExactRawValueOnly()
    {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        const auto item = sidebarItemFromRawValue(raw);
        // A missing item becomes a null QString, and QString's comparison treats null and empty as
        // equal. That lets one comparison cover both the found and the not-found rows.
        QCOMPARE(item ? rawValue(*item) : QString(), expected);
    }

    // Each row: navigations from a fresh router, then the state.
    void routerSequences_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("modal");
        QTest::newRow("fresh") << QStringList{} << "home" << "";
        // Settings opens as a modal over home, then souls takes its place. There is one modal slot
        // and no stack, and the selection stays on home throughout.
        QTest::newRow("settings then souls") << QStringList{"settings", "souls"} << "home" << "souls";
        QTest::newRow("history while feedback is open") << QStringList{"feedback", "history"} << "history" << "";
        // Context is selected, settings opens above it, and the second context names the page
        // already selected. The modal must still close, so navigation cannot return early when the
        // selection is unchanged.
        QTest::newRow("current primary page closes a modal") << QStringList{"context", "settings", "context"} << "context" << "";
        QTest::newRow("account is primary") << QStringList{"account"} << "account" << "";
        QTest::newRow("modal keeps the page beneath") << QStringList{"history", "notifications"} << "history" << "notifications";
    }

    void routerSequences()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, selection);
        QFETCH(QString, modal);
        // A new router for each row makes the steps start from home with no modal, which the
        // expected states rely on.
        NavigationRouter router;
        QVERIFY(!router.dictionaryAddRequested());
        for (const QString &step : steps)
            router.navigateTo(step);
        QCOMPARE(router.selectionRawValue(), selection);
        QCOMPARE(router.modalItemRawValue(), modal);
        // The modal is exposed both as an optional and as a raw string, and the two must agree on
        // whether something is open.
        QCOMPARE(router.modalItem().has_value(), !modal.isEmpty());
        // Moving between pages must not raise the add-word request by itself; it was false before
        // the steps and has to be false after them.
        QVERIFY(!router.dictionaryAddRequested());
    }

    // A primary page announces the page switch first and the modal close second, also when
    // neither changes; a modal page touches only the modal item.
    void navigateWritesSelectionThenClearsTheModal()
    {
        NavigationRouter router;
        // The router is already on home with nothing open, yet both signals are expected. A guard
        // that emits on real changes only would break this.
        QCOMPARE(recordSignals(router, [&] { router.navigate(SidebarItem::home); }),
                 (QStringList{"selection home/", "modal home/"}));
        QCOMPARE(recordSignals(router, [&] { router.navigate(SidebarItem::settings); }), (QStringList{"modal home/settings"}));
        // The first entry still shows settings because the selection is written and announced
        // before the modal item is cleared. A slot on selectionChanged can therefore see the new
        // page together with the old modal.
        QCOMPARE(recordSignals(router, [&] { router.navigate(SidebarItem::history); }),
                 (QStringList{"selection history/settings", "modal history/"}));
        // The selection binding's setter navigates.
        router.setProperty("selection", QStringLiteral("souls"));
        // Souls is a modal item, so writing it to the selection property opens it and leaves the
        // selection on history. What is read back from the property then differs from what was
        // written.
        QCOMPARE(router.selectionRawValue(), QStringLiteral("history"));
        QCOMPARE(router.modalItemRawValue(), QStringLiteral("souls"));
        router.closeModal();
        QVERIFY(!router.modalItem());
    }

    // The request is a flag that outlives navigation: it is raised on context, survives a trip to
    // settings and back, and is cleared only by the explicit write of false.
    void addWordRequestStaysUntilTaken()
    {
        NavigationRouter router;
        QSignalSpy changed(&router, &NavigationRouter::dictionaryAddRequestedChanged);
        router.navigate(SidebarItem::context);
        router.setDictionaryAddRequested(true);
        router.navigate(SidebarItem::settings);
        router.navigate(SidebarItem::context);
        QVERIFY(router.dictionaryAddRequested());
        router.setProperty("dictionaryAddRequested", false);
        QVERIFY(!router.dictionaryAddRequested());
        // Two changes are counted, one for setting the flag and one for clearing it. The
        // navigations in between must add none.
        QCOMPARE(changed.size(), 2);
    }

    // The rows sit on both sides of the size limits. The width is 1040 for windows 1280 and 2000
    // wide, so it stops growing there, while the height goes from 688, which is 800 × 0.86, to
    // 740.
    void modalCardSize_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<QSizeF>("card");
        QTest::newRow("1280 × 800") << QSizeF(1280, 800) << QSizeF(1040, 688);
        // Width and height follow different rules here: 842.8 is 980 × 0.86, but 560 × 0.86 would
        // be 481.6, and the expected 488 is 560 less 72.
        QTest::newRow("980 × 560") << QSizeF(980, 560) << QSizeF(842.8, 488);
        QTest::newRow("800 × 600") << QSizeF(800, 600) << QSizeF(720, 520);
        // A minimum size wins over fitting the window, so callers have to cope with a card that is
        // wider and taller than the window it lies in.
        QTest::newRow("300 × 300, larger than the window") << QSizeF(300, 300) << QSizeF(320, 360);
        QTest::newRow("2000 × 1400") << QSizeF(2000, 1400) << QSizeF(1040, 740);
    }

    void modalCardSize()
    {
        QFETCH(QSizeF, window);
        QFETCH(QSizeF, card);
        // The leading `::` is needed because this slot has the same name as the free function and
        // hides it inside the class.
        const QSizeF size = ::modalCardSize(window);
        // Values such as 842.8 have no exact binary form, so the sizes are compared within 1e-9.
        // On failure the message gives the size that was computed.
        QVERIFY2(qAbs(size.width() - card.width()) < 1e-9 && qAbs(size.height() - card.height()) < 1e-9,
                 qPrintable(QStringLiteral("%1 × %2").arg(size.width()).arg(size.height())));
    }

    void homeGlyphPoints_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<QString>("svg");
        // With a 100 by 100 rect at the origin, the points read as percentages of the width and
        // height, which makes this the row to derive the other two from.
        QTest::newRow("square") << QRectF(0, 0, 100, 100)
                                << QList<QPointF>{{16, 90}, {16, 44}, {50, 12}, {84, 44}, {84, 90}, {16, 90}, {40, 90}, {40, 66}, {60, 66}, {60, 90}}
                                << "M 16 90 L 16 44 L 50 12 L 84 44 L 84 90 Z M 40 90 L 40 66 L 60 66 L 60 90";
        // The origin is added after scaling: 16 becomes 10 + 16 = 26 and 90 becomes 20 + 90 = 110.
        QTest::newRow("offset") << QRectF(10, 20, 100, 100)
                                << QList<QPointF>{{26, 110}, {26, 64}, {60, 32}, {94, 64}, {94, 110}, {26, 110}, {50, 110}, {50, 86}, {70, 86}, {70, 110}}
                                << "M 26 110 L 26 64 L 60 32 L 94 64 L 94 110 Z M 50 110 L 50 86 L 70 86 L 70 110";
        // Each axis scales on its own and the shape is not kept in proportion: x 16 gives 0.16 ×
        // 200 = 32, and y 90 gives 0.90 × 50 = 45.
        QTest::newRow("stretched") << QRectF(0, 0, 200, 50)
                                   << QList<QPointF>{{32, 45}, {32, 22}, {100, 6}, {168, 22}, {168, 45}, {32, 45}, {80, 45}, {80, 33}, {120, 33}, {120, 45}}
                                   << "M 32 45 L 32 22 L 100 6 L 168 22 L 168 45 Z M 80 45 L 80 33 L 120 33 L 120 45";
    }

    // Two subpaths: the outline closed back to its start, the door open (no edge on the floor).
    void homeGlyphPoints()
    {
        QFETCH(QRectF, rect);
        QFETCH(QList<QPointF>, points);
        QFETCH(QString, svg);
        const QPainterPath path = homeGlyphPath(rect);
        QCOMPARE(path.elementCount(), points.size());
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            QVERIFY2(qAbs(e.x - points[i].x()) < 1e-9 && qAbs(e.y - points[i].y()) < 1e-9, qPrintable(QString::number(i)));
            // Elements 0 to 5 are the outline, with 5 the line back to its start, and 6 to 9 are
            // the door. A move is therefore expected at 0 and 6 and a line everywhere else.
            QCOMPARE(e.type, (i == 0 || i == 6) ? QPainterPath::MoveToElement : QPainterPath::LineToElement);
        }
        // The text form writes Z where the painter path holds element 5, so the SVG names nine
        // points against the path's ten elements.
        QCOMPARE(homeGlyphSvgPath(rect), svg);
    }

    void todayUsage_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("unlimited");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("text");
        // The ratio is 12345 / 20000 = 0.61725, and the text groups the digits by thousands.
        QTest::newRow("part used") << qint64(12345) << qint64(20000) << false << 0.61725 << "今日 12,345 / 20,000 字";
        // `usageRatio` receives the daily figures without the unlimited flag, so the 1.0 here
        // comes from the limit of 0, as in the next row. The flag shows in the text, which drops
        // the limit.
        QTest::newRow("unlimited") << qint64(800) << qint64(0) << true << 1.0 << "今日 800 字";
        QTest::newRow("limit 0") << qint64(5) << qint64(0) << false << 1.0 << "今日 5 / 0 字";
        // The ratio is held between 0 and 1 while the text keeps the raw figures: -3 gives 0.0,
        // and 25000 of 20000, which is 1.25, gives 1.0 in the next row.
        QTest::newRow("negative used") << qint64(-3) << qint64(100) << false << 0.0 << "今日 -3 / 100 字";
        QTest::newRow("over the limit") << qint64(25000) << qint64(20000) << false << 1.0 << "今日 25,000 / 20,000 字";
    }

    void todayUsage()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, limit);
        QFETCH(bool, unlimited);
        QFETCH(double, ratio);
        QFETCH(QString, text);
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        QuotaSnapshot quota;
        quota.daily = {used, limit};
        quota.unlimited = unlimited;
        QVERIFY(qAbs(DashboardView::usageRatio(quota.daily) - ratio) < 1e-12);
        QCOMPARE(todayUsageText(quota), text);
    }

    void accountDisplayName_data()
    {
        // The columns are QVariant so that a row can tell an absent value, an invalid variant,
        // from a text that is present but blank.
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QVariant>("email");
        QTest::addColumn<QVariant>("phone");
        QTest::addColumn<QString>("expected");
        const QVariant none;
        QTest::newRow("name first") << QVariant("  Ada ") << QVariant("ada@example.com") << QVariant("+8613800000000") << "Ada";
        // A name of white space counts as missing, so the e-mail is used. The order is name,
        // e-mail, phone, then a general text, and the row above shows that the chosen name is
        // trimmed.
        QTest::newRow("blank name falls through") << QVariant(" \t") << QVariant("ada@example.com") << none << "ada@example.com";
        QTest::newRow("no name, blank e-mail") << none << QVariant("") << QVariant("+8613800000000") << "+8613800000000";
        QTest::newRow("none of them") << none << QVariant(" ") << none << "Velor user";
    }

    void accountDisplayName()
    {
        QFETCH(QVariant, name);
        QFETCH(QVariant, email);
        QFETCH(QVariant, phone);
        QFETCH(QString, expected);
        TestHelpers::L10nScope english(AppLanguage::english);
        // Turns an invalid variant into nullopt and anything else, blank texts included, into a
        // string, so the function under test does the blank check itself.
        const auto text = [](const QVariant &v) { return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt; };
        QCOMPARE(::accountDisplayName(text(name), text(email), text(phone)), expected);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file, so
// its meta-object code must be compiled in here.
VELOR_TEST(MainWindowTablesTest)
#include "MainWindowTablesTest.moc"
