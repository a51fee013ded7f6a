// The capsule's notices and shortcut tips on fake time: notice widths from the application font,
// the learned-term notice with its quotes, undo and timings, update offers and their generation,
// the basic recording tip's counters, size and placement, and the one-time intro tip.

#include "app/L10n.h"
#include "hud/FloatingHUDPanel.h"
#include "hud/CapsuleMetrics.h"
#include "hud/HUDController.h"
#include "hud/HUDNoticeRules.h"

#include "fakes/FakeFloatingPanelSystem.h"
#include "fakes/FakeTime.h"
#include "support/L10nScope.h"
#include "support/QuickItems.h"
#include "support/TestRegistry.h"

#include <QFontMetricsF>
#include <QPointer>
#include <QtTest>

using namespace std::chrono_literals;
using Mode = ShortcutHUDView::Mode;

namespace {

// Gives each test a controller of its own on a fake panel system, a fake clock and in-memory
// preferences. A test calls the controller, moves time with time.advance(), then reads the scene,
// the panels or the stored counters; as no real time is involved, limits can be checked to the
// millisecond. The fakes are declared before the controller so that they are in place when it is
// built. A language passed in takes effect for as long as the fixture lives, so expected texts
// that are localised must be built after it.
struct Fixture {
    explicit Fixture(AppLanguage language = AppLanguage::simplifiedChinese) : l10n(language) {}
    TestHelpers::L10nScope l10n; // also the standard preferences, in memory
    FakeTimeScope time;
    FakeFloatingPanelSystem system;
    // Held by pointer so that the destructor can end it early. The reference below is just a
    // shorter name for it and must not be used after that reset.
    std::unique_ptr<HUDController> owned = std::make_unique<HUDController>();
    HUDController &hud = *owned;

    // Members are destroyed after this body, so resetting the controller here leaves the fake
    // clock and panel system alive while it shuts down. The wait and the posted deletions then
    // remove panels left to deleteLater(), before the fakes go and the next test starts.
    ~Fixture()
    {
        owned.reset();
        QTest::qWait(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Preferences &preferences() { return l10n.preferences(); }
    // The callbacks do nothing, since the tests that use this request look at what is shown and
    // not at how the round ends. It has no language entry.
    HUDControlling::Listening recording(Mode mode = Mode::dictate)
    {
        HUDControlling::Listening request;
        request.mode = mode;
        request.onCancel = [] {};
        request.onConfirm = [] {};
        request.micReady = true;
        return request;
    }
    // One recording round that shows its capsule, then ends; whether a tip came up on the way.
    bool recordOnce(Mode mode)
    {
        hud.showListening(recording(mode));
        // Read while the round is still running, because dismiss() ends the round and with it the
        // tip.
        const bool tipped = hud.basicTipPanel() && hud.basicTipPanel()->isVisible();
        hud.dismiss();
        time.advance(500ms); // the collapse ends, the capsule closes
        // No event loop turns between rounds, so the closed panels' deletions are carried out by
        // hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return tipped;
    }
};

// The first binding of a mode's action, as the settings show it.
QString shortcutText(Mode mode)
{
    // These texts are the tests' own and reach the controller through setBasicTipShortcut();
    // dictation takes the default branch.
    switch (mode) {
    case Mode::translate:
        return QStringLiteral("Right Ctrl + Shift");
    case Mode::ask:
        return QStringLiteral("Right Ctrl + Space");
    default:
        return QStringLiteral("Right Ctrl");
    }
}

// Finds the label by its object name and reads it without a null check, so a caller must first
// make sure that the tip exists.
QString tipText(const FloatingHUDPanel &tip)
{
    return tip.content()->findChild<QQuickItem *>(QStringLiteral("basicTipText"))->property("text").toString();
}

// Rounded up, since a box even a fraction narrower than its text would cut it: 69.3 becomes 70.
// The font comes from CapsuleMetrics, so the expected widths follow whatever font the machine has.
double ceilWidth(const QString &text, double pixelSize)
{
    return std::ceil(QFontMetricsF(CapsuleMetrics::font(pixelSize, CapsuleMetrics::Weight::semibold)).horizontalAdvance(text));
}

} // namespace

// Rules that are plain functions of HUDNoticeRules are checked directly, and then through the
// controller, to show that the panels really use them.
class HUDNoticesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Has to be set before the first Quick window is created; software rendering needs no graphics
    // driver.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void noticeWidths_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("action");
        QTest::newRow("message alone") << QStringLiteral("请先登录 Velor") << QString();
        QTest::newRow("with an action") << QStringLiteral("「向量库」已加入词典") << QStringLiteral("撤销");
        QTest::newRow("latin with an action") << QStringLiteral("Velor 1.4 is ready") << QStringLiteral("Install and restart");
        QTest::newRow("empty message") << QString() << QString();
    }
    void noticeWidths()
    {
        QFETCH(QString, message);
        QFETCH(QString, action);
        // A null string stands for a notice without a button. An empty but non-null one would
        // count as an action and take the wider formula.
        const std::optional<QString> title = action.isNull() ? std::nullopt : std::optional<QString>(action);
        const double m = ceilWidth(message, 14);
        // For a message 100 wide and an action 30 wide this gives 100 + 30 + 64 = 194; without the
        // action, 100 + 37 = 137. An empty message still gets 37.
        const double expected = title ? m + ceilWidth(action, 13) + 64 : m + 37;
        QCOMPARE(HUDNoticeRules::noticeWidth(message, title), expected);
        // The line may use the width less 36: 158 of 194, or 101 of 137. The 1 is the number of
        // lines.
        QCOMPARE(HUDNoticeRules::noticeFit(message, title), (HUDStatusLineFit{expected - 36, 1}));

        // The capsule takes the notice's fit.
        Fixture f;
        f.hud.showNotice(message, title, [] {}, std::nullopt);
        QCOMPARE(f.hud.hudState().scene().statusFit, (HUDStatusLineFit{expected - 36, 1}));
        QVERIFY(f.hud.hudState().scene().notice);
        QCOMPARE(f.hud.hudState().scene().notice->message, message);
        // A notice is no round that could be cancelled, so Escape stays unbound.
        QVERIFY(!f.hud.hasEscapeBinding());
    }

    // What a screen reader is told of the capsule (the HUD never takes the focus): a status line
    // and a notice with their texts, a failure whose recording history kept with where it is;
    // nothing of a recording or thinking capsule. The capsule's window is named Velor, and has no
    // button without a name.
    void eachNoticeIsToldWithItsText_data()
    {
        // "shown" is a key that picks the controller call in the test, not a text on screen.
        // "told" is the exact list of announcements, so an empty list demands silence.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("a status") << "status" << QStringList{QStringLiteral("没听清，请再说一次")};
        QTest::newRow("a failure, the recording kept")
            << "kept" << QStringList{QStringLiteral("现在使用的人比较多，请稍等几秒再试。已录的内容存在历史里。")};
        // Paired with the row above: the same failure gets a full stop and a second sentence when
        // the recording was kept, and is told unchanged when it was not.
        QTest::newRow("a failure, nothing kept") << "lost" << QStringList{QStringLiteral("现在使用的人比较多，请稍等几秒再试")};
        // Just the message is expected; the action's title is not part of what is announced.
        QTest::newRow("a notice with an action") << "notice" << QStringList{QStringLiteral("网络连接不佳，已录的内容存在历史里")};
        QTest::newRow("recording") << "recording" << QStringList{};
        QTest::newRow("thinking") << "thinking" << QStringList{};
    }
    void eachNoticeIsToldWithItsText()
    {
        QFETCH(QString, shown);
        QFETCH(QStringList, told);
        Fixture f;
        const QString busy = QStringLiteral("现在使用的人比较多，请稍等几秒再试");
        if (shown == QLatin1String("status"))
            f.hud.showStatus(QStringLiteral("没听清，请再说一次"), Mode::dictate);
        else if (shown == QLatin1String("kept") || shown == QLatin1String("lost"))
            f.hud.showFailure(busy, Mode::dictate, shown == QLatin1String("kept"));
        else if (shown == QLatin1String("notice"))
            f.hud.showNotice(QStringLiteral("网络连接不佳，已录的内容存在历史里"), QStringLiteral("查看历史"), [] {}, 6000ms);
        else if (shown == QLatin1String("recording"))
            f.hud.showListening(f.recording());
        else
            f.hud.showProcessing(Mode::dictate, QStringLiteral("思考中"), ThinkingProgressTiming(), [] {});
        // Each key puts up a capsule, the silent ones too, so an empty list of announcements
        // cannot come from a missing window.
        FloatingHUDPanel *capsule = f.hud.mainPanel();
        QVERIFY(capsule);
        QCOMPARE(QuickItems::announced(capsule->content()), told);
        QCOMPARE(capsule->title(), QStringLiteral("Velor"));
        QVERIFY2(QuickItems::unnamedControls(capsule).isEmpty(), qPrintable(QuickItems::unnamedControls(capsule).join(QStringLiteral(", "))));
    }

    // A status and a notice of the same width class share one window and just swap the scene. The
    // returned id must therefore name the panel that is already up.
    void aShortNoticeReusesTheCapsule()
    {
        Fixture f;
        f.hud.showStatus(QStringLiteral("短"), Mode::dictate);
        QPointer<FloatingHUDPanel> capsule = f.hud.mainPanel();
        const auto id = f.hud.showNotice(QStringLiteral("好"), std::nullopt, {}, std::nullopt);
        QCOMPARE(f.hud.mainPanel(), capsule.data());
        QCOMPARE(f.hud.panel(), std::optional<HUDControlling::PanelID>(id));
        f.time.advance(10s); // the status's own dismissal was cancelled; the notice stays
        QCOMPARE(f.hud.mainPanel(), capsule.data());
    }

    void quotesFollowTheInterfaceLanguage_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("quoted");
        // Corner brackets are used for both Chinese scripts and Japanese, curly quotes for the
        // other languages here, Korean among them.
        QTest::newRow("simplified Chinese") << AppLanguage::simplifiedChinese << QStringLiteral("「向量库」");
        QTest::newRow("traditional Chinese") << AppLanguage::traditionalChinese << QStringLiteral("「向量库」");
        QTest::newRow("Japanese") << AppLanguage::japanese << QStringLiteral("「向量库」");
        QTest::newRow("English") << AppLanguage::english << QStringLiteral("“向量库”");
        QTest::newRow("Korean") << AppLanguage::korean << QStringLiteral("“向量库”");
        QTest::newRow("Vietnamese") << AppLanguage::vietnamese << QStringLiteral("“向量库”");
    }
    void quotesFollowTheInterfaceLanguage()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QString, quoted);
        // First the rule alone, then the same quotes inside the notice's sentence.
        QCOMPARE(HUDNoticeRules::quotedTerm(QStringLiteral("向量库"), language), quoted);
        Fixture f(language);
        f.hud.showLearnedTerms(QStringLiteral("向量库"), [] {});
        // The expected text goes through the same localisation as the notice, so no translation is
        // written out here. It depends on the fixture above having set the language.
        QCOMPARE(f.hud.hudState().scene().notice->message, L10n::format(QStringLiteral("{0}已加入词典"), {quoted}));
        QCOMPARE(f.hud.hudState().scene().notice->actionTitle, std::optional<QString>(L10n::format(QStringLiteral("撤销"))));
    }

    // The term has 15 characters. The first 7 and the last 7 stay, with an ellipsis between them,
    // so only the eighth is lost.
    void aLongTermIsShortenedInTheNotice()
    {
        Fixture f;
        f.hud.showLearnedTerms(QStringLiteral("一二三四五六七八九十一二三四五"), [] {});
        QCOMPARE(f.hud.hudState().scene().notice->message, QStringLiteral("「一二三四五六七…九十一二三四五」已加入词典"));
    }

    // The undo comes at 4 s and restarts the countdown with 1.5 s, so the notice ends at 5.5 s.
    // The text changes in the same panel, which the QPointer confirms.
    void undoOnTheLearnedTermNotice()
    {
        Fixture f;
        int undone = 0;
        f.hud.showLearnedTerms(QStringLiteral("向量库"), [&undone] { ++undone; });
        QPointer<FloatingHUDPanel> notice = f.hud.mainPanel();
        QVERIFY(notice);
        QCOMPARE(f.hud.learnedTermPanel(), f.hud.panel());
        f.time.advance(4s);
        f.hud.hudState().runNoticeAction();
        QCOMPARE(undone, 1);
        const auto &after = f.hud.hudState().scene().notice;
        QVERIFY(after);
        QCOMPARE(after->message, QStringLiteral("已撤销"));
        // Without a title there is no button, which is what keeps a second press from undoing
        // twice.
        QCOMPARE(after->actionTitle, std::nullopt);
        f.hud.hudState().runNoticeAction(); // the button is gone: nothing runs twice
        QCOMPARE(undone, 1);
        f.time.advance(1499ms); // past the first 5 s, yet the undo gave it 1.5 s more
        QCOMPARE(f.hud.mainPanel(), notice.data());
        f.time.advance(1ms);
        QVERIFY(!f.hud.panel());
    }

    // Checks the edge first: still there at 4999 ms, gone at 5000 ms. The second half shows that a
    // countdown belongs to the panel it was started for.
    void theLearnedTermNoticeGoesAfterFiveSecondsUnlessReplaced()
    {
        Fixture f;
        f.hud.showLearnedTerms(QStringLiteral("向量库"), [] {});
        f.time.advance(4999ms);
        QVERIFY(f.hud.panel());
        f.time.advance(1ms);
        QVERIFY(!f.hud.panel());

        f.time.advance(1s);
        f.hud.showLearnedTerms(QStringLiteral("向量库"), [] {});
        QPointer<FloatingHUDPanel> notice = f.hud.mainPanel();
        // The undo starts a countdown of 1.5 s. After 0.5 s a wider capsule takes the notice's
        // place, and a further 1.5 s carries time well past the end of that countdown; closing
        // whatever is on screen then would take down the wrong panel.
        f.hud.hudState().runNoticeAction();
        f.time.advance(500ms);
        HUDScene wider;
        wider.subtitle = QStringLiteral("status");
        wider.statusFit = {300, 1}; // another width class: a new capsule
        FloatingHUDPanel *newer = f.hud.presentCapsule(wider, false);
        QVERIFY(newer != notice.data());
        f.time.advance(1500ms); // the undo's 1.5 s ran out on another panel
        QCOMPARE(f.hud.mainPanel(), newer);
    }

    void theLearnedTermWaitsForNothingElseOnScreen()
    {
        Fixture f;
        // While a recording is up, a learned term neither replaces its scene nor registers a panel
        // as its own, so the later call to hide it finds nothing to close.
        f.hud.showListening(f.recording());
        QPointer<FloatingHUDPanel> capsule = f.hud.mainPanel();
        f.hud.showLearnedTerms(QStringLiteral("向量库"), [] {});
        QCOMPARE(f.hud.mainPanel(), capsule.data());
        QVERIFY(!f.hud.hudState().scene().notice);
        QVERIFY(!f.hud.learnedTermPanel());
        f.hud.hideLearnedTermNotice(); // not the learned-term notice: the round stays
        QCOMPARE(f.hud.mainPanel(), capsule.data());

        // No time passes between the dismissal and the next notice: a capsule that is still
        // collapsing does not count as something on screen.
        f.hud.dismiss();
        f.hud.showLearnedTerms(QStringLiteral("向量库"), [] {});
        QVERIFY(f.hud.learnedTermPanel());
        f.hud.hideLearnedTermNotice();
        QVERIFY(!f.hud.panel());
    }

    void anUpdateOfferWhoseActionOpensANewerOneStays()
    {
        Fixture f;
        // Used through the interface, as the updater's hooks would, so that the offer relies on
        // nothing else of the controller.
        HUDControlling &hud = f.hud;
        // What the updater's hooks do for each offer.
        const auto offer = [&hud](const QString &message, HUDControlling::Action action) {
            // The generation rises before the notice is shown, so that an action still running can
            // be seen to belong to an older offer. The panel and the active flag are set
            // afterwards, because putting up a scene ends the offer that was active until then.
            ++hud.updateNotice().generation;
            const auto panel = hud.showNotice(message, QStringLiteral("Install"),
                                              [&hud, action] { hud.runUpdateNoticeAction(action); }, std::nullopt);
            hud.updateNotice().panel = panel;
            hud.updateNotice().active = true;
        };
        // The first offer's action makes the second offer while it is still running. When it
        // returns, the generation has moved on, so the notice now on screen must not be closed as
        // if it were the first one.
        offer(QStringLiteral("1.4 is ready"), [&] { offer(QStringLiteral("Installing 1.4 …"), {}); });
        f.hud.hudState().runNoticeAction();
        QVERIFY(f.hud.panel());
        QCOMPARE(f.hud.hudState().scene().notice->message, QStringLiteral("Installing 1.4 …"));
        QVERIFY(f.hud.updateNotice().active);

        int ran = 0;
        // The plain case: the action opens nothing newer, so the notice closes and the offer ends
        // with it.
        offer(QStringLiteral("1.5 is ready"), [&ran] { ++ran; });
        f.hud.hudState().runNoticeAction();
        QCOMPARE(ran, 1);
        QVERIFY(!f.hud.panel());
        QVERIFY(!f.hud.updateNotice().active);

        // Any other scene on the capsule ends the offer, even when the capsule stays.
        offer(QStringLiteral("1.5 is ready"), {});
        f.hud.showStatus(QStringLiteral("好"), Mode::dictate);
        QVERIFY(!f.hud.updateNotice().active);
    }

    // Four rounds in the same mode: the first three bring the tip and the fourth does not, which
    // leaves the stored count at 3.
    void basicTipCountsPerModeAtMostThree()
    {
        Fixture f;
        QList<Mode> asked;
        f.hud.setBasicTipShortcut([&asked](Mode mode) {
            asked << mode;
            return std::optional<QString>(QStringLiteral("Right Ctrl"));
        });
        for (int round = 1; round <= 4; ++round)
            QCOMPARE(f.recordOnce(Mode::ask), round <= 3);
        QCOMPARE(f.preferences().intValue(QStringLiteral("velor.desktop.shortcutTips.recording.说说")), std::optional<qint64>(3));
        // A mode whose tip has not been shown has no entry at all, which is different from a
        // stored 0.
        QCOMPARE(f.preferences().intValue(QStringLiteral("velor.desktop.shortcutTips.recording.听写中")), std::nullopt);
        QVERIFY(f.recordOnce(Mode::dictate)); // another mode has its own count
        QCOMPARE(f.preferences().intValue(QStringLiteral("velor.desktop.shortcutTips.recording.听写中")), std::optional<qint64>(1));
        QVERIFY(asked.contains(Mode::ask) && asked.contains(Mode::dictate));
    }

    void basicTipTextAndConditions()
    {
        Fixture f;
        // Captured by reference, so changing this variable later changes what the controller is
        // told in the next round.
        std::optional<QString> shortcut = QStringLiteral("Right Ctrl");
        f.hud.setBasicTipShortcut([&shortcut](Mode) { return shortcut; });
        f.hud.showListening(f.recording());
        QPointer<FloatingHUDPanel> tip = f.hud.basicTipPanel();
        QVERIFY(tip);
        auto *text = tip->content()->findChild<QQuickItem *>(QStringLiteral("basicTipText"));
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(), QStringLiteral("用 Right Ctrl 结束 · Esc 取消"));
        // As a transient child of the capsule the tip is kept above it by the window system.
        QCOMPARE(tip->transientParent(), f.hud.capsulePanel());
        const QRect capsule = f.hud.capsulePanel()->geometry();
        const QSize size = HUDNoticeRules::basicTipSize(QStringLiteral("用 Right Ctrl 结束 · Esc 取消"));
        // Size and place are worked out again from the rules, with 1440 by 860 as the area the tip
        // must stay in.
        QCOMPARE(tip->geometry(), QRect(HUDNoticeRules::basicTipOrigin(capsule, QRect(0, 0, 1440, 860), size), size));
        // The tip lies over other windows, so clicks have to pass through it.
        QVERIFY(tip->flags() & Qt::WindowTransparentForInput);

        // The thinking state takes the tip down.
        f.hud.showProcessing(Mode::dictate, std::nullopt, ThinkingProgressTiming(), [] {});
        QVERIFY(!f.hud.basicTipPanel());

        // No shortcut text, or an empty one: no tip, no count.
        f.hud.dismiss();
        f.time.advance(500ms);
        // A tip was already counted above, so the count is compared with its value at this point
        // and not with zero.
        const qint64 before = f.preferences().intValue(QStringLiteral("velor.desktop.shortcutTips.recording.听写中")).value_or(0);
        // Both ways of having no text: no value at all, and a value that holds an empty string.
        for (const std::optional<QString> &none : {std::optional<QString>(), std::optional<QString>(QString())}) {
            shortcut = none;
            QVERIFY(!f.recordOnce(Mode::dictate));
        }
        QCOMPARE(f.preferences().intValue(QStringLiteral("velor.desktop.shortcutTips.recording.听写中")).value_or(0), before);
    }

    // A shortcut held down ends its round as it is let go, whichever action it starts: the tip says so.
    void basicTipNamesTheGesture_data()
    {
        // "held" chooses the verb: Press for a tapped shortcut, Release for one held down, with 用
        // and 松开 in Chinese. The rest of the sentence does not depend on it.
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("text");
        QTest::newRow("tapped") << Mode::dictate << AppLanguage::simplifiedChinese << false << "用 Right Ctrl 结束 · Esc 取消";
        QTest::newRow("held") << Mode::dictate << AppLanguage::simplifiedChinese << true << "松开 Right Ctrl 结束 · Esc 取消";
        QTest::newRow("tapped, English") << Mode::dictate << AppLanguage::english << false << "Press Right Ctrl to finish · Esc to cancel";
        QTest::newRow("held, English") << Mode::dictate << AppLanguage::english << true << "Release Right Ctrl to finish · Esc to cancel";
        QTest::newRow("translate held") << Mode::translate << AppLanguage::simplifiedChinese << true
                                        << "松开 Right Ctrl + Shift 结束 · Esc 取消";
        QTest::newRow("translate held, English") << Mode::translate << AppLanguage::english << true
                                                 << "Release Right Ctrl + Shift to finish · Esc to cancel";
        QTest::newRow("ask held") << Mode::ask << AppLanguage::simplifiedChinese << true << "松开 Right Ctrl + Space 结束 · Esc 取消";
        QTest::newRow("ask held, English") << Mode::ask << AppLanguage::english << true
                                           << "Release Right Ctrl + Space to finish · Esc to cancel";
        QTest::newRow("ask tapped, English") << Mode::ask << AppLanguage::english << false
                                             << "Press Right Ctrl + Space to finish · Esc to cancel";
    }
    void basicTipNamesTheGesture()
    {
        QFETCH(Mode, mode);
        QFETCH(AppLanguage, language);
        QFETCH(bool, held);
        QFETCH(QString, text);
        Fixture f(language);
        // The controller hands over the mode of the round, so the text proves that it asked for
        // the right one. The second value says whether the keys are held.
        f.hud.setBasicTipShortcut([held](Mode mode) { return HUDControlling::TipShortcut(shortcutText(mode), held); });
        f.hud.showListening(f.recording(mode));
        QPointer<FloatingHUDPanel> tip = f.hud.basicTipPanel();
        QVERIFY(tip);
        QCOMPARE(tipText(*tip), text);
        // The size follows from the whole sentence, so a longer shortcut or verb must also give a
        // different box.
        QCOMPARE(tip->size(), HUDNoticeRules::basicTipSize(text));
    }

    // The keys of a round that began on their press are still down when the tip comes up; held on
    // past the threshold they end the round as they are let go, and the tip on screen says so (the
    // same showing: its count stays).
    void basicTipFollowsAPressThatBecomesAHold_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("translate") << Mode::translate;
        QTest::newRow("ask") << Mode::ask;
    }
    void basicTipFollowsAPressThatBecomesAHold()
    {
        QFETCH(Mode, mode);
        Fixture f(AppLanguage::english);
        // Shared with the lambda by reference: setting it to true later is how the test turns the
        // press into a hold.
        bool held = false;
        f.hud.setBasicTipShortcut([&held](Mode mode) { return HUDControlling::TipShortcut(shortcutText(mode), held); });
        f.hud.showListening(f.recording(mode));
        QPointer<FloatingHUDPanel> tip = f.hud.basicTipPanel();
        QVERIFY(tip);
        QCOMPARE(tipText(*tip), QStringLiteral("Press %1 to finish · Esc to cancel").arg(shortcutText(mode)));
        const QString key = HUDNoticeRules::basicTipCounterKey(mode);
        // Read after the tip came up, so this showing is already included.
        const std::optional<qint64> count = f.preferences().intValue(key);
        held = true;
        f.hud.refreshBasicTip();
        // The text changes in the window that is already there; closing it and opening another
        // would make the tip flicker.
        QCOMPARE(f.hud.basicTipPanel(), tip.data());
        const QString released = QStringLiteral("Release %1 to finish · Esc to cancel").arg(shortcutText(mode));
        QCOMPARE(tipText(*tip), released);
        QCOMPARE(tip->size(), HUDNoticeRules::basicTipSize(released));
        const QRect capsule = f.hud.capsulePanel()->geometry();
        // The new sentence has another width, so the tip must be placed again; keeping the old
        // corner would leave it off centre.
        QCOMPARE(tip->geometry().topLeft(),
                 HUDNoticeRules::basicTipOrigin(capsule, QRect(0, 0, 1440, 860), HUDNoticeRules::basicTipSize(released)));
        // A refresh is no new showing. Counting it would use up two of the three showings in one
        // round.
        QCOMPARE(f.preferences().intValue(key), count);
        // Without a tip on screen there is nothing to tell.
        f.hud.showProcessing(mode, std::nullopt, ThinkingProgressTiming(), [] {});
        f.hud.refreshBasicTip();
        QVERIFY(!f.hud.basicTipPanel());
    }

    // The tip belongs to the round that asked for it, named by a UUID. A late call from another
    // round must not take it down, and the owner's own call still must.
    void aStaleOwnerCannotHideTheTip()
    {
        Fixture f;
        f.hud.setBasicTipShortcut([](Mode) { return std::optional<QString>(QStringLiteral("F5")); });
        // The tip needs a capsule to sit on. An empty scene provides one without starting a
        // recording, which would bring up a tip with an owner of its own.
        f.hud.presentCapsule(HUDScene{}, false);
        const QUuid owner = QUuid::createUuid();
        f.hud.handleBasicRecordingTip(true, Mode::dictate, owner);
        QPointer<FloatingHUDPanel> tip = f.hud.basicTipPanel();
        QVERIFY(tip);
        f.hud.handleBasicRecordingTip(false, Mode::dictate, QUuid::createUuid());
        QCOMPARE(f.hud.basicTipPanel(), tip.data());
        f.hud.handleBasicRecordingTip(false, Mode::dictate, owner);
        QVERIFY(!f.hud.basicTipPanel());
    }

    void basicTipPlacement_data()
    {
        QTest::addColumn<QRect>("capsule");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("origin");
        // A 398 × 166 capsule at the bottom centre: centred, its bottom 64 above the capsule's centre.
        QTest::newRow("bottom centre") << QRect(521, 716, 398, 166) << QSize(200, 34) << QPoint(620, 701);
        // Centring would give -150 + 199 - 150 = -101, so the tip is held 8 from the edge.
        QTest::newRow("near the left edge") << QRect(-150, 716, 398, 166) << QSize(300, 34) << QPoint(8, 701);
        // Centring would give 1300 + 199 - 150 = 1349, and the tip would run past 1440; the
        // largest x allowed is 1132.
        QTest::newRow("near the right edge") << QRect(1300, 716, 398, 166) << QSize(300, 34) << QPoint(1440 - 300 - 8, 701);
        // The capsule's centre is at -60 + 83 = 23, and 23 - 64 - 34 = -75, so y is held at 8.
        QTest::newRow("near the top") << QRect(521, -60, 398, 166) << QSize(200, 34) << QPoint(620, 8);
    }
    void basicTipPlacement()
    {
        QFETCH(QRect, capsule);
        QFETCH(QSize, size);
        QFETCH(QPoint, origin);
        QCOMPARE(HUDNoticeRules::basicTipOrigin(capsule, QRect(0, 0, 1440, 860), size), origin);
    }

    // The real widths depend on the installed font, so the test compares with the limit and
    // between two texts instead of naming sizes.
    void aLongTipWrapsWithin484()
    {
        const QSize one = HUDNoticeRules::basicTipSize(QStringLiteral("用 F5 结束 · Esc 取消"));
        // A run of 80 letters has no space to break at and is meant to be far wider than the limit
        // on one line.
        const QSize longer = HUDNoticeRules::basicTipSize(QStringLiteral("用 ") + QString(80, QLatin1Char('W')) + QStringLiteral(" 结束 · Esc 取消"));
        QVERIFY(one.width() < 484);
        QVERIFY(longer.width() <= 484);
        QVERIFY2(longer.height() > one.height(), "the long text takes more than one line");
    }

    // Covers the cases in order: no shortcut text, something else on screen, the one real showing,
    // and a second request.
    void theIntroTipShowsOnce()
    {
        Fixture f;
        f.hud.showIntroTipIfNeeded(QString()); // no shortcut text: nothing, and not seen yet
        QVERIFY(!f.hud.panel());
        f.hud.showListening(f.recording());
        f.hud.showIntroTipIfNeeded(QStringLiteral("Right Ctrl")); // something is up
        // This asks whether the entry is missing, since an optional holding false would also count
        // as set. A request that was turned down must not use up the single showing.
        QVERIFY(!f.preferences().boolValue(QStringLiteral("velor.desktop.shortcutTips.introSeen")));
        f.hud.dismiss();
        f.time.advance(500ms);

        f.hud.showIntroTipIfNeeded(QStringLiteral("Right Ctrl"));
        QVERIFY(f.hud.panel());
        QCOMPARE(f.hud.hudState().subtitle(), std::optional<QString>(QStringLiteral("用 Right Ctrl 开始听写")));
        // The tip borrows the capsule and its subtitle, but without a waveform or an Escape
        // binding it cannot pass for a recording.
        QVERIFY(!f.hud.hudState().scene().showsWaveform);
        QVERIFY(!f.hud.hasEscapeBinding());
        // Stored as soon as the tip is up and not when it ends, so quitting within the 6 s does
        // not bring it back.
        QCOMPARE(f.preferences().boolValue(QStringLiteral("velor.desktop.shortcutTips.introSeen")), std::optional<bool>(true));
        f.time.advance(5999ms);
        QVERIFY(f.hud.panel());
        f.time.advance(1ms);
        QVERIFY(!f.hud.panel());

        // The screen is clear and the text is there, so the stored flag is the one thing left that
        // can hold the tip back.
        f.hud.showIntroTipIfNeeded(QStringLiteral("Right Ctrl"));
        QVERIFY(!f.hud.panel());
    }
};

VELOR_TEST(HUDNoticesTest)
#include "HUDNoticesTest.moc"
