/*
 * Drives whole translate rounds through the session controller and judges them by what the
 * fixture's fakes recorded: requests at the backend, the capsule's log lines, deliveries into the
 * field and rounds in history. A test scripts the answers and sets the field's context, presses
 * translate with handle(), and waits with settled() before it reads a finished round's results.
 * Clicks on the card or the capsule are played by calling the callbacks the session handed to the
 * fake capsule, such as onPick or onClose.
 */
#include "SessionFixture.h"

#include "support/TestRegistry.h"

#include <QtTest>

using Phase = VoiceSessionState::Phase;
using Caret = ResultDestinations::Caret;

// Lets destination_data carry both types as columns, which Qt Test stores by metatype.
Q_DECLARE_METATYPE(SelectionEvidence)
Q_DECLARE_METATYPE(Caret)

namespace {

const QString kRoute = QStringLiteral("/keyboard/action");

// Builds a scripted event stream, one {"event": name, "data": data} object per pair. The order of
// the list is kept, which is what puts the chunk before the final answer in translation().
Json::Value events(std::initializer_list<std::pair<const char *, Json::Value>> list)
{
    Json::Value array = Json::Value::array();
    for (const auto &[name, data] : list)
        array.push_back({{"event", name}, {"data", data}});
    return array;
}

// The smallest streamed answer: one chunk that already has the whole text, then the final answer
// with the same text. A card therefore logs exactly one chunk before it finishes. A delay of
// 120000 ms, well above the 30000 that settled() waits with, keeps a request pending while the
// test acts on it.
Json::Value translation(const char *text, int delayMs = 0)
{
    Json::Value answer{{"events", events({{"answer_chunk", {{"delta", text}}}, {"answer", {{"text", text}, {"respondMs", 90}}}})}};
    if (delayMs > 0)
        answer["delayMs"] = delayMs;
    return answer;
}

QString mode(ShortcutHUDView::Mode value)
{
    return ShortcutHUDView::rawValue(value);
}

// Waits until the phase has left processing and no task remains. The phase has to be asked too,
// because a round paused by the open language list is processing without a task. A failed round
// settles as well, and an idle session passes at once, so call this after the action that starts
// the work and check the outcome separately.
bool settled(SessionFixture &f)
{
    return f.waitFor([&] { return f.controller->state().phase != Phase::processing && !f.controller->hasProcessingTask(); }, 30000);
}

} // namespace

// A translate press over a selection (or a text copied moments ago) translates it without
// recording, against the fake backend's translate route: where the answer goes, the white space
// around a replacement, blank answers and errors, the card's languages and the capsule's list.
class SelectionTranslationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void destination_data()
    {
        QTest::addColumn<SelectionEvidence>("evidence");
        QTest::addColumn<Caret>("caret");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("copied"); // the recent copy, "" for none
        QTest::addColumn<bool>("card");
        QTest::addColumn<QString>("delivered"); // into the field, "" for the card

        QTest::newRow("writable selection: replaced in place")
            << SelectionEvidence::rangeBacked << Caret::writable << "你好" << "" << false << "Hello";
        // The answer is plain "Hello"; the selection's own two spaces and line break are put back
        // around it, so "  你好\n" becomes "  Hello\n".
        QTest::newRow("leading spaces and a trailing line break stay around it")
            << SelectionEvidence::rangeBacked << Caret::writable << "  你好\n" << "" << false << "  Hello\n";
        // The caret is writable here and the card still opens: the selection's read-only evidence
        // decides, not the caret.
        QTest::newRow("read-only selection: card") << SelectionEvidence::readOnly << Caret::writable << "你好" << "" << true << "";
        // With no selection at all the recent copy is the source, and there is nothing in the
        // field to replace.
        QTest::newRow("copied text: card") << SelectionEvidence::none << Caret::unknown << "" << "你好" << true << "";
    }
    // Every row gets the same answer, and the card flag selects which end is checked. Each branch
    // also checks that the other end stayed untouched, so a text that went to both places fails.
    void destination()
    {
        QFETCH(SelectionEvidence, evidence);
        QFETCH(Caret, caret);
        QFETCH(QString, selected);
        QFETCH(QString, copied);
        QFETCH(bool, card);
        QFETCH(QString, delivered);

        SessionFixture f(true);
        f.backend->respond(QStringLiteral("POST"), kRoute, translation("Hello"));
        f.text->context.selectionEvidence = evidence;
        f.text->context.caret = caret;
        f.text->context.selectedText = selected;
        if (!copied.isEmpty())
            f.recentCopy = copied;
        auto &session = f.make();
        session.handle(ShortcutAction::translate);
        QVERIFY(settled(f));

        QVERIFY(f.log.filter(QStringLiteral("recorder.start")).isEmpty()); // nothing recorded
        QCOMPARE(f.requestsTo(kRoute).size(), 1);
        QCOMPARE(session.state().phase, Phase::idle);
        const QString source = copied.isEmpty() ? selected : copied;
        QVERIFY(f.logs.contains(QStringLiteral("MAC-START action=translate route=selection from=")));
        QVERIFY(f.logs.contains(QStringLiteral("window=%1").arg(card ? QStringLiteral("yes") : QStringLiteral("no"))));
        if (card) {
            // The card opened at the first chunk, got the final text, and the text went to the clipboard.
            const QStringList calls = f.log.filter(QRegularExpression(QStringLiteral("^hud\\.(showStreamingAnswer|appendAnswerChunk|finishAnswer)")));
            // Compared as a whole list, so order and count matter: a card opened twice or an extra
            // chunk fails.
            QCOMPARE(calls, (QStringList{QStringLiteral("hud.showStreamingAnswer ") + mode(ShortcutHUDView::Mode::translate),
                                         "hud.appendAnswerChunk", "hud.finishAnswer copiedTip=1"}));
            QVERIFY(f.log.contains(QStringLiteral("copy Hello")));
            QVERIFY(f.text->delivered.isEmpty());
            QVERIFY(session.selectionRound()); // the card's chip, Insert and Close go on working
        } else {
            QVERIFY(f.log.filter(QStringLiteral("hud.showStreamingAnswer")).isEmpty());
            QCOMPARE(f.text->delivered, QStringList{delivered});
            // Unlike the card, a replacement leaves nothing to click afterwards, so the round must
            // be gone once the text is delivered.
            QVERIFY(!session.selectionRound());
        }
        QCOMPARE(f.history.rounds.size(), 1);
        const LocalHistoryStoring::Round &entry = f.history.rounds.first();
        // A translated selection is stored with the kind ask; the verb below is what marks it as a
        // translation.
        QCOMPARE(entry.kind, InteractionKind::ask);
        QCOMPARE(entry.sourceVerb, std::optional<QString>(QStringLiteral("翻译")));
        // History gets the source without its outer white space: "  你好\n" is stored as "你好",
        // although the field got the white space back.
        QCOMPARE(entry.inputText, std::optional<QString>(source.trimmed()));
        QCOMPARE(entry.outputText, QStringLiteral("Hello"));
        QCOMPARE(entry.status, std::optional<QString>(QStringLiteral("ok")));
        QVERIFY(entry.requestId.has_value());
    }

    // A selection over the limit is refused and nothing is sent; a selection of nothing but white
    // space is no selection, so the round records a spoken translation.
    void tooLongAndBlankSelections()
    {
        SessionFixture f(true);
        f.text->context.selectionEvidence = SelectionEvidence::rangeBacked;
        f.text->context.caret = Caret::writable;
        f.text->context.selectedText = QString(1001, QLatin1Char('a'));
        auto &session = f.make();
        session.handle(ShortcutAction::translate);
        f.settle();
        QVERIFY(f.log.contains(QStringLiteral("hud.showStatus 选中的内容较长，请分段处理")));
        QCOMPARE(session.state().phase, Phase::idle);

        // The same session is used again, which also shows that the refusal left it ready for the
        // next press.
        f.text->context.selectedText = QStringLiteral(" \n ");
        f.startDictation(ShortcutAction::translate);
        QCOMPARE(session.state(), VoiceSessionState::recording(ShortcutAction::translate));
        QVERIFY(f.hud.lastListening && f.hud.lastListening->languageEntry); // the spoken translation's chip
        // Read after both presses, so it covers the refused selection as well as the blank one.
        QVERIFY(f.requestsTo(kRoute).isEmpty());
    }

    void blankAnswerAndError_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored"); // "" for no entry
        QTest::newRow("blank answer") << "blank" << "hud.showStatus 这次没有成功，请再试一次" << "";
        // The shown text is only the start of a log line, so any status message satisfies this
        // row; the blank answer's row demands its exact words.
        QTest::newRow("server error") << "error" << "hud.showStatus " << "failed";
    }
    void blankAnswerAndError()
    {
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        QFETCH(QString, stored);

        SessionFixture f(true);
        if (answer == QLatin1String("blank"))
            f.backend->respond(QStringLiteral("POST"), kRoute, {{"events", events({{"answer", {{"text", " \n "}}}})}});
        else
            f.backend->respond(QStringLiteral("POST"), kRoute, {{"status", 400}, {"json", {{"message", "无法翻译"}}}});
        f.text->context.selectionEvidence = SelectionEvidence::rangeBacked;
        f.text->context.caret = Caret::writable;
        f.text->context.selectedText = QStringLiteral("你好");
        auto &session = f.make();
        session.handle(ShortcutAction::translate);
        QVERIFY(settled(f));

        QVERIFY2(!f.log.filter(shown).isEmpty(), qPrintable(f.log.join(QLatin1Char('\n'))));
        QVERIFY(!session.selectionRound());
        QVERIFY(f.text->delivered.isEmpty());
        // The two ends differ: a blank answer leaves no history entry and an idle session, while
        // the refused request leaves a failed entry and the failed phase.
        if (stored.isEmpty()) {
            QVERIFY(f.history.rounds.isEmpty());
            QCOMPARE(session.state().phase, Phase::idle);
            return;
        }
        QCOMPARE(f.history.rounds.size(), 1);
        QCOMPARE(f.history.rounds.first().status, std::optional<QString>(stored));
        QCOMPARE(f.history.rounds.first().sourceVerb, std::optional<QString>(QStringLiteral("翻译")));
        // The request was answered with an error, so there is no id to store, whereas a successful
        // round has one.
        QCOMPARE(f.history.rounds.first().requestId, std::optional<QString>());
        QCOMPARE(session.state().phase, Phase::failed);
    }

    // The card's language chip: its own language does nothing; another one is stored and streams a
    // new translation into the card; closing the card during that request cancels it.
    void cardLanguages()
    {
        SessionFixture f(true);
        // Answers are used up in the order of the requests: the first press, the Japanese pick,
        // then the French pick, whose delay keeps it under way until the card is closed.
        f.backend->script(QStringLiteral("POST"), kRoute,
                          Json::Value::array({translation("Hello"), translation("こんにちは"), translation("Bonjour", 120000)}));
        f.text->context.selectionEvidence = SelectionEvidence::readOnly;
        f.text->context.caret = Caret::writable;
        f.text->context.selectedText = QStringLiteral("你好");
        f.preferences->setValue(SettingsKeys::kTranslationTargetKey, QStringLiteral("en"));
        auto &session = f.make();
        session.handle(ShortcutAction::translate);
        QVERIFY(settled(f));
        QVERIFY(f.hud.lastAnswer && f.hud.lastAnswer->languageEntry);
        const TranslationTargetLanguage shown = f.hud.lastAnswer->languageEntry->selected;

        f.hud.lastAnswer->languageEntry->onPick(shown);
        f.settle();
        QCOMPARE(f.requestsTo(kRoute).size(), 1);

        f.hud.lastAnswer->languageEntry->onPick(TranslationTargetLanguage::japanese);
        QVERIFY(settled(f));
        QCOMPARE(f.requestsTo(kRoute).size(), 2);
        QCOMPARE(SettingsKeys::translationTargetLanguage(*f.preferences), TranslationTargetLanguage::japanese);
        QCOMPARE(f.hud.cardText, QStringLiteral("こんにちは"));
        // Each translation finished in the card is a history round of its own, so the pick adds a
        // second one.
        QCOMPARE(f.history.rounds.size(), 2);

        // A third language, closed while its answer is on the way (the server holds it): cancelled
        // and idle.
        f.hud.lastAnswer->languageEntry->onPick(TranslationTargetLanguage::french);
        // settle() and not settled(): the held answer keeps this round in processing, which is the
        // state wanted here.
        f.settle();
        QCOMPARE(session.state(), VoiceSessionState::processing(ShortcutAction::translate));
        QVERIFY(f.waitFor([&] { return f.requestsTo(kRoute).size() == 3; }));
        // The checks below follow without a wait, so closing has to cancel the task and reset the
        // state before it returns.
        f.hud.lastAnswer->onClose();
        QCOMPARE(session.state().phase, Phase::idle);
        QVERIFY(!session.selectionRound());
        QVERIFY(!session.hasProcessingTask());
        f.settle();
        // Still the two finished translations: the cancelled request leaves no entry, even after
        // pending work had its turn.
        QCOMPARE(f.history.rounds.size(), 2);
    }

    // The capsule's language list pauses the request; closing it restarts with the stored
    // language, a pick restarts with the pick (stored even for a round that is gone).
    void capsuleLanguageList_data()
    {
        QTest::addColumn<QString>("then"); // "close" or "pick"
        QTest::newRow("closed without a pick") << "close";
        QTest::newRow("a pick") << "pick";
    }
    void capsuleLanguageList()
    {
        QFETCH(QString, then);
        SessionFixture f(true);
        // The first answer is held so that the list opens during the request. The second serves
        // either row, so "Hallo" shows that the restarted request delivered, not which language it
        // asked for.
        f.backend->script(QStringLiteral("POST"), kRoute, Json::Value::array({translation("Hello", 120000), translation("Hallo")}));
        f.text->context.selectionEvidence = SelectionEvidence::rangeBacked;
        f.text->context.caret = Caret::writable;
        f.text->context.selectedText = QStringLiteral("你好");
        auto &session = f.make();
        session.handle(ShortcutAction::translate);
        f.settle();
        QVERIFY(f.hud.lastListening && f.hud.lastListening->languageEntry);
        // A copy, because the entry is used again at the end, when its round is over.
        const HUDLanguageEntry entry = *f.hud.lastListening->languageEntry;
        // The list must open only after the request has reached the backend; otherwise the count
        // of two below would not prove a restart.
        QVERIFY(f.waitFor([&] { return f.requestsTo(kRoute).size() == 1; }));

        entry.onOpen();
        QCOMPARE(session.state(), VoiceSessionState::processing(ShortcutAction::translate));
        // Paused means still processing but with no task, so the round is kept while nothing runs
        // for it.
        QVERIFY(!session.hasProcessingTask());
        if (then == QLatin1String("close"))
            entry.onCloseWithoutPick();
        else
            entry.onPick(TranslationTargetLanguage::german);
        QVERIFY(settled(f));
        QCOMPARE(f.requestsTo(kRoute).size(), 2);
        QCOMPARE(f.text->delivered, QStringList{QStringLiteral("Hallo")}); // the paused answer never lands
        // Two requests but one entry: the paused one is part of the same round and is not stored
        // by itself.
        QCOMPARE(f.history.rounds.size(), 1);
        if (then == QLatin1String("pick"))
            QCOMPARE(SettingsKeys::translationTargetLanguage(*f.preferences), TranslationTargetLanguage::german);

        // A pick in a capsule whose round is over is still stored, and starts nothing.
        entry.onPick(TranslationTargetLanguage::korean);
        f.settle();
        QCOMPARE(SettingsKeys::translationTargetLanguage(*f.preferences), TranslationTargetLanguage::korean);
        QCOMPARE(f.requestsTo(kRoute).size(), 2);
    }

    // The card's Insert delivers into the round's field and ends the round.
    void insertFromTheCard()
    {
        SessionFixture f(true);
        f.backend->respond(QStringLiteral("POST"), kRoute, translation("Hello"));
        f.text->context.selectionEvidence = SelectionEvidence::readOnly;
        f.text->context.selectedText = QStringLiteral("你好");
        // A recognisable text before the caret, looked for again below to show that the insert
        // used the context of this round.
        f.text->context.contextBefore = QStringLiteral("原来的前文");
        auto &session = f.make();
        session.handle(ShortcutAction::translate);
        QVERIFY(settled(f));
        f.hud.lastAnswer->onInsert(QStringLiteral("Hello"));
        // Checked without a wait: the insert has to deliver before the callback returns.
        QCOMPARE(f.text->delivered, QStringList{QStringLiteral("Hello")});
        QCOMPARE(f.text->deliveredContexts.first()->contextBefore, QStringLiteral("原来的前文"));
        QVERIFY(!session.selectionRound());
        QVERIFY(f.log.contains(QStringLiteral("hud.dismiss")));
    }
};

VELOR_TEST(SelectionTranslationTest)

#include "SelectionTranslationTest.moc"
