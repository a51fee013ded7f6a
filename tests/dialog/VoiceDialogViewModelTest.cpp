/*
 * Checks VoiceDialogViewModel without any window, audio or network: each case builds its own
 * model, drives it through its setters and compares the resulting phase, level, lines, options and
 * avatar cue. No state passes between cases, so they can run in any order. The table-driven cases
 * pair a _data function with the slot of the same name. Cases that depend on the spacing between
 * cues open a FakeTimeScope and move its clock by hand, so nothing waits in real time.
 */
#include "dialog/VoiceDialogViewModel.h"

#include "fakes/FakeTime.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

// Specialises a template, so it stays at global scope and ahead of the first addColumn or QFETCH
// that uses the enum.
Q_DECLARE_METATYPE(VoiceDialogState)

namespace {

using Line = VoiceDialogViewModel::Line;

// Renders a cue as id and expression, such as "2:laughing", or "none" when there is no cue. The
// reaction's other fields are left out, so a comparison through this text does not cover them.
QString cueText(const std::optional<LumaroCue> &cue)
{
    if (!cue)
        return QStringLiteral("none");
    return QStringLiteral("%1:%2").arg(cue->id).arg(cue->reaction.expression);
}

} // namespace

class VoiceDialogViewModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void apply_data()
    {
        QTest::addColumn<VoiceDialogState>("state");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<float>("level");
        // The expected values are the ones apply() sets before the call, so this row fails if idle
        // touches either of them.
        QTest::newRow("idle changes nothing") << VoiceDialogState::idle << "speaking" << 0.5f;
        QTest::newRow("connecting") << VoiceDialogState::connecting << "connecting" << 0.0f;
        QTest::newRow("listening keeps the level") << VoiceDialogState::listening << "listening" << 0.5f;
        QTest::newRow("thinking") << VoiceDialogState::thinking << "thinking" << 0.0f;
        QTest::newRow("speaking keeps the level") << VoiceDialogState::speaking << "speaking" << 0.5f;
        QTest::newRow("ended") << VoiceDialogState::ended << "ended" << 0.0f;
    }

    void apply()
    {
        QFETCH(VoiceDialogState, state);
        QFETCH(QString, phase);
        QFETCH(float, level);
        VoiceDialogViewModel model;
        // Starts from a phase and a non-zero level that most rows must replace, so a state that
        // forgets to set the phase or clear the level shows up.
        model.setPhase(VoiceAgentPhase::speaking);
        model.setLevel(0.5f);
        model.apply(state);
        QCOMPARE(model.phaseName(), phase);
        QCOMPARE(model.level(), level);
    }

    void setLevel_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<float>("stored");
        QTest::newRow("inside") << 0.25f << false << 0.25f;
        QTest::newRow("above one") << 1.7f << false << 1.0f;
        QTest::newRow("below zero") << -0.2f << false << 0.0f;
        // NaN compares false with both bounds, so a plain range check would let it through; the
        // model must store full level, as for infinity.
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << false << 1.0f;
        QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << false << 1.0f;
        QTest::newRow("muted keeps the old value") << 0.9f << true << 0.3f;
    }

    void setLevel()
    {
        QFETCH(float, value);
        QFETCH(bool, muted);
        QFETCH(float, stored);
        VoiceDialogViewModel model;
        // Set before muting, because a muted model ignores new levels. The muted row expects this
        // 0.3 back, which also shows that muting does not zero the level.
        model.setLevel(0.3f);
        model.setMuted(muted);
        model.setLevel(value);
        QCOMPARE(model.level(), stored);
    }

    // Reply sentences grow one assistant line without a separator until the user speaks again; an
    // empty text changes nothing; the list model follows with stable ids.
    void lines()
    {
        FakeTimeScope time;
        VoiceDialogViewModel model;
        model.appendAssistant(QStringLiteral("早上好。"));
        model.appendAssistant(QStringLiteral("有什么事？"));
        QCOMPARE(model.lines(), (QList<Line>{{0, false, QStringLiteral("早上好。有什么事？")}}));
        model.appendUser(QString());
        model.appendAssistant(QString());
        model.appendAssistant(QStringLiteral("请讲"));
        QCOMPARE(model.lines(), (QList<Line>{{0, false, QStringLiteral("早上好。有什么事？请讲")}}));
        model.appendUser(QStringLiteral("订个会"));
        model.appendAssistant(QStringLiteral("好"));
        model.appendAssistant(QStringLiteral("了"));
        QCOMPARE(model.lines(), (QList<Line>{{0, false, QStringLiteral("早上好。有什么事？请讲")},
                                             {1, true, QStringLiteral("订个会")},
                                             {2, false, QStringLiteral("好了")}}));
        QAbstractItemModel *list = model.linesModel();
        QCOMPARE(list->rowCount(), 3);
        QCOMPARE(list->data(list->index(2, 0), VoiceDialogLinesModel::TextRole).toString(), QStringLiteral("好了"));
        QCOMPARE(list->data(list->index(1, 0), VoiceDialogLinesModel::IsUserRole).toBool(), true);
        QCOMPARE(list->data(list->index(2, 0), VoiceDialogLinesModel::IdRole).toInt(), 2);
    }

    // Reset starts a dialog over (ids from 0) but keeps the cue and its gate.
    void resetKeepsCueAndGate()
    {
        FakeTimeScope time;
        VoiceDialogViewModel model;
        // This text raises cue 1 and the card below raises cue 2 at the same fake instant, since a
        // card is not held back by the spacing. That gives the counter of 2 checked after the
        // reset.
        model.appendUser(QStringLiteral("哈哈"));
        model.setMuted(true);
        model.showCard(QStringLiteral("card"));
        model.setOptions({QStringLiteral("a")});
        model.setOptionsPending(true);
        model.setTurnQuota(VoiceDialogViewModel::TurnQuota{1, 2, false, false});
        model.apply(VoiceDialogState::speaking);
        const auto cue = model.avatarCue();
        model.reset();
        QCOMPARE(model.phase(), VoiceAgentPhase::connecting);
        QVERIFY(model.lines().isEmpty());
        QVERIFY(!model.muted());
        QCOMPARE(model.level(), 0.0f);
        QVERIFY(!model.card());
        QVERIFY(!model.options());
        QVERIFY(!model.optionsPending());
        QVERIFY(!model.turnQuota());
        QCOMPARE(model.avatarCue(), cue);
        QCOMPARE(model.cueGate().counter, 2);
        // Within 2.5 s of the card's cue: still gated after the reset.
        time.clock.advance(1s);
        model.appendUser(QStringLiteral("哈哈"));
        QCOMPARE(model.avatarCue(), cue);
        // The text is stored although its cue was held back; the gate affects the avatar only.
        QCOMPARE(model.lines(), (QList<Line>{{0, true, QStringLiteral("哈哈")}}));
    }

    // Cue spacing on the fake clock: 1 s apart → one cue; 3 s → the next id; a card 0.5 s after a
    // cue still cues "happy" and restarts the spacing.
    void cueSpacing()
    {
        FakeTimeScope time;
        VoiceDialogViewModel model;
        QSignalSpy cues(&model, &VoiceDialogViewModel::avatarCueChanged);
        model.appendUser(QStringLiteral("哈哈"));
        QCOMPARE(cueText(model.avatarCue()), QStringLiteral("1:laughing"));
        time.clock.advance(1s);
        model.appendUser(QStringLiteral("谢谢"));
        QCOMPARE(cueText(model.avatarCue()), QStringLiteral("1:laughing"));
        // Also 2 s after the held-back "谢谢". With a spacing of 2.5 s, the next cue passes only
        // because a held-back one does not restart the wait.
        time.clock.advance(2s); // 3 s after the first
        model.appendUser(QStringLiteral("哈哈"));
        QCOMPARE(cueText(model.avatarCue()), QStringLiteral("2:laughing"));
        // Three texts, two signals: the held-back cue emits nothing.
        QCOMPARE(cues.count(), 2);

        time.clock.advance(500ms);
        model.showCard(QStringLiteral("地址"));
        QCOMPARE(model.card(), std::optional<QString>(QStringLiteral("地址")));
        // Compares the whole cue, including the reaction fields that cueText drops.
        QCOMPARE(model.avatarCue(), (std::optional<LumaroCue>(LumaroCue{3, {true, QStringLiteral("happy"), 2.2}})));
        time.clock.advance(1s);
        model.appendAssistant(QStringLiteral("太好了"));
        QCOMPARE(cueText(model.avatarCue()), QStringLiteral("3:happy"));
        time.clock.advance(1600ms); // 2.6 s after the card
        model.appendAssistant(QStringLiteral("好的"));
        QCOMPARE(cueText(model.avatarCue()), QStringLiteral("4:nod"));
        // A line without mood words leaves the gate alone.
        time.clock.advance(3s);
        // 3 s after cue 4 the gate is open again, so the unchanged counter is due to the text and
        // not to the spacing.
        model.appendUser(QStringLiteral("明天开会"));
        QCOMPARE(model.cueGate().counter, 4);
    }

    void setOptions()
    {
        VoiceDialogViewModel model;
        model.setOptionsPending(true);
        model.setOptions({QStringLiteral("a"), QStringLiteral("b")});
        QCOMPARE(model.options(), (std::optional<QStringList>(QStringList{QStringLiteral("a"), QStringLiteral("b")})));
        QVERIFY(!model.optionsPending());
        // Pending is raised again so that the empty list has something to clear. An empty list
        // leaves no options at all, not an empty set, and ends the waiting just as a filled one
        // does.
        model.setOptionsPending(true);
        model.setOptions({});
        QVERIFY(!model.options());
        QVERIFY(!model.optionsPending());
    }
};

VELOR_TEST(VoiceDialogViewModelTest)
#include "VoiceDialogViewModelTest.moc"
