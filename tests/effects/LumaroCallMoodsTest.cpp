/*
 * Checks which expression a line of call text gives on the user's and the assistant's side, and
 * how closely such cues may follow one another. One test pins the rule list, another runs each
 * example text through both sides and compares the results as short strings. The last passes
 * ready-made reactions and invented timestamps to a single gate, so each of its steps depends on
 * the ones before it and no real time has to pass.
 */
#include "effects/LumaroCallMoods.h"

#include "support/TestRegistry.h"

#include <QtTest>

using namespace std::chrono_literals;

class LumaroCallMoodsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void table()
    {
        const auto &rules = LumaroCallMoods::rules();
        QCOMPARE(rules.size(), 15);
        QStringList ids;
        for (const auto &rule : rules)
            ids << rule.id;
        // Compared in order, so moving a rule fails too. "哈哈谢谢" below holds laughter and thanks
        // and must give the laugh, whose id stands earlier.
        QCOMPARE(ids, (QStringList{"laugh", "love", "praised", "annoyed", "speechless", "tired", "sorry", "thanks",
                                   "celebrate", "wow", "secret", "unsure", "decline", "agree", "wonder"}));
    }

    // The examples for both sides: "expression/seconds", or "none".
    void reactions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("assistant");
        const auto row = [](const char *text, const char *user, const char *assistant) {
            QTest::newRow(text) << QString::fromUtf8(text) << QString::fromUtf8(user) << QString::fromUtf8(assistant);
        };
        row("哈哈谢谢", "laughing", "laughing");
        row("thanks!", "shy", "bow");
        row("Thanks!", "shy", "bow");
        row("Hahaha", "none", "none");
        row("哈哈haha", "laughing", "laughing");
        row("好haha", "laughing", "laughing");
        row("THANK YOU", "shy", "bow");
        row("thank-you", "none", "none");
        row("can’t", "none", "none");
        // The straight apostrophe matches for the assistant; the typographic one in the row above
        // does not.
        row("can't", "none", "shake");
        row("lollipop", "none", "none");
        row("lol.", "laughing", "laughing");
        row("哇塞", "surprise/1.4", "surprise/1.4");
        row("抱歉，我不知道", "none", "sorry/2");
        row("恭喜你", "none", "happy/2.2");
        row("爱你", "kiss", "none");
        row("let me think", "curious", "curious");
        row("secretary", "none", "none");
        row("okay2", "none", "none");
        row("明天开会", "none", "none");
        row("", "none", "none");
    }

    void reactions()
    {
        QFETCH(QString, text);
        QFETCH(QString, user);
        QFETCH(QString, assistant);
        const auto describe = [](const std::optional<LumaroCallMoods::Reaction> &reaction) {
            if (!reaction)
                return QStringLiteral("none");
            // Seconds are written only for a held reaction, so a row without "/" does not check
            // them. A hold of 2.0 prints as "2", hence "sorry/2".
            return reaction->hold ? QStringLiteral("%1/%2").arg(reaction->expression).arg(reaction->seconds)
                                  : reaction->expression;
        };
        QCOMPARE(describe(LumaroCallMoods::reaction(text, true)), user);
        QCOMPARE(describe(LumaroCallMoods::reaction(text, false)), assistant);
    }

    // The gate: 1 s → dropped (and the spacing not restarted); 2.6 s after the first → the next id;
    // force passes whatever the time and restarts the spacing.
    void gate()
    {
        const LumaroCallMoods::Reaction laugh{false, QStringLiteral("laughing"), 0};
        LumaroCueGate gate;
        const std::chrono::nanoseconds start = 100s;
        QCOMPARE(gate.admit(laugh, start), (std::optional<LumaroCue>(LumaroCue{1, laugh})));
        // A dropped cue uses up no id: the next one admitted is 2.
        QCOMPARE(gate.admit(laugh, start + 1s), std::optional<LumaroCue>());
        QCOMPARE(gate.admit(laugh, start + 2600ms), (std::optional<LumaroCue>(LumaroCue{2, laugh})));
        const LumaroCallMoods::Reaction happy{true, QStringLiteral("happy"), 2.2};
        QCOMPARE(gate.force(happy, start + 3s), (LumaroCue{3, happy}));
        // Counted from the forced cue at 3 s, 2 s is too soon and the 2.5 s of the next line is
        // enough.
        QCOMPARE(gate.admit(laugh, start + 5s), std::optional<LumaroCue>());
        QCOMPARE(gate.admit(laugh, start + 5500ms), (std::optional<LumaroCue>(LumaroCue{4, laugh})));
    }
};

VELOR_TEST(LumaroCallMoodsTest)
#include "LumaroCallMoodsTest.moc"
