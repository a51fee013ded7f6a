// The translation-language list (its sections, tick, scrolling and clicks) and the controller's
// list and live-caption panels on fake time, with the outside-click monitors of a scripted
// keyboard.

#include "answer/StreamingLineMotion.h"
#include "hud/FloatingHUDPanel.h"
#include "hud/HUDController.h"
#include "hud/HUDNoticeRules.h"
#include "hud/TranslateLanguageSections.h"
#include "speech/LiveCaptionText.h"

#include "fakes/FakeFloatingPanelSystem.h"
#include "fakes/FakeGlobalKeyboard.h"
#include "fakes/FakeTime.h"
#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QFontMetricsF>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

using namespace std::chrono_literals;
using Mode = ShortcutHUDView::Mode;
using Language = TranslationTargetLanguage;

namespace {

// The items under `root` named `name`, through the visual tree (a Repeater's rows are not QObject
// children of the list).
QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    // Collects matches parent first, then child by child, so the order is that of the visual tree.
    // A null root gives an empty list.
    QList<QQuickItem *> found;
    if (!root)
        return found;
    if (root->objectName() == name)
        found.append(root);
    for (QQuickItem *child : root->childItems())
        found += itemsNamed(child, name);
    return found;
}
// value(0) of an empty list is null, and a null root is accepted, so lookups can be nested: if the
// outer item is missing, the inner search simply returns null too.
QQuickItem *itemNamed(QQuickItem *root, const QString &name) { return itemsNamed(root, name).value(0); }

// The language, time, window system and keyboard come before the controller, which may use them
// from its construction on. The controller is given the address of `keyboard`, so that member has
// to outlive it. The language is fixed because tests compare translated titles.
struct Fixture {
    explicit Fixture(AppLanguage language = AppLanguage::simplifiedChinese) : l10n(language) { hud.setKeyboard(&keyboard); }
    TestHelpers::L10nScope l10n;
    FakeTimeScope time;
    FakeFloatingPanelSystem system;
    FakeGlobalKeyboard keyboard;
    std::unique_ptr<HUDController> owned = std::make_unique<HUDController>();
    HUDController &hud = *owned;
    // Every callback of a round writes here, in the order of the calls: "open", "close", "pick"
    // with a language code, and "cancel". One comparison thus checks both that a report came once
    // and that no other came with it.
    QStringList reports;


    ~Fixture()
    {
        // Resets the controller in the destructor's body, while all members still exist. A
        // callback that runs during the teardown can still write to `reports`, although that
        // member is declared after `owned`.
        owned.reset();
        QTest::qWait(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // "close" means closed without a pick; a pick reports its code instead. The callbacks capture
    // this fixture, so the entry must not be used after it.
    HUDLanguageEntry entry(Language selected = Language::english)
    {
        return {selected, [this] { reports << QStringLiteral("open"); }, [this] { reports << QStringLiteral("close"); },
                [this](Language language) { reports << QStringLiteral("pick ") + TranslationTargetLanguages::code(language); }};
    }
    // A translation round recording with the language chip.
    void record(Language selected = Language::english)
    {
        // The cancel callback gives the round its Escape binding, and micReady skips the warming
        // state. The language entry is what puts the chip on the capsule and lets the list open.
        HUDControlling::Listening request;
        request.mode = Mode::translate;
        request.onCancel = [this] { reports << QStringLiteral("cancel"); };
        request.onConfirm = [] {};
        request.micReady = true;
        request.languageEntry = entry(selected);
        hud.showListening(request);
    }
    // Rows are found by their object name, "languageRow-" plus the code. Returns null when no list
    // is open, so a test can pass languagePanel() without checking it first.
    static QQuickItem *row(FloatingHUDPanel *list, const QString &code)
    {
        return list ? itemNamed(list->content(), QStringLiteral("languageRow-") + code) : nullptr;
    }
    // The window in the event is what decides between a click inside and one outside; the position
    // is left alone.
    KeyboardEvent click(QWindow *window) const
    {
        KeyboardEvent event = keyboard.makeEvent(KeyboardEvent::Type::leftMouseDown, 0);
        event.window = window;
        return event;
    }
};

// A list on its own, in an engine of the test's.
struct StandaloneList {
    // The order matters for teardown: the item goes first, then the component, then the engine
    // both depend on.
    QQmlEngine engine;
    QQmlComponent component{&engine};
    std::unique_ptr<QQuickItem> item;
    explicit StandaloneList(const QString &code, bool opaque = false)
    {
        // Makes `import Velor` resolve to the module in the program's resources; it has to be set
        // before the component is compiled.
        engine.addImportPath(QStringLiteral("qrc:/"));
        component.setData("import Velor\nTranslateLanguageList {}\n", QUrl(QStringLiteral("qrc:/test/List.qml")));
        // Initial properties are set before the item is completed, so the list knows the selected
        // language when it chooses its first scroll position. The caller owns the created object,
        // hence the unique_ptr. If creation fails, `item` stays null, the reason is printed and
        // the test's own check stops it.
        item.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("selectedCode"), code}, {QStringLiteral("opaque"), opaque}})));
        if (!item)
            qWarning() << component.errorString();
    }
    [[nodiscard]] QQuickItem *find(const QString &name) const { return itemNamed(item.get(), name); }
};

} // namespace

// Works on three levels. The list is checked alone through StandaloneList, the placement rules as
// plain functions on rectangles, and the controller through Fixture. The placement rules then
// supply the expected positions of the live caption strip, so their own tables carry the numbers
// in full.
class HUDLanguageListTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Set before any Quick window exists, because the choice cannot change once a scene graph has
    // started.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void sections()
    {
        const TranslateLanguageSections sections = TranslateLanguageSections::make();
        QCOMPARE(sections.pinned, (QList<Language>{Language::automatic, Language::english, Language::chinese,
                                                   Language::traditionalChinese, Language::japanese, Language::korean}));
        // Six pinned languages and 23 others make the 29 rows that the height of the scrolled
        // content is computed from below.
        QCOMPARE(sections.rest.size(), 23);
        QCOMPARE(sections.rest.first(), Language::french);
        QCOMPARE(sections.rest.last(), Language::swedish);
    }

    // The pinned rows end at 6 + 6 · 30 = 186, inside the list's 252, so selecting one of them
    // leaves the list at the top. The scrolling rows are the first and the last of the rest.
    void tickAndScroll_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("automatic: first pinned, nothing scrolls") << "auto" << false;
        QTest::newRow("Korean: last pinned, nothing scrolls") << "ko" << false;
        QTest::newRow("Swedish: the last row comes to the middle") << "sv" << true;
        QTest::newRow("French: the first rest row, centred") << "fr" << true;
    }
    void tickAndScroll()
    {
        QFETCH(QString, code);
        QFETCH(bool, scrolls);
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        StandaloneList list(code);
        QVERIFY(list.item);
        QCOMPARE(list.item->width(), 204.0);
        QCOMPARE(list.item->height(), 252.0);
        // Rows carry a tick item whether selected or not, and opacity switches it. Counting the
        // items would therefore prove nothing; exactly one has to be opaque and the others fully
        // transparent.
        int ticked = 0;
        for (QQuickItem *tick : itemsNamed(list.item.get(), QStringLiteral("tick"))) {
            ticked += tick->opacity() == 1 ? 1 : 0;
            QVERIFY(tick->opacity() == 1 || tick->opacity() == 0);
        }
        QCOMPARE(ticked, 1);
        QCOMPARE(itemsNamed(list.item.get(), QStringLiteral("languageSeparator")).size(), 1);
        auto *scroller = list.find(QStringLiteral("languageScroller"));
        QVERIFY(scroller);
        const double contentY = scroller->property("contentY").toDouble();
        if (!scrolls) {
            QCOMPARE(contentY, 0.0);
            return;
        }
        // The row's middle: 6 above the list, 30 a row, 11 for the separator.
        const TranslateLanguageSections sections = TranslateLanguageSections::make();
        const auto language = TranslationTargetLanguages::fromCode(code);
        QVERIFY(language);
        // French is the first of the rest: 6 + 180 + 11 + 0 + 15 = 212. Swedish has index 22 and
        // lies 660 further down, at 872.
        const double middle = 6 + 30.0 * sections.pinned.size() + 11 + 30.0 * sections.rest.indexOf(*language) + 15;
        const double contentHeight = scroller->property("contentHeight").toDouble();
        // 6 + 870 + 11 + 6 = 893, so the list can scroll by at most 893 − 252 = 641. French wants
        // 212 − 126 = 86 and gets it; Swedish wants 746 and stops at 641.
        QCOMPARE(contentHeight, 6 + 30.0 * 29 + 11 + 6);
        // Centred, unless the end of the list comes first.
        QCOMPARE(contentY, std::min(middle - 126, contentHeight - 252));
        QVERIFY(contentY > 0);
        // Half a row is added to reach the row's lower edge. For Swedish that is 872 − 641 + 15 =
        // 246, still within 252.
        QVERIFY(middle - contentY + 15 <= 252); // in view
    }

    void theTickedRowIsBoldAndWhite()
    {
        TestHelpers::L10nScope english(AppLanguage::english);
        StandaloneList list(QStringLiteral("ja"));
        QQuickItem *ja = list.find(QStringLiteral("languageRow-ja"));
        QQuickItem *en = list.find(QStringLiteral("languageRow-en"));
        QVERIFY(ja && en);
        // Walks the row level by level and takes the first text item that has some text. The class
        // is compared by name because QQuickText is private to Qt Quick.
        const auto label = [](QQuickItem *row) {
            QList<QQuickItem *> pending{row};
            while (!pending.isEmpty()) {
                QQuickItem *item = pending.takeFirst();
                if (item->metaObject()->className() == QByteArray("QQuickText") && !item->property("text").toString().isEmpty())
                    return item;
                pending += item->childItems();
            }
            // The cast gives both returns the same type, which a lambda without a declared return
            // type needs.
            return static_cast<QQuickItem *>(nullptr);
        };
        QVERIFY(label(ja) && label(en));
        QCOMPARE(label(ja)->property("font").value<QFont>().weight(), QFont::DemiBold);
        QCOMPARE(label(en)->property("font").value<QFont>().weight(), QFont::Normal);
        QCOMPARE(label(ja)->property("color").value<QColor>(), QColor(Qt::white));
        // Compared in whole percent, since a stored alpha may miss 0.86 by a little: 219/255 is
        // 0.8588, which still rounds to 86.
        QCOMPARE(qRound(label(en)->property("color").value<QColor>().alphaF() * 100), 86); // kept in 8 bits
        QCOMPARE(label(en)->property("text").toString(), QStringLiteral("English"));
    }

    // One capsule goes through the ways a list can close: a second tap on the chip, a pick, a
    // click in another application and a click in another window. In each case exactly one report
    // has to follow, and a pick must not be followed by "close" as well.
    void chipTapPickAndOutsideClickReportOnce()
    {
        Fixture f;
        f.record();
        FloatingHUDPanel *capsule = f.hud.mainPanel();

        f.hud.hudState().runLanguageTap();
        QCOMPARE(f.reports, QStringList{QStringLiteral("open")});
        QPointer<FloatingHUDPanel> list = f.hud.languagePanel();
        QVERIFY(list && list->isVisible());
        QCOMPARE(list->size(), QSize(256, 304));
        // Two monitors in total with one of them global: the global one hears clicks in other
        // applications, the local one those in this application's windows. Both kinds are needed
        // to notice an outside click.
        QCOMPARE(f.hud.languageOutsideClickMonitorCount(), 2);
        QCOMPARE(f.keyboard.globalMonitorCount(), 1);

        // Clicks in the list and in the capsule keep it.
        f.keyboard.sendLocal(f.click(list));
        // The capsule counts as inside, because the chip that toggles the list is on it. If this
        // click closed the list, a tap on the chip would close it and then open it again.
        f.keyboard.sendLocal(f.click(capsule));
        QVERIFY(f.hud.hudState().languageListOpen());

        // A tap on the chip while open closes it without a pick; another opens it again.
        f.hud.hudState().runLanguageTap();
        QCOMPARE(f.reports, (QStringList{QStringLiteral("open"), QStringLiteral("close")}));
        QVERIFY(!list || !list->isVisible());
        // The monitors live no longer than the list; one left behind would go on reacting to
        // clicks with nothing to close.
        QCOMPARE(f.keyboard.globalMonitorCount(), 0);
        f.hud.hudState().runLanguageTap();

        // Picking the ticked language still reports it; no close without pick.
        f.reports.clear();
        QQuickItem *row = Fixture::row(f.hud.languagePanel(), QStringLiteral("en"));
        QVERIFY(row);
        // Emits the row's signal by name, so the pick runs through the QML handlers without a
        // simulated mouse press.
        QMetaObject::invokeMethod(row, "tapped");
        QCOMPARE(f.reports, QStringList{QStringLiteral("pick en")});
        QVERIFY(!f.hud.hudState().languageListOpen());
        QVERIFY(!f.hud.languagePanel());

        // Another language is published for the chip.
        f.hud.hudState().runLanguageTap();
        f.reports.clear();
        QMetaObject::invokeMethod(Fixture::row(f.hud.languagePanel(), QStringLiteral("sv")), "tapped");
        QCOMPARE(f.reports, QStringList{QStringLiteral("pick sv")});
        QCOMPARE(f.hud.hudState().language(), std::optional<Language>(Language::swedish));

        // A click in another application closes it on the next turn of the loop.
        f.hud.hudState().runLanguageTap();
        f.reports.clear();
        f.keyboard.sendGlobal(f.keyboard.makeEvent(KeyboardEvent::Type::rightMouseDown, 0));
        // Still open right after the event: the global monitor's closing is deferred, and
        // advancing by 0 ms below lets it run.
        QVERIFY(f.hud.hudState().languageListOpen());
        f.time.advance(0ms);
        QCOMPARE(f.reports, QStringList{QStringLiteral("close")});
        QVERIFY(!f.hud.languagePanel());

        // A click on another window of the application closes it too.
        f.hud.hudState().runLanguageTap();
        f.reports.clear();
        // Is never shown. It serves as a window that is neither the list nor the capsule.
        QWindow other;
        // A local click closes the list within the call, so no time has to pass before the report
        // is checked.
        f.keyboard.sendLocal(f.click(&other));
        QCOMPARE(f.reports, QStringList{QStringLiteral("close")});
        f.keyboard.sendLocal(f.click(&other)); // closed: nothing more
        QCOMPARE(f.reports, QStringList{QStringLiteral("close")});
    }

    // After a pick the chip above the capsule shows its whole title: the title's natural width,
    // never a width the chip took from its own narrowed title.
    void theChipShowsItsWholeTitle_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("title");
        QTest::newRow("Chinese, English") << AppLanguage::simplifiedChinese << "en" << "翻译成英语";
        QTest::newRow("Chinese, Swedish") << AppLanguage::simplifiedChinese << "sv" << "翻译成瑞典语";
        QTest::newRow("English, automatic") << AppLanguage::english << "auto" << "Translate · Auto";
        QTest::newRow("English, Swedish") << AppLanguage::english << "sv" << "Translate to Swedish";
    }
    void theChipShowsItsWholeTitle()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QString, code);
        QFETCH(QString, title);
        Fixture f(language);
        // Starts from Japanese, which is in none of the rows, so every row really changes the
        // title and the chip has to take a new width.
        f.record(Language::japanese);
        f.hud.hudState().runLanguageTap();
        QMetaObject::invokeMethod(Fixture::row(f.hud.languagePanel(), code), "tapped");
        QCOMPARE(f.reports.last(), QStringLiteral("pick ") + code);
        QQuickItem *content = f.hud.capsulePanel()->content();
        QQuickItem *chipTitle = nullptr;
        // Waits on the real event loop, because the Quick items settle there and not on the fake
        // clock. The title item is looked up again on each try, since it may not exist yet or may
        // have been replaced.
        QVERIFY(QTest::qWaitFor([&] {
            chipTitle = itemNamed(itemNamed(content, QStringLiteral("pillRow")), QStringLiteral("chipTitle"));
            return chipTitle && chipTitle->property("text").toString() == title && chipTitle->isVisible();
        }, TestHelpers::kSettleTimeoutMs));
        // The expected width comes from the item's own font and is rounded up: a title cut down to
        // a whole number below its advance would be elided.
        const double natural = std::ceil(QFontMetricsF(chipTitle->property("font").value<QFont>()).horizontalAdvance(title));
        QCOMPARE(TestHelpers::waitForValue([&] { return chipTitle->width(); }, natural), natural);
        QVERIFY(!chipTitle->property("truncated").toBool());
        QQuickItem *pill = itemNamed(content, QStringLiteral("statusPill"));
        QVERIFY(pill->width() > natural + 24);
    }

    // The first cancel closes the list and reports "close"; the recording goes on. The second,
    // with no list open, reaches the round's own cancel.
    void escapeClosesTheListFirst()
    {
        Fixture f;
        f.record();
        f.hud.hudState().runLanguageTap();
        f.reports.clear();
        QVERIFY(f.hud.runActiveCancel());
        QCOMPARE(f.reports, QStringList{QStringLiteral("close")});
        QVERIFY(f.hud.runActiveCancel());
        QCOMPARE(f.reports, (QStringList{QStringLiteral("close"), QStringLiteral("cancel")}));
    }

    // A notice replaces the translation round, so what belonged to it has to go: the list, the
    // chip's language and the click monitors. Counts cannot be negative, so a sum of 0 means
    // neither kind of monitor is left.
    void dismissAndNoticesCloseTheList()
    {
        Fixture f;
        f.record();
        f.hud.hudState().runLanguageTap();
        f.hud.showNotice(QStringLiteral("好"), std::nullopt, {}, std::nullopt);
        QVERIFY(!f.hud.languagePanel());
        QVERIFY(!f.hud.hudState().languageListOpen());
        QCOMPARE(f.hud.hudState().language(), std::nullopt);
        QCOMPARE(f.keyboard.globalMonitorCount() + f.keyboard.localMonitorCount(), 0);
        f.hud.toggleLanguageList(); // no entry any more: nothing
        QVERIFY(!f.hud.hudState().languageListOpen());
    }

    // The list is 256 × 304 and centred on the capsule: 720 − 128 = 592. Its lower edge lies above
    // the capsule's centre by the row's offset less 18. Recording gives 55 − 18 = 37, so the top
    // is 799 − 37 − 304 = 458. Thinking gives 17.16 − 18 = −0.84, which puts the edge at 799.84,
    // rounded to 800, and the top at 496.
    void listPlacement_data()
    {
        QTest::addColumn<bool>("processing");
        QTest::addColumn<QPoint>("origin");
        // A capsule of 398 × 166 at (521, 716): centre (720, 799).
        QTest::newRow("recording: 55 above") << false << QPoint(592, 799 - 37 - 304);
        QTest::newRow("thinking: 17.16 above") << true << QPoint(592, 799 + 1 - 304); // 799 − (−0.84) rounds to 800
    }
    void listPlacement()
    {
        QFETCH(bool, processing);
        QFETCH(QPoint, origin);
        QCOMPARE(HUDNoticeRules::languagePanelOrigin(QRect(521, 716, 398, 166), processing), origin);
    }

    // The strip is 180 × 28 and sits 6 above the offset point. Low: 799 − 17.16 − 6 − 28 = 747.84,
    // rounded to 748; raised: 799 − 55 − 34 = 710; x is 720 − 90 = 630. The last two rows would
    // leave the screen and are held 8 inside it: at the left edge x would be −101 − 90 = −191 and
    // becomes 8.
    void captionPlacement_data()
    {
        QTest::addColumn<QRect>("capsule");
        QTest::addColumn<double>("offset");
        QTest::addColumn<QPoint>("origin");
        QTest::newRow("bottom centre, low") << QRect(521, 716, 398, 166) << 17.16 << QPoint(630, 748);
        QTest::newRow("bottom centre, raised") << QRect(521, 716, 398, 166) << 55.0 << QPoint(630, 710);
        QTest::newRow("top right corner") << QRect(1300, -70, 398, 166) << 55.0 << QPoint(1440 - 180 - 8, 8);
        QTest::newRow("left edge") << QRect(-300, 716, 398, 166) << 55.0 << QPoint(8, 710);
    }
    void captionPlacement()
    {
        QFETCH(QRect, capsule);
        QFETCH(double, offset);
        QFETCH(QPoint, origin);
        QCOMPARE(HUDNoticeRules::liveCaptionOrigin(capsule, QRect(0, 0, 1440, 860), offset), origin);
    }

    void captionsShareOnePanel()
    {
        Fixture f;
        // Without a capsule there is nothing to attach a strip to, so the text is dropped too and
        // does not turn up when a capsule appears later.
        f.hud.showLiveCaption(QStringLiteral("你好")); // no capsule: nothing
        QVERIFY(!f.hud.liveCaptionPanel());
        QCOMPARE(f.hud.liveCaption().value(), QString());

        f.record();
        f.hud.showLiveCaption(QStringLiteral("你好"));
        QPointer<FloatingHUDPanel> strip = f.hud.liveCaptionPanel();
        QVERIFY(strip && strip->isVisible());
        // The capsule is the strip's transient parent, which ties the two windows together for the
        // window system. The input flag below lets clicks pass through the strip to whatever lies
        // under it.
        QCOMPARE(strip->transientParent(), f.hud.capsulePanel());
        QVERIFY(strip->flags() & Qt::WindowTransparentForInput);
        QCOMPARE(strip->size(), QSize(180, 28));
        // The chip of the translation round raises it to 55.
        const QRect capsule = f.hud.capsulePanel()->geometry();
        QCOMPARE(strip->position(), HUDNoticeRules::liveCaptionOrigin(capsule, QRect(0, 0, 1440, 860), 55));
        f.hud.showLiveCaption(QStringLiteral("你好世界"));
        // A longer caption changes the text of the strip that is already up. A new panel for each
        // update would make the line jump while someone is speaking.
        QCOMPARE(f.hud.liveCaptionPanel(), strip.data());
        QCOMPARE(f.hud.liveCaption().value(), QStringLiteral("你好世界"));
        auto *line = strip->content()->findChild<QQuickItem *>(QStringLiteral("liveCaptionLine"));
        QVERIFY(line);
        const auto *motion = line->property("motion").value<StreamingLineMotion *>();
        QVERIFY(motion);
        QCOMPARE(motion->source(), QStringLiteral("你好世界"));

        // Hidden, then a new caption within the fade: the old strip still goes, the new text stays.
        f.hud.showLiveCaption(std::nullopt);
        // Hiding releases the panel at once while its window fades for 180 ms. A caption that
        // arrives during the fade therefore gets a panel of its own.
        QVERIFY(!f.hud.liveCaptionPanel());
        f.time.advance(100ms);
        f.hud.showLiveCaption(QStringLiteral("再来"));
        QPointer<FloatingHUDPanel> second = f.hud.liveCaptionPanel();
        QVERIFY(second && second != strip);
        // 100 + 80 = 180 ms since hiding, the end of the old strip's fade. Its clean-up must close
        // that strip alone and not empty the text, which by now belongs to the second one.
        f.time.advance(80ms);
        QVERIFY(!strip || !strip->isVisible());
        QCOMPARE(f.hud.liveCaption().value(), QStringLiteral("再来"));
        QVERIFY(second->isVisible());

        // Hidden for good: the text is emptied after the fade.
        f.hud.showLiveCaption(std::nullopt);
        // The text stays during the fade so that the strip does not go blank before it disappears;
        // it is emptied when the 180 ms are over.
        QCOMPARE(f.hud.liveCaption().value(), QStringLiteral("再来"));
        f.time.advance(180ms);
        QCOMPARE(f.hud.liveCaption().value(), QString());
    }

    // No time passes between closing the capsule and the check, so the strip has to go along with
    // it directly and not by way of its own fade.
    void theStripGoesWithItsCapsule()
    {
        Fixture f;
        f.record();
        f.hud.showLiveCaption(QStringLiteral("你好"));
        QPointer<FloatingHUDPanel> strip = f.hud.liveCaptionPanel();
        QVERIFY(strip && strip->isVisible());
        // Closed by a path that knows nothing of the caption.
        f.hud.capsulePanel()->closePanel();
        QVERIFY(!strip || !strip->isVisible());
    }
    // Once the capsule is collapsing, a new caption is not shown. It hides the strip instead,
    // which is off the screen after its usual 180 ms.
    void aCaptionWhileCollapsingHidesTheStrip()
    {
        Fixture f;
        f.record();
        f.hud.showLiveCaption(QStringLiteral("你好"));
        QPointer<FloatingHUDPanel> strip = f.hud.liveCaptionPanel();
        f.hud.dismiss();
        f.time.advance(0ms);
        QVERIFY(f.hud.hudState().collapsing());
        f.hud.showLiveCaption(QStringLiteral("还在说"));
        QVERIFY(!f.hud.liveCaptionPanel());
        f.time.advance(180ms);
        QVERIFY(!strip || !strip->isVisible());
    }

    void theCaptionHidesTheBasicTip()
    {
        Fixture f;
        // The tip needs a shortcut to show, so this is set before the round starts. Without it
        // there would be no tip and the check after the caption would prove nothing.
        f.hud.setBasicTipShortcut([](Mode) { return std::optional<QString>(QStringLiteral("F5")); });
        f.record();
        QVERIFY(f.hud.basicTipPanel());
        f.hud.showLiveCaption(QStringLiteral("你好"));
        QVERIFY(!f.hud.basicTipPanel());
    }

    // This round has no language chip, so the caption starts at the low offset of 17.16. A
    // subtitle raises it to 55, the same as the chip does, and updateSubtitle() has to move the
    // strip that is already showing without waiting for another caption.
    void subtitleMovesTheCaption()
    {
        Fixture f;
        HUDControlling::Listening request;
        request.onCancel = [] {};
        request.onConfirm = [] {};
        request.micReady = true;
        f.hud.showListening(request);
        f.hud.showLiveCaption(QStringLiteral("你好"));
        const QRect capsule = f.hud.capsulePanel()->geometry();
        QCOMPARE(f.hud.liveCaptionPanel()->position(), HUDNoticeRules::liveCaptionOrigin(capsule, QRect(0, 0, 1440, 860), 17.16));
        f.hud.updateSubtitle(QStringLiteral("提示"));
        QCOMPARE(f.hud.liveCaptionPanel()->position(), HUDNoticeRules::liveCaptionOrigin(capsule, QRect(0, 0, 1440, 860), 55));
    }
};

VELOR_TEST(HUDLanguageListTest)
#include "HUDLanguageListTest.moc"
