// The answer and variants cards on fake time with their panels on the test's display: the height
// rule, how the card reads its text for copy and insert, rendering only on change, the card that
// grows while an answer streams in, the copied tip, Escape with the language list open, the
// knowledge line, and the variants with their defaults.

#include "context/KnowledgeSource.h"
#include "delivery/ClipboardObserver.h"
#include "fakes/FakeClipboardCloud.h"
#include "hud/FloatingHUDPanel.h"
#include "hud/AnswerHUDView.h"
#include "hud/HUDController.h"
#include "hud/VariantsHUDView.h"
#include "hud/SelectableTextView.h"
#include "network/Variant.h"

#include "fakes/FakeClipboard.h"
#include "fakes/FakeFloatingPanelSystem.h"
#include "fakes/FakeTime.h"
#include "fakes/FakeWorkspace.h"
#include "support/L10nScope.h"
#include "support/QuickItems.h"
#include "support/TestRegistry.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

using namespace std::chrono_literals;
using Mode = ShortcutHUDView::Mode;

// The variants table keeps lists of this type in a QTest column, and addColumn and QFETCH work
// only with types known to the meta-type system.
Q_DECLARE_METATYPE(QList<Variant>)

namespace {

// The reader rows select by offsets counted in this text as displayed. A change of wording here
// moves those offsets and the plain text expected for copy.
const QString kMarkdown = QStringLiteral("# Plan\n\n- **first** step\n- second step");

// Lines are numbered from 0 and joined without a trailing newline. The tests rely on 4 lines
// measuring between the card's height bounds and 40 lines passing the upper one.
QString longText(int lines)
{
    QStringList parts;
    for (int i = 0; i < lines; ++i)
        parts << QStringLiteral("Line %1 of a long answer that the card shows.").arg(i);
    return parts.join(QLatin1Char('\n'));
}

// The state of one test. Member order matters: the fake clock, the fake panel system and the
// language are in place before the controller is built, so its timers and panels start on the
// fakes.
struct Fixture {
    FakeTimeScope time;
    FakeFloatingPanelSystem system;
    TestHelpers::L10nScope language{AppLanguage::simplifiedChinese};
    std::unique_ptr<HUDController> owned = std::make_unique<HUDController>();
    // Refers to the object that owned holds, so it has to be declared after it, and it must not be
    // used once the destructor has reset owned.
    HUDController &hud = *owned;
    QStringList copied;
    QStringList inserted;
    int closes = 0;

    // Members declared after the controller would otherwise be destroyed before it, while the
    // callbacks from answer() still write to them. Resetting it here and flushing its deferred
    // deletions ends it while the lists and the fakes are still alive.
    ~Fixture()
    {
        owned.reset();
        settle();
    }
    // Runs the event loop briefly, then delivers pending deleteLater requests. The null receiver
    // means those of all objects, so panels let go by the controller are really destroyed when
    // this returns.
    static void settle()
    {
        QTest::qWait(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The callbacks only record what they are given, so a test can check both the text and the
    // number of calls. They capture the fixture, so the request must not be run after it is gone.
    // Tests fill in detail and languageEntry themselves.
    HUDControlling::StreamingAnswer answer(Mode mode = Mode::ask)
    {
        HUDControlling::StreamingAnswer request;
        request.mode = mode;
        request.onCopy = [this](const QString &text) { copied << text; };
        request.onInsert = [this](const QString &text) { inserted << text; };
        request.onClose = [this] { ++closes; };
        return request;
    }
    // By object name, through the item tree (a repeater's items have no object parent).
    [[nodiscard]] QQuickItem *item(const char *name) const
    {
        // The panel is asked for on every call because the controller can replace or drop it. The
        // result is null both when no panel is up and when no item has the name.
        FloatingHUDPanel *panel = hud.mainPanel();
        return panel ? find(panel->content(), QString::fromLatin1(name)) : nullptr;
    }
    // Walks the visual tree depth first, parents before children, so with a repeated name the
    // first item in that order wins.
    static QQuickItem *find(QQuickItem *from, const QString &name)
    {
        // One return covers two cases: a null start gives back null, and a matching start gives
        // back itself.
        if (!from || from->objectName() == name)
            return from;
        for (QQuickItem *child : from->childItems()) {
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }
    [[nodiscard]] SelectableTextView *writer() const
    {
        // The view is looked up as an object child of the text item, so it is null as soon as the
        // card's text item cannot be found.
        QQuickItem *edit = item("answerText");
        return edit ? edit->findChild<SelectableTextView *>() : nullptr;
    }
    [[nodiscard]] AnswerHUDView *card() const
    {
        FloatingHUDPanel *panel = hud.mainPanel();
        return panel ? panel->findChild<AnswerHUDView *>() : nullptr;
    }
    // Positions count characters of the displayed text, with the end excluded: 7 to 17 in the
    // rendered plan is "first step". The call goes by method name, so a mismatch shows only at run
    // time, hence the check. A failure here leaves this helper but not the calling test.
    void select(int start, int end) const
    {
        QVERIFY(QMetaObject::invokeMethod(item("answerText"), "select", Q_ARG(int, start), Q_ARG(int, end)));
    }
    // Reads through the controller, not the card, so it can also be called after the card has
    // closed.
    [[nodiscard]] QString read(bool keepMarkdown) const { return hud.selectionReader()->read(keepMarkdown); }
    // A missing item counts as not visible, and so does an item inside a hidden parent. A negative
    // check therefore does not prove that the item exists.
    [[nodiscard]] bool visible(const char *name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    // What the main panel's announcer tells now (the notifications up).
    [[nodiscard]] QStringList told() const
    {
        FloatingHUDPanel *panel = hud.mainPanel();
        return QuickItems::announced(panel ? panel->content() : nullptr);
    }
};

} // namespace

// Tests that show a card each build their own Fixture, so no card, clock or recorded call carries
// over from one row to the next. The height rule is static and is tested without a panel.
class HUDCardsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt takes the graphics API only before the first QQuickWindow is created, so this has to run
    // ahead of every fixture. The software renderer needs no GPU on the test's display.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    // --- the height rule

    void cardHeightBounds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("markdown");
        QTest::addColumn<double>("card");
        // The card is its text plus 68 and 20, as the next test checks. A text up to 92 high
        // therefore stays at 180, and one of 262 or more is held at 350.
        QTest::newRow("one line: the lower bound") << QStringLiteral("Short answer.") << false << 180.0;
        QTest::newRow("empty: one line of a space") << QString() << false << 180.0;
        QTest::newRow("long: the upper bound") << longText(40) << false << 350.0;
        QTest::newRow("long markdown: the upper bound") << QStringLiteral("- item\n").repeated(40) << true << 350.0;
    }
    void cardHeightBounds()
    {
        QFETCH(QString, text);
        QFETCH(bool, markdown);
        QFETCH(double, card);
        QCOMPARE(AnswerHUDView::cardHeight(text, false, false, markdown).card, card);
        // Detail and knowledge line together add 32. The short texts must still fit the lower
        // bound with them, and the long ones must stay at 350 rather than reach 382.
        QCOMPARE(AnswerHUDView::cardHeight(text, true, true, markdown).card, std::max(card, 180.0)); // bounds hold
    }
    void cardHeightAddsDetailAndKnowledgeLine()
    {
        // A text between the bounds: four lines.
        const QString text = longText(4);
        const AnswerHUDView::Height plain = AnswerHUDView::cardHeight(text, false, false, false);
        // The sums below hold only if neither bound cuts them, even with the full 32 added. If a
        // font measures four lines outside that range, the test stops here and prints the height.
        QVERIFY2(plain.card > 180 && plain.card + 32 < 350, qPrintable(QString::number(plain.card)));
        // A text measured at 100, for example, gives a card of 188.
        QCOMPARE(plain.card, 68 + plain.text + 20);
        QCOMPARE(AnswerHUDView::cardHeight(text, true, false, false).card, plain.card + 8);
        QCOMPARE(AnswerHUDView::cardHeight(text, false, true, false).card, plain.card + 24);
        // The two extras are independent and simply add up: 8 for the detail and 24 for the
        // knowledge line.
        QCOMPARE(AnswerHUDView::cardHeight(text, true, true, false).card, plain.card + 32);
        // The empty text measures as one line of a space.
        QCOMPARE(AnswerHUDView::cardHeight(QString(), false, false, false).text,
                 AnswerHUDView::cardHeight(QStringLiteral(" "), false, false, false).text);
    }

    // --- reading the card's text

    void reader_data()
    {
        // The mode travels as an int, which QTest can store without registering the enum, and
        // reader() casts it back.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("forCopy");
        QTest::addColumn<QString>("forInsertKeepingMarkdown");
        const QString plain = QStringLiteral("Plan\n• first step\n• second step");
        QTest::newRow("markdown, no selection: plain to copy, raw to insert")
            << int(Mode::ask) << kMarkdown << 0 << 0 << plain << kMarkdown;
        // The displayed text is "Plan\n• first step\n• second step": "first" is rendered bold.
        QTest::newRow("a selection in rendered markdown: the displayed text either way")
            << int(Mode::ask) << kMarkdown << 7 << 17 << QStringLiteral("first step") << QStringLiteral("first step");
        // The start is above 0 so that reader() really makes the call to select. This row tests a
        // caret in the middle of the text, not an untouched card.
        QTest::newRow("a zero-length selection is none") << int(Mode::ask) << kMarkdown << 5 << 5 << plain << kMarkdown;
        QTest::newRow("markdown without markup: shown plain, read by the markdown rule")
            << int(Mode::ask) << QStringLiteral("Just words") << 0 << 0 << QStringLiteral("Just words") << QStringLiteral("Just words");
        // Dictate mode does not render markdown, so the asterisks are part of the displayed text
        // and must survive both ways of reading.
        QTest::newRow("not markdown: the displayed text, whatever the flag")
            << int(Mode::dictate) << QStringLiteral("**not bold**") << 0 << 0 << QStringLiteral("**not bold**") << QStringLiteral("**not bold**");
        QTest::newRow("empty answer") << int(Mode::ask) << QString() << 0 << 0 << QString() << QString();
    }
    void reader()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, forCopy);
        QFETCH(QString, forInsertKeepingMarkdown);
        Fixture f;
        f.hud.showStreamingAnswer(f.answer(Mode(mode)));
        // This host keeps markdown, so without a selection the insert button has to hand over the
        // raw source. The switch to mail further down covers a host that gets plain text.
        f.hud.setInsertHostKind(QStringLiteral("notes"));
        f.hud.finishAnswer(text, false);
        QVERIFY(f.writer());
        // The view keeps the source as received. What the user sees, without markup, is in its
        // document.
        QCOMPARE(f.writer()->text(), text);
        // Rows with 0 and 0 leave the selection alone. The row with 5 and 5 passes through the
        // second condition and sets an empty selection.
        if (end > start || start > 0)
            f.select(start, end);
        QCOMPARE(f.read(false), forCopy);
        QCOMPARE(f.read(true), forInsertKeepingMarkdown);

        // The card's buttons read the same way: copy plain (and flash the tip), insert as the host keeps it.
        f.card()->copy();
        f.card()->insert();
        // Comparing whole lists also proves that one press runs its callback exactly once.
        QCOMPARE(f.copied, QStringList{forCopy});
        QCOMPARE(f.inserted, QStringList{forInsertKeepingMarkdown});
        QVERIFY(f.hud.hudState().copiedTipShown());
        // The host changes while the card is up, so the next insert shows that the kind is looked
        // up at the press and not fixed when the card was shown.
        f.hud.setInsertHostKind(QStringLiteral("mail"));
        f.card()->insert();
        QCOMPARE(f.inserted.constLast(), forCopy);
    }
    void readingAfterTheCardClosedGivesNothing()
    {
        Fixture f;
        f.hud.showStreamingAnswer(f.answer());
        f.hud.finishAnswer(kMarkdown, false);
        // Shows that there is something to read first, so the empty results below can only come
        // from closing the card.
        QVERIFY(!f.read(true).isEmpty());
        f.hud.dismiss();
        // Read straight after dismiss, before pending deletions have been flushed. The second
        // read, after settle, covers the state once they have run.
        QCOMPARE(f.read(true), QString());
        Fixture::settle();
        QCOMPARE(f.read(false), QString());
    }

    void rendersOnlyOnChangeAndScrollsOnlyWhenTheTextGrew()
    {
        Fixture f;
        f.hud.showStreamingAnswer(f.answer());
        SelectableTextView *writer = f.writer();
        QVERIFY(writer);
        QSignalSpy scrolls(writer, &SelectableTextView::scrollToEnd);
        // Showing the empty card may already have rendered, so the counts below are relative to
        // this one.
        const int first = writer->renderCount();
        f.hud.appendAnswerChunk(QStringLiteral("Hello "));
        f.hud.appendAnswerChunk(QStringLiteral("**world**"));
        // Each chunk costs one render and one scroll to the end, with none saved up or doubled.
        QCOMPARE(writer->renderCount(), first + 2);
        QCOMPARE(scrolls.size(), 2);
        // Other state rebuilds nothing.
        f.hud.setKnowledgeSources({{"k", QStringLiteral("Doc"), std::nullopt}});
        f.hud.hudState().flashCopiedTip();
        f.hud.hudState().setAnswerText(f.hud.hudState().answerText()); // announced, equal
        QCOMPARE(writer->renderCount(), first + 2);
        // The end of the stream only clears the flag: rendered again, not scrolled.
        f.hud.finishAnswer(QStringLiteral("Hello **world**"), false);
        QCOMPARE(writer->renderCount(), first + 3);
        QCOMPARE(scrolls.size(), 2);
        auto *document = f.item("answerText")->property("textDocument").value<QQuickTextDocument *>();
        QVERIFY(document);
        // The asterisks are gone, so the last render treated the text as markdown and not as plain
        // characters.
        QCOMPARE(document->textDocument()->toPlainText(), QStringLiteral("Hello world"));
    }

    // Chunks that only add to the text change only the end of the card's document, which then
    // reads as the whole text written at once: plain lines, then markup, then the stream's end.
    void streamedChunksReadAsTheWholeText()
    {
        Fixture f;
        f.hud.showStreamingAnswer(f.answer());
        SelectableTextView *writer = f.writer();
        QVERIFY(writer);
        auto *view = f.item("answerText")->property("textDocument").value<QQuickTextDocument *>();
        QVERIFY(view);
        QVERIFY(writer->markdown());
        // Renders the current text from scratch into a second document and compares the HTML, so
        // fonts and formats count as well as characters. The default font is copied because it is
        // written into the HTML, and a different one would fail the comparison for no real reason.
        const auto sameAsWhole = [&](bool streaming) {
            QTextDocument whole;
            whole.setDefaultFont(view->textDocument()->defaultFont());
            SelectableTextView::render(whole, f.hud.hudState().answerText(), writer->markdown(), streaming, writer->color());
            return view->textDocument()->toHtml() == whole.toHtml();
        };
        // The cuts fall at awkward places: within a line, before a list starts and between the two
        // bold markers. After the fourth chunk the bold is still open, and the fifth closes it, so
        // text already shown has to change its format.
        for (const QString &chunk : {QStringLiteral("Plain "), QStringLiteral("words\nand a second"), QStringLiteral(" line"),
                                     QStringLiteral("\n- a **list"), QStringLiteral("** item\n- and"), QStringLiteral(" another")}) {
            f.hud.appendAnswerChunk(chunk);
            QVERIFY2(sameAsWhole(true), qPrintable(chunk));
        }
        // The text is passed back unchanged, so only the end of streaming can make a difference
        // here.
        f.hud.finishAnswer(f.hud.hudState().answerText(), false);
        QVERIFY(sameAsWhole(false));
    }

    // --- the controller's cards

    void showResultTwiceOnlyFlashesTheTip()
    {
        Fixture f;
        FakeClipboard clipboard;
        FakeWorkspace workspace;
        FakeClipboardCloud cloud;
        ClipboardObserver observer(clipboard, workspace, cloud);
        // showResult is given no copy callback, so the card copies through the shared observer. It
        // has to point at the fakes before copy is pressed and is cleared at the end, because this
        // observer lives on the test's stack.
        ClipboardObserver::setShared(&observer);
        QStringList inserted;
        f.hud.showResult(Mode::dictate, QStringLiteral("first"), [&inserted](const QString &text) { inserted << text; });
        const QPointer<FloatingHUDPanel> card = f.hud.mainPanel();
        QVERIFY(card && card->isResultCard && card->isVisible());
        // The panel is 68 taller than the card it holds: 180 becomes 248.
        QCOMPARE(card->size(), QSize(628, 180 + 68));
        QCOMPARE(f.hud.hudState().subtitle(), std::optional<QString>(QStringLiteral("听写")));
        QVERIFY(f.hud.hudState().copiedTipShown()); // shown with the card
        // Just past the one and a half seconds for which the tip stays up.
        f.time.advance(1600ms);
        QVERIFY(!f.hud.hudState().copiedTipShown());

        // This callback ignores its text on purpose. If the second call replaced the first one's
        // callback, the insert below would record nothing.
        f.hud.showResult(Mode::dictate, QStringLiteral("second"), [](const QString &) {});
        QCOMPARE(f.hud.mainPanel(), card.data());
        QCOMPARE(f.hud.hudState().answerText(), QStringLiteral("first"));
        QVERIFY(f.hud.hudState().copiedTipShown());

        // Copy goes to the clipboard through the observer; insert to the caller.
        f.card()->copy();
        QCOMPARE(clipboard.text(), QStringLiteral("first"));
        f.card()->insert();
        QCOMPARE(inserted, QStringList{QStringLiteral("first")});
        // Escape and the close button dismiss.
        QVERIFY(f.hud.runActiveCancel());
        QVERIFY(!f.hud.mainPanel());
        ClipboardObserver::setShared(nullptr);
    }

    void aStreamedAnswerGrowsUpwardToTheLargestHeightAndNeverShrinks()
    {
        Fixture f;
        f.hud.showListening(HUDControlling::Listening{});
        const QPointer<FloatingHUDPanel> capsule = f.hud.mainPanel();
        f.hud.showStreamingAnswer(f.answer());
        QVERIFY(!capsule || !capsule->isVisible()); // replaced at once
        FloatingHUDPanel *card = f.hud.mainPanel();
        QVERIFY(card && card->isResultCard);
        QVERIFY(f.visible("spinner"));
        QVERIFY(!f.visible("copyButton") && !f.visible("insertButton"));
        QVERIFY(f.visible("closeButton"));
        QCOMPARE(f.hud.hudState().resultCardHeight(), 180.0);
        // Taken before any text arrives. With the bottom edge fixed, every added pixel of height
        // has to move the top edge up.
        const int bottom = card->geometry().bottom();
        double last = 180;
        QList<double> heights;
        for (int i = 0; i < 40; ++i) {
            f.hud.appendAnswerChunk(QStringLiteral("Line %1 of a streamed answer.\n").arg(i));
            const double height = f.hud.hudState().resultCardHeight();
            QVERIFY(height >= last);
            last = height;
            heights << height;
            QCOMPARE(card->geometry().bottom(), bottom);
            // Card heights can be fractional while windows are whole pixels, so the height is
            // rounded up: 200.4 would give 201 + 68 = 269.
            QCOMPARE(card->height(), int(std::ceil(height)) + 68);
        }
        QCOMPARE(last, 350.0);
        QVERIFY(heights.first() < 350); // it did grow on the way
        // On its own this text would measure 180. Ending with it shows that the height reached
        // while streaming is kept even when the final text is much shorter.
        f.hud.finishAnswer(QStringLiteral("Short."), true);
        QCOMPARE(f.hud.hudState().resultCardHeight(), 350.0);
        QCOMPARE(card->height(), 350 + 68);
        QVERIFY(!f.visible("spinner"));
        QVERIFY(f.visible("copyButton") && f.visible("insertButton"));
        // The second argument of finishAnswer brings up the tip. Tests that pass false start
        // without it.
        QVERIFY(f.hud.hudState().copiedTipShown());
    }
    void aTranslationCardHasTheFixedHeight()
    {
        Fixture f;
        HUDControlling::StreamingAnswer request = f.answer(Mode::translate);
        // The three callbacks are, in order, for the list opening, for it closing without a pick,
        // and for a pick. This test needs only their presence, which brings up the chip.
        request.languageEntry = HUDLanguageEntry{TranslationTargetLanguage::english, [] {}, [] {}, [](TranslationTargetLanguage) {}};
        request.detail = QStringLiteral("from the selection");
        f.hud.showStreamingAnswer(request);
        // Checked before any text has come in: a translation starts at 350 instead of growing to
        // it.
        QCOMPARE(f.hud.mainPanel()->height(), 350 + 68);
        QVERIFY(f.visible("languageChip"));
        QVERIFY(!f.visible("titleColumn")); // the chip replaces title and detail
        QCOMPARE(f.card()->chipTitle(QStringLiteral("en")), QStringLiteral("翻译成英语"));
        QCOMPARE(f.card()->accessibilityLabel(), QStringLiteral("翻译卡片"));
        f.hud.appendAnswerChunk(QStringLiteral("Hi"));
        f.hud.finishAnswer(QStringLiteral("Hi"), false);
        QCOMPARE(f.hud.mainPanel()->height(), 350 + 68);
        QCOMPARE(f.hud.hudState().resultCardHeight(), 350.0);
    }
    void escapeClosesTheLanguageListFirst()
    {
        Fixture f;
        int opens = 0, closedWithoutPick = 0;
        QList<TranslationTargetLanguage> picks;
        HUDControlling::StreamingAnswer request = f.answer(Mode::translate);
        request.languageEntry = HUDLanguageEntry{TranslationTargetLanguage::english, [&opens] { ++opens; },
                                                    [&closedWithoutPick] { ++closedWithoutPick; },
                                                    [&picks](TranslationTargetLanguage language) { picks << language; }};
        f.hud.showStreamingAnswer(request);
        f.card()->tapLanguage();
        QVERIFY(f.hud.hudState().languageListOpen());
        QCOMPARE(opens, 1);
        // The open list uses up this cancel. It reports itself closed without a pick, while the
        // card stays up and the caller's close does not run.
        QVERIFY(f.hud.runActiveCancel());
        QVERIFY(!f.hud.hudState().languageListOpen());
        QCOMPARE(closedWithoutPick, 1);
        QCOMPARE(f.closes, 0);
        QVERIFY(f.hud.mainPanel());
        // The list opens inside the card, opaque, 40 in and 56 down, the round's language ticked;
        // a pick in it publishes the language and reports it.
        f.card()->tapLanguage();
        QQuickItem *list = f.item("languageList");
        QVERIFY(list && list->isVisible());
        QCOMPARE(f.item("languageListSlot")->position(), QPointF(40, 56));
        QCOMPARE(list->property("opaque").toBool(), true);
        QCOMPARE(list->property("selectedCode").toString(), QStringLiteral("en"));
        // Emits the list's own signal by name, as a click on a row would, so the connection from
        // the list to the card is tested too.
        QVERIFY(QMetaObject::invokeMethod(list, "picked", Q_ARG(QString, QStringLiteral("ja"))));
        QCOMPARE(picks, QList<TranslationTargetLanguage>{TranslationTargetLanguage::japanese});
        // A pick closes the list by itself and is not reported as closed without a pick, which is
        // why that count is still 1 at the end.
        QVERIFY(!f.hud.hudState().languageListOpen());
        QCOMPARE(f.hud.hudState().language(), std::optional(TranslationTargetLanguage::japanese));
        // The next Escape closes the card and runs the caller's close once.
        QVERIFY(f.hud.runActiveCancel());
        QCOMPARE(f.closes, 1);
        QVERIFY(!f.hud.mainPanel());
        QCOMPARE(opens, 2);
        QCOMPARE(closedWithoutPick, 1);
    }
    void theCopiedTipStaysUntilOneAndAHalfSecondsAfterTheLastFlash()
    {
        Fixture f;
        f.hud.showStreamingAnswer(f.answer());
        f.hud.finishAnswer(QStringLiteral("Answer"), false);
        HUDState &state = f.hud.hudState();
        QVERIFY(!state.copiedTipShown());
        state.flashCopiedTip();
        f.time.advance(1000ms);
        state.flashCopiedTip();
        // The first flash alone would have hidden the tip at 1500 ms. The second, at 1000 ms,
        // moves that to 2500, so it is still up at 2000 and gone at 2600.
        f.time.advance(1000ms); // 2 s after the first
        QVERIFY(state.copiedTipShown());
        f.time.advance(600ms);
        QVERIFY(!state.copiedTipShown());
        // A copy of nothing still flashes; a new answer voids a pending hide.
        f.card()->copy();
        QVERIFY(state.copiedTipShown());
        f.hud.setAnswer(std::nullopt, QStringLiteral("next"), true);
        QVERIFY(!state.copiedTipShown());
        // Sets the tip without starting a timer, so the only thing that could hide it in the next
        // two seconds is the hide left over from the copy above.
        state.setCopiedTipShown(true);
        f.time.advance(2000ms);
        QVERIFY(state.copiedTipShown()); // the old hide was void
    }
    void knowledgeSourcesAddTheirLineAndDetail()
    {
        Fixture f;
        f.hud.showStreamingAnswer(f.answer());
        // Four lines leave room below the upper bound, so the 24 added further down are not cut
        // off.
        f.hud.finishAnswer(longText(4), false);
        const double before = f.hud.hudState().resultCardHeight();
        // An empty list must give no line at all, not a line with nothing after its heading.
        f.hud.setKnowledgeSources({});
        QCOMPARE(f.hud.hudState().knowledgeSourcesLine(), std::nullopt);
        QVERIFY(!f.visible("knowledgeLine"));
        // One source has a snippet and one has none. The detail puts a snippet under its title and
        // a blank line between sources, and a missing snippet leaves no empty line behind.
        f.hud.setKnowledgeSources({{"a", QStringLiteral("甲"), QStringLiteral("片段")}, {"b", QStringLiteral("乙"), std::nullopt}});
        QCOMPARE(f.hud.hudState().knowledgeSourcesLine(), std::optional<QString>(QStringLiteral("参考了：甲、乙")));
        QCOMPARE(f.hud.hudState().knowledgeSourcesDetail(), std::optional<QString>(QStringLiteral("甲\n片段\n\n乙")));
        QCOMPARE(f.hud.hudState().resultCardHeight(), before + 24);
        QVERIFY(f.visible("knowledgeLine"));
        QVERIFY(!f.visible("knowledgeDetail"));
        f.card()->toggleKnowledgeSources();
        QVERIFY(f.visible("knowledgeDetail"));
        f.card()->toggleKnowledgeSources();
        QVERIFY(!f.visible("knowledgeDetail"));
        // A new answer clears them.
        f.hud.setAnswer(std::nullopt, QStringLiteral("x"), false);
        QCOMPARE(f.hud.hudState().knowledgeSourcesLine(), std::nullopt);
    }
    void anEmptyDetailIsNoDetail()
    {
        Fixture f;
        HUDControlling::StreamingAnswer request = f.answer();
        request.detail = QString();
        f.hud.showStreamingAnswer(request);
        f.hud.finishAnswer(longText(4), false);
        // Computed without a detail but as markdown, as ask mode renders it. An empty detail taken
        // for a real one would make the card 8 higher.
        QCOMPARE(f.hud.hudState().resultCardHeight(), AnswerHUDView::cardHeight(longText(4), false, false, true).card);
        QVERIFY(!f.visible("detailLine"));
    }

    // --- what a screen reader is told

    // Each card is told once as it shows, with its kind and its whole text (flattened), that
    // Escape closes it and, where its round is in history, that it is found there; a streamed
    // answer only once it is whole. The card is one group named for its kind in a window named
    // Velor, its text element is named by the text, and it has no button without a name.
    void eachCardIsToldOnceAsItShows_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("told");
        // The text has no closing mark, so the announcement adds one before the Escape hint.
        QTest::newRow("a text that found no field") << "result" << "听写卡片" << "听写卡片：请把这句写进去。按 Esc 关闭，之后可在历史里找到。";
        // The text already ends in a full stop, which is not doubled. The bold markers are
        // dropped, and the blank line between the paragraphs becomes a single line break.
        QTest::newRow("an answer, streamed") << "answer" << "说说卡片" << "说说卡片：今天晴，\n适合出门。按 Esc 关闭，之后可在历史里找到。";
        // The Latin full stop at the end gives way to the Chinese one of the announcement, while
        // the card's own text keeps it.
        QTest::newRow("a translation, streamed") << "translation" << "翻译卡片" << "翻译卡片：Hi there。按 Esc 关闭，之后可在历史里找到。";
        QTest::newRow("a preview, whole at once") << "preview" << "语音修改卡片" << "语音修改卡片：改好的句子。按 Esc 关闭，之后可在历史里找到。";
        // Each variant is told as its label and text on a line of its own. The hint leaves out the
        // history, unlike in the other rows.
        QTest::newRow("variants") << "variants" << "选择回答" << "选择回答：A one\nB two。按 Esc 关闭。";
    }
    void eachCardIsToldOnceAsItShows()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, told);
        Fixture f;
        // Stays empty for the variants card, which skips the check of the answer text at the end.
        QString text;
        if (kind == QLatin1String("result")) {
            f.hud.showResult(Mode::dictate, QStringLiteral("请把这句写进去"), [](const QString &) {});
            text = QStringLiteral("请把这句写进去");
        } else if (kind == QLatin1String("answer") || kind == QLatin1String("translation")) {
            HUDControlling::StreamingAnswer request = f.answer(kind == QLatin1String("answer") ? Mode::ask : Mode::translate);
            if (kind == QLatin1String("translation"))
                request.languageEntry = HUDLanguageEntry{TranslationTargetLanguage::english, [] {}, [] {}, [](TranslationTargetLanguage) {}};
            f.hud.showStreamingAnswer(request);
            const QString whole = kind == QLatin1String("answer") ? QStringLiteral("**今天晴**，\n\n适合出门。") : QStringLiteral("Hi there.");
            // For the answer, four characters end inside the bold marker pair, so an early
            // announcement would also carry half-finished markup.
            f.hud.appendAnswerChunk(whole.left(4));
            // Nothing is told of an answer still coming in.
            QCOMPARE(f.told(), QStringList());
            f.hud.finishAnswer(whole, false);
            text = SelectableTextView::shownText(whole, kind == QLatin1String("answer"));
        } else if (kind == QLatin1String("preview")) {
            // This card gets its text through setAnswer and never through finishAnswer, so the
            // announcement must not depend on a stream having ended.
            f.hud.showStreamingAnswer(f.answer(Mode::refine));
            f.hud.setAnswer(QStringLiteral("原来的句子"), QStringLiteral("改好的句子"), false);
            f.hud.resizeResultCard();
            text = QStringLiteral("改好的句子");
        } else {
            f.hud.showVariants(Mode::refine, QString(), {{"A", "one"}, {"B", "two"}}, [](const Variant &) {}, [] {}, [] {});
        }
        // One entry exactly: a second notice, or one left over from the streaming phase, would
        // fail here.
        QCOMPARE(f.told(), QStringList{told});
        FloatingHUDPanel *panel = f.hud.mainPanel();
        QCOMPARE(panel->title(), QStringLiteral("Velor"));
        QCOMPARE(QuickItems::accessibleName(f.item("cardSurface")), name);
        // Nothing hidden (the language chip of a card without one) is left as a nameless button.
        QVERIFY2(QuickItems::unnamedControls(panel).isEmpty(), qPrintable(QuickItems::unnamedControls(panel).join(QStringLiteral(", "))));
        if (!text.isEmpty())
            QCOMPARE(QuickItems::accessibleName(f.item("answerText")), text);
    }

    // --- the variants card

    void variants_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QList<Variant>>("variants");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("none: the header only") << QStringLiteral("改写") << QList<Variant>{} << QStringLiteral("改写") << QStringList{};
        // The fourth variant is cut without notice. The heading is the default because the title
        // is empty.
        QTest::newRow("four: the first three")
            << QString() << QList<Variant>{{"A", "one"}, {"B", "two"}, {"C", "three"}, {"D", "four"}} << QStringLiteral("选择回答")
            << QStringList{QStringLiteral("1 A one"), QStringLiteral("2 B two"), QStringLiteral("3 C three")};
        // The label is blank after trimming, so it becomes the default with the row's number
        // counted from 1. Title and text are trimmed for display too.
        QTest::newRow("a blank label: the numbered default")
            << QStringLiteral(" 正式 ") << QList<Variant>{{" \n", " text "}, {"B", "two"}} << QStringLiteral("正式")
            << QStringList{QStringLiteral("1 选项 1 text"), QStringLiteral("2 B two")};
        QTest::newRow("a blank title: the default heading") << QStringLiteral(" \n ") << QList<Variant>{{"A", "one"}}
                                                             << QStringLiteral("选择回答") << QStringList{QStringLiteral("1 A one")};
    }
    void variants()
    {
        QFETCH(QString, title);
        QFETCH(QList<Variant>, variants);
        QFETCH(QString, heading);
        QFETCH(QStringList, rows);
        Fixture f;
        QList<Variant> picked;
        int more = 0, cancels = 0;
        f.hud.showVariants(Mode::refine, title, variants, [&picked](const Variant &variant) { picked << variant; },
                           [&more] { ++more; }, [&cancels] { ++cancels; });
        FloatingHUDPanel *panel = f.hud.mainPanel();
        QVERIFY(panel && !panel->isResultCard);
        // The size is fixed: the row without variants gets the same panel as the one with four.
        QCOMPARE(panel->size(), QSize(588, 394));
        auto *card = panel->findChild<VariantsHUDView *>();
        QVERIFY(card);
        QCOMPARE(card->heading(), heading);
        QStringList shown;
        for (const QVariant &row : card->rows()) {
            const QVariantMap map = row.toMap();
            // Rows carry an index from 0, while the expected strings count from 1 as the default
            // labels do.
            shown << QStringLiteral("%1 %2 %3").arg(map.value("index").toInt() + 1).arg(map.value("label").toString(), map.value("text").toString());
        }
        QCOMPARE(shown, rows);
        for (qsizetype i = 0; i < rows.size(); ++i)
            QVERIFY(f.item(qPrintable(QStringLiteral("variant%1").arg(i))));
        QVERIFY(!f.item("variant3"));
        QCOMPARE(card->accessibilityLabel(), heading);
        card->refresh();
        // Asking for more leaves the card up, so the picks below go to the same card.
        QCOMPARE(more, 1);
        if (!variants.isEmpty()) {
            card->select(0);
            QCOMPARE(picked, QList<Variant>{variants.first()}); // exactly as received, untrimmed
        }
        // In the row with four variants, index 3 is valid in the list that was passed in but has
        // no row on the card. The limit must follow what is shown, not what was received.
        card->select(3); // never shown: nothing
        QCOMPARE(picked.size(), variants.isEmpty() ? 0 : 1);
        // The cancel still works after a pick and a refresh, so neither of them closes the card on
        // its own or uses up the cancel callback.
        QVERIFY(f.hud.runActiveCancel());
        QCOMPARE(cancels, 1);
    }
};

VELOR_TEST(HUDCardsTest)
#include "HUDCardsTest.moc"
