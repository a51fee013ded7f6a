// The dashboard's rules apart from its view: the keycaps' flow, where the version footer goes,
// the figures' texts, the version line and which bindings the shortcuts card shows.

#include "core/BundleInfo.h"
#include "window/DashboardKeycapsLayout.h"
#include "window/DashboardView.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QScopeGuard>
#include <QtTest>

namespace {

using Flow = DashboardKeycapsLayout::Flow;

// "40x24 50x24" → the sizes.
QList<QSizeF> sizesOf(const QString &text)
{
    // Skipping empty parts makes an empty text give an empty list, which the "no keycaps" rows
    // need; a plain split would yield one empty part, read as a 0x0 keycap.
    QList<QSizeF> sizes;
    for (const QString &size : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        sizes << QSizeF(size.section(QLatin1Char('x'), 0, 0).toDouble(), size.section(QLatin1Char('x'), 1).toDouble());
    return sizes;
}

// The positions as "x,y x,y".
QString positionsOf(const Flow &flow)
{
    // The number form drops trailing zeros, so 46.0 is written "46" and the expected texts can use
    // plain whole numbers. An empty flow joins to an empty text.
    QStringList parts;
    for (const QPointF &point : flow.positions)
        parts << QStringLiteral("%1,%2").arg(point.x()).arg(point.y());
    return parts.join(QLatin1Char(' '));
}

// "dictate=Fn|Fn+Shift translate=" → the table (an action with nothing after "=" has an empty
// list; an action not named is missing).
ShortcutMap shortcutsOf(const QString &text)
{
    // Turns one spec such as "Ctrl+D" into a shortcut by adding each part to a default-made one:
    // modifiers are or-ed together, a key name sets the key code. A part that matches no name is
    // passed over, so a new key or modifier in a test row must be added here first.
    const auto binding = [](const QString &spec) {
        KeyboardShortcut shortcut;
        for (const QString &part : spec.split(QLatin1Char('+'))) {
            if (part == QLatin1String("Fn"))
                shortcut.modifiers |= ShortcutModifiers::function;
            else if (part == QLatin1String("Shift"))
                shortcut.modifiers |= ShortcutModifiers::shift;
            else if (part == QLatin1String("Ctrl"))
                shortcut.modifiers |= ShortcutModifiers::control;
            else if (part == QLatin1String("Space"))
                shortcut.keyCode = 49;
            else if (part == QLatin1String("D"))
                shortcut.keyCode = 2;
        }
        return shortcut;
    };
    ShortcutMap map;
    for (const QString &entry : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The name before "=" has to be a raw value that ShortcutAction knows, because the result
        // is dereferenced below without a check.
        const auto action = ShortcutAction::fromRawValue(entry.section(QLatin1Char('='), 0, 0));
        QList<KeyboardShortcut> list;
        // With nothing after "=" this loop runs zero times, yet the entry is still stored below.
        // That keeps "empty list" and "missing entry" apart, the difference displayedBinding
        // tests.
        for (const QString &spec : entry.section(QLatin1Char('='), 1).split(QLatin1Char('|'), Qt::SkipEmptyParts))
            list << binding(spec);
        map[*action] = list;
    }
    return map;
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row, so
// a new case is normally a new row. The column names and types must match the QFETCH lines of the
// paired slot.
class DashboardTablesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With a gap of 6 in both directions, a keycap stays on its row while its right edge is at
    // most the limit. Three of 80 in 172: the second spans 86 to 166, the third would end at 252,
    // so it moves to y = 24 + 6 = 30 and the height is 30 + 24 = 54.
    void flow_data()
    {
        QTest::addColumn<QString>("sizes");
        QTest::addColumn<double>("limit"); // below 0: no proposed width
        QTest::addColumn<QString>("positions");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::newRow("one row") << "40x24 50x24" << 172.0 << "0,0 46,0" << 172.0 << 24.0;
        QTest::newRow("wraps onto a second row") << "80x24 80x24 80x24" << 172.0 << "0,0 86,0 0,30" << 172.0 << 54.0;
        // The boundary pair: the second keycap starts at 80 + 6 = 86, so a width of 86 ends at 172
        // and stays, while 87 in the next row ends at 173 and wraps.
        QTest::newRow("ending exactly at the limit stays on the row") << "80x24 86x24" << 172.0 << "0,0 86,0" << 172.0 << 24.0;
        QTest::newRow("one past the limit wraps") << "80x24 87x24" << 172.0 << "0,0 0,30" << 172.0 << 54.0;
        QTest::newRow("an oversized keycap alone") << "300x24" << 172.0 << "0,0" << 172.0 << 24.0;
        // A keycap wider than the limit takes a row of its own and is not shrunk. The one after it
        // wraps as well, giving rows at 0, 30 and 60 and a height of 60 + 24 = 84.
        QTest::newRow("an oversized keycap between others") << "40x24 300x24 40x24" << 172.0 << "0,0 0,30 0,60" << 172.0 << 84.0;
        // The second row takes its height from the 30 high keycap: 24 + 6 + 30 = 60. The small one
        // fits beside it, from 150 + 6 = 156 to 166.
        QTest::newRow("rows as high as their highest keycap") << "40x24 150x30 10x20" << 172.0 << "0,0 0,30 156,30" << 172.0 << 60.0;
        QTest::newRow("no keycaps") << "" << 172.0 << "" << 172.0 << 0.0;
        QTest::newRow("no keycaps, no proposed width") << "" << -1.0 << "" << 0.0 << 0.0;
        // With a limit the reported width is the limit itself; without one it is summed with a gap
        // after each keycap, the last included: 40 + 6 + 50 + 6 = 102.
        QTest::newRow("no proposed width: one row") << "40x24 50x24" << -1.0 << "0,0 46,0" << 102.0 << 24.0;
        // Zero is a real limit, unlike a negative one in this table. The first keycap of a row is
        // placed even though it does not fit, so no empty row comes before it.
        QTest::newRow("zero width: one keycap a row") << "40x24 50x24" << 0.0 << "0,0 0,30" << 0.0 << 54.0;
    }

    void flow()
    {
        QFETCH(QString, sizes);
        QFETCH(double, limit);
        QFETCH(QString, positions);
        QFETCH(double, width);
        QFETCH(double, height);
        const Flow flow = DashboardKeycapsLayout::flow(sizesOf(sizes), limit < 0 ? std::nullopt : std::optional(limit), 6);
        QCOMPARE(positionsOf(flow), positions);
        QCOMPARE(flow.width, width);
        QCOMPARE(flow.height, height);
    }

    // The right edge is the page width less the scroller, the left edge is the rail's x less 20,
    // and the inset is the distance from the rail's right edge to the footer's. For the first row
    // the assumed rail spans 564 to 768: left 544, right 790, inset 790 − 768 = 22, width 790 −
    // 544 = 246.
    void footerGeometry_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("scroller");
        QTest::addColumn<QRectF>("rail"); // a null rect: not reported yet
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        QTest::addColumn<double>("inset");
        QTest::addColumn<double>("footerWidth");
        // Assumed: a 204 rail 32 from the right edge, so x = 800 − 236.
        QTest::newRow("before the rail reports") << 800.0 << 10.0 << QRectF() << 544.0 << 790.0 << 22.0 << 246.0;
        QTest::newRow("after the rail reports") << 800.0 << 10.0 << QRectF(520, 0, 204, 0) << 500.0 << 790.0 << 66.0 << 290.0;
        QTest::newRow("narrow page: left raised to 0") << 100.0 << 10.0 << QRectF() << 0.0 << 90.0 << 22.0 << 90.0;
        // Here the left edge stays at 400 − 20 = 380 although it lies past the right edge at 290.
        // The width of −90 and the inset of 290 − 604 = −314 are what get raised to 0.
        QTest::newRow("rail beyond the scroller: inset and width raised to 0")
            << 300.0 << 10.0 << QRectF(400, 0, 204, 0) << 380.0 << 290.0 << 0.0 << 0.0;
        QTest::newRow("scroller wider than the page: right raised to 0") << 5.0 << 10.0 << QRectF(0, 0, 204, 0) << 0.0 << 0.0 << 0.0 << 0.0;
    }

    void footerGeometry()
    {
        QFETCH(double, width);
        QFETCH(double, scroller);
        QFETCH(QRectF, rail);
        QFETCH(double, left);
        QFETCH(double, right);
        QFETCH(double, inset);
        QFETCH(double, footerWidth);
        // A QRectF is null when both its width and its height are 0, so the rails of 204 by 0 in
        // the table still count as reported.
        const auto geometry = DashboardView::footerGeometry(width, scroller, rail.isNull() ? std::nullopt : std::optional(rail));
        QCOMPARE(geometry, (DashboardView::FooterGeometry{left, right, inset, footerWidth}));
    }

    // Below a minute the seconds are shown; from there on they are cut off, not rounded, so 3599
    // gives 59 minutes. A minutes part of 0 is left out after whole hours, as 7200 shows.
    void durationText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::newRow("negative") << qint64(-5) << "0 秒" << "0 s";
        QTest::newRow("none") << qint64(0) << "0 秒" << "0 s";
        QTest::newRow("59 s") << qint64(59) << "59 秒" << "59 s";
        QTest::newRow("60 s") << qint64(60) << "1 分" << "1 min";
        QTest::newRow("3599 s") << qint64(3599) << "59 分" << "59 min";
        QTest::newRow("3600 s") << qint64(3600) << "1 小时" << "1 h";
        QTest::newRow("3660 s") << qint64(3660) << "1 小时 1 分" << "1 h 1 min";
        QTest::newRow("7200 s") << qint64(7200) << "2 小时" << "2 h";
        QTest::newRow("many hours, plain digits") << qint64(3600 * 1234 + 59 * 60 + 59) << "1234 小时 59 分" << "1234 h 59 min";
    }

    void durationText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        {
            // The inner block ends the Chinese scope before the English one starts.
            TestHelpers::L10nScope scope(AppLanguage::simplifiedChinese);
            QCOMPARE(DashboardView::durationText(seconds), chinese);
        }
        TestHelpers::L10nScope scope(AppLanguage::english);
        QCOMPARE(DashboardView::durationText(seconds), english);
    }

    // The ratio divides by at least 1 and is held between 0 and 1, while the text keeps the real
    // limit: 5 of 0 is 5 / 1, cut to 1, yet reads "5 / 0". A negative used count becomes 0 in
    // both.
    void usage_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("text");
        QTest::newRow("part used") << qint64(12345) << qint64(20000) << 0.61725 << "12,345 / 20,000 字";
        QTest::newRow("negative used counts 0") << qint64(-3) << qint64(100) << 0.0 << "0 / 100 字";
        QTest::newRow("limit 0 divides by 1, shows 0") << qint64(5) << qint64(0) << 1.0 << "5 / 0 字";
        QTest::newRow("nothing of limit 0") << qint64(0) << qint64(0) << 0.0 << "0 / 0 字";
        QTest::newRow("negative limit shown as it is") << qint64(0) << qint64(-10) << 0.0 << "0 / -10 字";
        QTest::newRow("above the limit: full, both shown") << qint64(25000) << qint64(20000) << 1.0 << "25,000 / 20,000 字";
        QTest::newRow("a little of a large limit") << qint64(1) << qint64(1000000) << 0.000001 << "1 / 1,000,000 字";
    }

    void usage()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, limit);
        QFETCH(double, ratio);
        QFETCH(QString, text);
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        // An absolute tolerance, since a relative comparison is of no use where 0 is expected. It
        // is far below the smallest ratio in the table, 0.000001.
        QVERIFY(qAbs(DashboardView::usageRatio({used, limit}) - ratio) < 1e-12);
        QCOMPARE(DashboardView::usageText({used, limit}), text);
    }

    void figureTexts()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        QCOMPARE(DashboardView::charactersText(1234567), QStringLiteral("1,234,567 字"));
        QCOMPARE(DashboardView::charactersText(0), QStringLiteral("0 字"));
        QCOMPARE(DashboardView::speedText(12345), QStringLiteral("12345 字/分钟")); // not grouped
        TestHelpers::L10nScope english(AppLanguage::english);
        QCOMPARE(DashboardView::speedText(90), QStringLiteral("90 chars/min"));
    }

    void versionText_data()
    {
        QTest::addColumn<QVariant>("shortVersion"); // invalid: missing
        QTest::addColumn<QVariant>("build");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << QVariant("1.4.2") << QVariant("318") << "1.4.2 (318)";
        QTest::newRow("no short version") << QVariant() << QVariant("318") << "? (318)";
        QTest::newRow("no build") << QVariant("1.4.2") << QVariant() << "1.4.2 (?)";
        QTest::newRow("neither") << QVariant() << QVariant() << "? (?)";
    }

    void versionText()
    {
        QFETCH(QVariant, shortVersion);
        QFETCH(QVariant, build);
        QFETCH(QString, expected);
        // Maps an invalid variant to no value, which the version line shows as "?".
        const auto value = [](const QVariant &v) { return v.isValid() ? std::optional(v.toString()) : std::nullopt; };
        QCOMPARE(DashboardView::versionText(value(shortVersion), value(build)), expected);
        // The running build's keys, as the bundle information gives them.
        const auto restore = qScopeGuard([] { BundleInfo::clearOverrides(); });
        // The same row is checked a second time through the overload without arguments, which has
        // to find both values in the bundle information. An override without a value stands for a
        // missing key.
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kShortVersion), value(shortVersion));
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kBuildVersion), value(build));
        QCOMPARE(DashboardView::versionText(), expected);
    }

    // Just the exact value "off" hides an action: translation hides translate and sayIt hides ask.
    // An unknown value such as "maybe" leaves the action listed.
    void visibleShortcutActions_data()
    {
        QTest::addColumn<QString>("features"); // "key=value …"; "-": no entitlements at all
        QTest::addColumn<QString>("actions");
        QTest::newRow("no quota") << "-" << "dictate translate ask";
        QTest::newRow("no switches") << "" << "dictate translate ask";
        QTest::newRow("translation off") << "translation=off" << "dictate ask";
        QTest::newRow("sayIt off") << "sayIt=off" << "dictate translate";
        QTest::newRow("both off: dictate stays") << "translation=off sayIt=off" << "dictate";
        QTest::newRow("on and unknown values") << "translation=on sayIt=maybe" << "dictate translate ask";
        QTest::newRow("other switches do not matter") << "voiceAgent=off" << "dictate translate ask";
    }

    void visibleShortcutActions()
    {
        QFETCH(QString, features);
        QFETCH(QString, actions);
        std::optional<Entitlements> entitlements;
        // "-" leaves the optional empty, while an empty text gives entitlements with an empty
        // table. Both must list the three actions, but they reach the function as different input.
        if (features != QLatin1String("-")) {
            entitlements = Entitlements{};
            std::map<QString, QString> table;
            for (const QString &pair : features.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                table[pair.section(QLatin1Char('='), 0, 0)] = pair.section(QLatin1Char('='), 1);
            entitlements->features = table;
        }
        QStringList listed;
        for (const ShortcutAction action : DashboardView::visibleShortcutActions(entitlements))
            listed << action.rawValue();
        // Comparing the joined names checks the order of the actions as well as their presence.
        QCOMPARE(listed.join(QLatin1Char(' ')), actions);
    }

    void displayedBinding_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected"); // the binding's table form, "-" for none, "default"
        QTest::newRow("missing entry: the default") << "translate=Fn+Shift" << "dictate" << "default";
        QTest::newRow("missing entry of translate") << "" << "translate" << "default";
        QTest::newRow("empty list: none") << "dictate=" << "dictate" << "-";
        QTest::newRow("one binding") << "ask=Ctrl+Space" << "ask" << "Ctrl+Space";
        QTest::newRow("several bindings: the last") << "dictate=Fn|Ctrl+D|Fn+Shift" << "dictate" << "Fn+Shift";
    }

    void displayedBinding()
    {
        QFETCH(QString, table);
        QFETCH(QString, action);
        QFETCH(QString, expected);
        const ShortcutAction which = *ShortcutAction::fromRawValue(action);
        const auto shown = DashboardView::displayedBinding(shortcutsOf(table), which);
        // A text other than "-" and "default" goes through the same parser as the table. It is put
        // under dictate whatever action is tested, because the binding alone is compared:
        // "Ctrl+Space" for ask is read from "dictate=Ctrl+Space".
        if (expected == QLatin1String("-"))
            QVERIFY(!shown);
        else if (expected == QLatin1String("default"))
            QCOMPARE(shown, std::optional(KeyboardShortcut::defaultShortcut(which)));
        else
            QCOMPARE(shown, std::optional(shortcutsOf(QStringLiteral("dictate=") + expected).at(ShortcutAction::dictate).constFirst()));
    }
};

// The .moc include below has to stay, as the class with Q_OBJECT is defined in this source file
// and not in a header.
VELOR_TEST(DashboardTablesTest)
#include "DashboardTablesTest.moc"
