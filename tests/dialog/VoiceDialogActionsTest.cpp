#include "VoiceDialogFixture.h"

#include "support/TestRegistry.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

using Action = VoiceWire::AgentAction;

// The paste of the n-th delivery lands (its completion, 180 ms after the chord in the real one).
void landPaste(VoiceDialogFixture &f, qsizetype index)
{
    QVERIFY(index < f.text->deliveryOptions.size());
    QVERIFY(f.text->deliveryOptions.at(index).onPasted);
    f.text->deliveryOptions.at(index).onPasted();
}

} // namespace

// The assistant's actions on a dialog controller: the write gate keeps deliveries and what follows
// them in order, the mutation block stops text changes until the user speaks again, and each kind
// does what it says.
class VoiceDialogActionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void anInsertHoldsLaterActionsUntilItsPasteLands()
    {
        VoiceDialogFixture f;
        f.controller->perform(Action::insert(QStringLiteral("one")));
        f.controller->perform(Action::insert(QStringLiteral("two")));
        f.controller->perform(Action::send());
        f.controller->perform(Action::copyBlock(QStringLiteral("card")));
        QCOMPARE(f.text->delivered, QStringList{"one"});
        QVERIFY(f.keys.keys.isEmpty());
        QVERIFY(!f.model().hasCard()); // every action waits, not only text changes
        QCOMPARE(f.controller->waitingActions(), 3);

        landPaste(f, 0);
        QCOMPARE(f.text->delivered, (QStringList{"one", "two"}));
        QVERIFY(f.keys.keys.isEmpty()); // behind the second insert now
        QCOMPARE(f.controller->waitingActions(), 2);
        landPaste(f, 1);
        QCOMPARE(f.keys.keys, QList<qint64>{VirtualKey::returnKey});
        QCOMPARE(f.controller->toast(), std::optional<QString>(QStringLiteral("已请求发送，请确认目标应用")));
        QCOMPARE(f.model().card(), std::optional<QString>(QStringLiteral("card")));
        QVERIFY(!f.controller->voiceWriting());

        landPaste(f, 1); // a late second completion opens nothing
        QVERIFY(!f.controller->voiceWriting());
    }

    // A snippet's paste lands after its delivery returns: Return must wait for it.
    void aSendAfterASnippetWaitsForItsPaste()
    {
        VoiceDialogFixture f;
        f.context.snippets = {{QStringLiteral("sig"), QStringLiteral("— Li")}, {QStringLiteral("sig"), QStringLiteral("second")}};
        f.controller->perform(Action::snippet(QStringLiteral("sig")));
        f.controller->perform(Action::send());
        QCOMPARE(f.text->delivered, QStringList{"— Li"});
        QVERIFY(f.keys.keys.isEmpty());
        landPaste(f, 0);
        QCOMPARE(f.keys.keys, QList<qint64>{VirtualKey::returnKey});

        // A snippet that pasted nothing holds nothing, shows nothing and blocks nothing.
        f.text->result = TextDeliveryResult::copied;
        f.controller->perform(Action::snippet(QStringLiteral("sig")));
        f.controller->perform(Action::send());
        QCOMPARE(f.keys.keys.size(), 2);
        QVERIFY(!f.model().hasCard() && !f.controller->voiceMutationsBlocked());
        f.controller->perform(Action::snippet(QStringLiteral("missing")));
        QCOMPARE(f.text->delivered.size(), 2);
    }

    // The user clicked the dialog (or switched to it): a writing action first gives the focus back
    // to the window the user works in, and it and what follows wait meanwhile. When the focus does
    // not come back, nothing is written into the dialog itself: an insert shows as the card, a
    // send presses nothing.
    void writingActionsGiveTheFocusBackFirst()
    {
        const RunningApplication gedit{100, QStringLiteral("Gedit"), QStringLiteral("gedit"), QStringLiteral("/usr/bin")};
        const RunningApplication velor{qint32(VoiceDialogFixture::kOwnPid), QStringLiteral("velor"), QStringLiteral("velor"), QStringLiteral("/usr/bin")};
        VoiceDialogFixture f;
        f.workspace.activeWindow = 0x500;
        f.beginListening();
        f.workspace.activate(velor);
        f.controller->perform(Action::insert(QStringLiteral("hi")));
        f.controller->perform(Action::send());
        QCOMPARE(f.workspace.windowActivations, QList<quint64>{0x500});
        QVERIFY(f.text->delivered.isEmpty());
        QVERIFY(f.keys.keys.isEmpty());
        QVERIFY(f.controller->voiceWriting());
        f.workspace.activate(gedit);
        QCOMPARE(f.text->delivered, QStringList{"hi"});
        landPaste(f, 0);
        QCOMPARE(f.keys.keys, QList<qint64>{VirtualKey::returnKey});
        // With the application in front, nothing is asked.
        f.controller->perform(Action::send());
        QCOMPARE(f.keys.keys.size(), 2);
        QCOMPARE(f.workspace.windowActivations.size(), 1);

        // The focus does not come back: the insert is the card, the wait ends at its bound.
        f.workspace.activate(velor);
        f.controller->perform(Action::insert(QStringLiteral("kept")));
        f.time.advance(VoiceDialogController::kFocusReturnTimeout - 1ms);
        QVERIFY(!f.model().hasCard());
        f.time.advance(1ms);
        QCOMPARE(f.model().card(), std::optional<QString>(QStringLiteral("kept")));
        QCOMPARE(f.text->delivered.size(), 1);
        QVERIFY(f.controller->voiceMutationsBlocked());
        QVERIFY(!f.controller->voiceWriting());
    }
    void aSendWithTheDialogInFrontAndNoOtherWindowPressesNothing()
    {
        VoiceDialogFixture f;
        const RunningApplication velor{qint32(VoiceDialogFixture::kOwnPid), QStringLiteral("velor"), QStringLiteral("velor"), QStringLiteral("/usr/bin")};
        f.workspace.setFrontmost(velor);
        f.beginListening();
        f.controller->perform(Action::send());
        QVERIFY(f.keys.keys.isEmpty());
        QVERIFY(f.workspace.windowActivations.isEmpty() && f.workspace.activations.isEmpty());
        // The user is told it was not sent, not that it was.
        QCOMPARE(f.controller->toast(), std::optional<QString>(QStringLiteral("未发送：没能回到目标应用")));
    }

    // The focus does not come back in time for a send: Return is pressed nowhere, and the toast
    // says nothing was sent.
    void aSendWhoseFocusDoesNotComeBackSaysItWasNotSent()
    {
        const RunningApplication velor{qint32(VoiceDialogFixture::kOwnPid), QStringLiteral("velor"), QStringLiteral("velor"),
                                       QStringLiteral("/usr/bin")};
        VoiceDialogFixture f;
        f.workspace.activeWindow = 0x500;
        f.beginListening();
        f.workspace.activate(velor);
        f.controller->perform(Action::send());
        QCOMPARE(f.workspace.windowActivations, QList<quint64>{0x500});
        f.time.advance(VoiceDialogController::kFocusReturnTimeout);
        QVERIFY(f.keys.keys.isEmpty());
        QCOMPARE(f.controller->toast(), std::optional<QString>(QStringLiteral("未发送：没能回到目标应用")));
        QVERIFY(!f.controller->voiceWriting());
    }

    void anInsertThatFoundNoFieldShowsTheCardAndBlocksTextChanges()
    {
        VoiceDialogFixture f;
        f.text->result = TextDeliveryResult::copied;
        f.controller->perform(Action::insert(QStringLiteral("kept for you")));
        QCOMPARE(f.model().card(), std::optional<QString>(QStringLiteral("kept for you")));
        QVERIFY(f.controller->voiceMutationsBlocked());
        QVERIFY(!f.controller->voiceWriting()); // nothing was pasted: the gate is open at once
        f.controller->perform(Action::options({QStringLiteral("a")}));
        QCOMPARE(f.model().options(), std::optional<QStringList>(QStringList{"a"}));
        f.controller->perform(Action::send());
        QVERIFY(f.keys.keys.isEmpty());
    }

    void aRefusedClearBlocksTextChangesUntilTheNextTranscript()
    {
        VoiceDialogFixture f;
        f.beginListening();
        f.text->clears = false;
        f.controller->perform(Action::clearInput(QStringLiteral("Hi "), QStringLiteral("")));
        QVERIFY(f.text->calls.contains(QStringLiteral("clearFieldIfUnchanged Hi |")));
        QCOMPARE(f.controller->toast(), std::optional<QString>(QStringLiteral("输入框已变化或不支持清空，请检查后重试")));

        f.controller->perform(Action::insert(QStringLiteral("x")));
        f.controller->perform(Action::snippet(QStringLiteral("sig")));
        f.controller->perform(Action::send());
        f.controller->perform(Action::clearInput(QString(), QString()));
        f.controller->perform(Action::copyBlock(QStringLiteral("card")));
        f.controller->perform(Action::options({QStringLiteral("a"), QStringLiteral("b")}));
        f.controller->perform(Action::plainText(QStringLiteral("Sure.")));
        QVERIFY(f.text->delivered.isEmpty() && f.keys.keys.isEmpty());
        QCOMPARE(f.text->calls.filter(QStringLiteral("clearFieldIfUnchanged")).size(), 1);
        QVERIFY(f.model().hasCard() && f.model().hasOptions());
        QCOMPARE(f.model().lines().constLast().text, QStringLiteral("Sure."));

        f.server(QStringLiteral(R"({"type":"stt","text":"try again"})"));
        QVERIFY(!f.controller->voiceMutationsBlocked());
        f.controller->perform(Action::insert(QStringLiteral("x")));
        QCOMPARE(f.text->delivered, QStringList{"x"});
    }

    void optionsAndTheirPendingState()
    {
        VoiceDialogFixture f;
        f.controller->perform(Action::options({QStringLiteral("a")}));
        f.controller->perform(Action::optionsPending());
        QVERIFY(f.model().optionsPending() && !f.model().hasOptions());
        f.controller->perform(Action::options({}));
        QVERIFY(!f.model().optionsPending() && !f.model().hasOptions());
        f.controller->perform(Action::unknown(QStringLiteral("dance")));
    }

    // A phrasing row shows (and copies) what follows the first tab of a "label\ttext" option.
    void phrasingRowsSplitAtTheFirstTab_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("shown");
        QTest::newRow("label and text") << "formal\tDear team" << "Dear team";
        QTest::newRow("no tab") << "Dear team" << "Dear team";
        QTest::newRow("two tabs") << "a\tb\tc" << "b\tc";
        QTest::newRow("leading tab only") << "\tabc" << "\tabc";
        QTest::newRow("trailing tab") << "abc\t" << "abc\t";
    }
    void phrasingRowsSplitAtTheFirstTab()
    {
        QFETCH(QString, option);
        QFETCH(QString, shown);
        QCOMPARE(VoiceDialogController::phrasingText(option), shown);
    }

    void theCalendarToastCountsWhatWasSavedEvenNothing_data()
    {
        QTest::addColumn<int>("saves");
        QTest::addColumn<QString>("toast");
        QTest::newRow("none saved") << 0 << "已加入日历：Dentist（0 项）";
        QTest::newRow("two saved") << 2 << "已加入日历：Dentist（2 项）";
    }
    void theCalendarToastCountsWhatWasSavedEvenNothing()
    {
        QFETCH(int, saves);
        QFETCH(QString, toast);
        VoiceDialogFixture f;
        f.calendar.saves = saves;
        const QList<CalendarCreateEvent> events{
            {QStringLiteral("Dentist"), QStringLiteral("2026-12-19T10:00:00+08:00"), QStringLiteral("2026-12-19T11:00:00+08:00"), {}, {}, {}},
            {QStringLiteral("Gym"), QStringLiteral("2026-12-19T18:00:00+08:00"), QStringLiteral("2026-12-19T19:00:00+08:00"), {}, {}, {}}};
        f.controller->perform(Action::calendar(events));
        QCOMPARE(f.calendar.requests, QList<QList<CalendarCreateEvent>>{events});
        QVERIFY(!f.controller->hasToast());
        f.time.advance(50ms);
        QCOMPARE(f.controller->toast(), std::optional<QString>(toast));
    }
};

VELOR_TEST(VoiceDialogActionsTest)

#include "VoiceDialogActionsTest.moc"
