// The onboarding tour's rules apart from its views: which steps the feature switches pass over and
// mark, the practice step's progress over a sequence of events, the corrective hint, the quotation
// marks of each language and what the closing page shows.

#include "onboarding/OnboardingFinishView.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/PracticeConfig.h"
#include "onboarding/PracticeProgress.h"
#include "onboarding/PracticeStepModel.h"

#include "fakes/FakeStatsStore.h"
#include "fakes/ScriptedTriggerSession.h"
#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

namespace {

using Step = OnboardingView::Step;

// "sayIt=off translation=on" → entitlements with that table; "-" → none at all; "" → an empty table.
std::optional<Entitlements> entitlementsOf(const QString &text)
{
    // This check has to come before the split: otherwise "-" would go through the loop below as a
    // pair without "=" and become a feature named "-" with an empty value, not a missing record.
    if (text == QLatin1String("-"))
        return std::nullopt;
    Entitlements record;
    // The table is optional inside the record, so it has to be created before the loop
    // dereferences it. A text without words then gives a record whose table is there but empty.
    record.features.emplace();
    // The key is what stands before the first "=", the value all that follows it: "sayIt=off"
    // stores "off" under "sayIt", and "translation=" stores an empty value.
    for (const QString &pair : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        (*record.features)[pair.section(QLatin1Char('='), 0, 0)] = pair.section(QLatin1Char('='), 1);
    return record;
}

QString nameOf(Step step)
{
    // The enum value is the index, unchecked, so the names must stand in the order of the steps'
    // raw values, 0 for welcome to 8 for finish. A step added to the enum needs its name at the
    // same place here.
    static const char *const names[] = {"welcome", "permissions", "dictate", "ask", "translate",
                                        "write", "reply", "introVoiceAgent", "finish"};
    return QString::fromLatin1(names[int(step)]);
}

// The reverse of nameOf(), by trying each step in turn. A misspelt name in a table row aborts the
// run through qFatal, so it can't quietly test another step.
Step stepNamed(const QString &name)
{
    for (Step step : OnboardingView::allSteps()) {
        if (nameOf(step) == name)
            return step;
    }
    qFatal("no step %s", qPrintable(name));
}

} // namespace

class OnboardingTablesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tourFollowsFeatureSwitches_data()
    {
        QTest::addColumn<QString>("features");
        QTest::addColumn<QString>("marks");
        // The tour walked with "下一步" on every step, from welcome.
        QTest::addColumn<QString>("walk");
        const QString all = QStringLiteral("welcome permissions dictate ask translate write reply introVoiceAgent finish");
        QTest::newRow("no record") << "-" << all << all;
        QTest::newRow("empty table") << "" << all << all;
        // sayIt carries three steps, ask, write and reply, so nine become six. Marks and walk are
        // separate columns because progressSteps() and nextStep() work them out separately and
        // have to agree.
        QTest::newRow("sayIt off") << "sayIt=off"
                                   << "welcome permissions dictate translate introVoiceAgent finish"
                                   << "welcome permissions dictate translate introVoiceAgent finish";
        QTest::newRow("voiceAgent off") << "voiceAgent=off"
                                        << "welcome permissions dictate ask translate write reply finish"
                                        << "welcome permissions dictate ask translate write reply finish";
        QTest::newRow("three off") << "translation=off sayIt=off voiceAgent=off"
                                   << "welcome permissions dictate finish"
                                   << "welcome permissions dictate finish";
        // A step goes only for the exact lower-case word "off"; "OFF" and "maybe" count as on.
        QTest::newRow("on and unknown words keep the step") << "sayIt=on translation=maybe voiceAgent=OFF" << all << all;
        QTest::newRow("other keys change nothing") << "knowledgeBase=off announcements=off" << all << all;
    }
    void tourFollowsFeatureSwitches()
    {
        QFETCH(QString, features);
        QFETCH(QString, marks);
        QFETCH(QString, walk);
        const auto record = entitlementsOf(features);
        QStringList shownMarks;
        for (Step step : OnboardingView::progressSteps(Step::welcome, record))
            shownMarks << nameOf(step);
        QCOMPARE(shownMarks.join(QLatin1Char(' ')), marks);

        QStringList visited{nameOf(Step::welcome)};
        Step step = Step::welcome;
        // The walk ends only by reaching finish, so a nextStep() that returned its own argument
        // earlier would keep this loop running.
        while (step != Step::finish) {
            step = OnboardingView::nextStep(step, record);
            visited << nameOf(step);
        }
        QCOMPARE(visited.join(QLatin1Char(' ')), walk);
        // Both ends stay put: finish has no next step and, checked at the bottom, welcome has none
        // before it.
        QCOMPARE(OnboardingView::nextStep(Step::finish, record), Step::finish);

        // Escape walks it back the same way.
        QStringList back{nameOf(Step::finish)};
        // step still holds finish from the loop above. Prepending keeps the names in forward
        // order, so the same expected text serves both directions.
        while (step != Step::welcome) {
            step = OnboardingView::previousStep(step, record);
            back.prepend(nameOf(step));
        }
        QCOMPARE(back.join(QLatin1Char(' ')), walk);
        QCOMPARE(OnboardingView::previousStep(Step::welcome, record), Step::welcome);
    }

    void rawValuesAndCurrentMark()
    {
        // The raw values 0 and 8 are the two ends of the range; -1 and 9 lie just outside and give
        // no step instead of being clamped.
        QCOMPARE(OnboardingView::stepFromRawValue(0), Step::welcome);
        QCOMPARE(OnboardingView::stepFromRawValue(8), Step::finish);
        QVERIFY(!OnboardingView::stepFromRawValue(-1));
        QVERIFY(!OnboardingView::stepFromRawValue(9));
        // The current step keeps its mark even when its feature is off.
        const auto marks = OnboardingView::progressSteps(Step::ask, entitlementsOf(QStringLiteral("sayIt=off")));
        QVERIFY(marks.contains(Step::ask));
        QVERIFY(!marks.contains(Step::write));
    }

    // The model moves only from the current step, re-reads the switches on every call and marks
    // anew when the account record changes.
    void modelAdvancesOnlyFromTheCurrentStep()
    {
        // Declared before the model, so that it is destroyed after the model that was given its
        // address.
        FakeStatsStore stats;
        OnboardingModel model;
        model.setStatsStore(&stats);
        // The spy starts after the store is set, so whatever that call emits is not part of the
        // count below.
        QSignalSpy marks(&model, &OnboardingModel::marksChanged);
        QCOMPARE(model.step(), int(Step::welcome));
        QCOMPARE(model.progressSteps().size(), 9);

        model.advance(int(Step::dictate)); // a page that is not current
        QCOMPARE(model.step(), int(Step::welcome));
        model.show(int(Step::permissions));
        model.show(int(Step::dictate));
        stats.publish(entitlementsOf(QStringLiteral("sayIt=off")));
        // Two show() calls and one published record make three. The advance() from a page that was
        // not current has emitted nothing.
        QCOMPARE(marks.count(), 3);
        QCOMPARE(model.progressSteps().size(), 6);
        // With sayIt off the step after dictate is translate, as ask is passed over. The repeated
        // call below still names dictate, which is no longer current, so it can't skip translate
        // as well.
        model.advance(int(Step::dictate));
        QCOMPARE(model.step(), int(Step::translate));
        model.advance(int(Step::dictate)); // the dictate page's late second click
        QCOMPARE(model.step(), int(Step::translate));
        model.show(42);
        QCOMPARE(model.step(), int(Step::translate));
    }

    void practiceProgress_data()
    {
        QTest::addColumn<QString>("step");
        // Events: "round:<action>" (the counter moves), "action:<action>" (the action alone
        // changes), "tick" (the counter moves with no action), "type:<text>", "baseline" (the
        // text is set back to the starting text).
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("phase");
        QTest::newRow("nothing") << "dictate" << "" << "waiting";
        QTest::newRow("typing before a round") << "dictate" << "type:abc" << "waiting";
        QTest::newRow("expected round arms") << "dictate" << "round:dictate" << "armed";
        QTest::newRow("expected round then text solves") << "dictate" << "round:dictate type:x" << "solved";
        QTest::newRow("other round corrects") << "dictate" << "round:translate" << "corrected";
        QTest::newRow("text after another round") << "dictate" << "round:translate type:hello" << "corrected";
        QTest::newRow("expected round clears the hint") << "dictate" << "round:translate round:dictate" << "armed";
        // A different round takes the arming back: the text that follows is not counted, and the
        // step stays corrected until the expected round comes.
        QTest::newRow("armed then another round") << "dictate" << "round:dictate round:ask type:x" << "corrected";
        QTest::newRow("expected twice stays armed") << "dictate" << "round:dictate round:dictate" << "armed";
        QTest::newRow("a tick without an action") << "dictate" << "tick" << "waiting";
        QTest::newRow("a tick without an action while corrected") << "dictate" << "round:ask tick" << "corrected";
        // A round is recognised by the counter moving, not by the action's name, so text typed
        // after this change solves nothing.
        QTest::newRow("the action alone changing") << "dictate" << "action:dictate type:x" << "waiting";
        // The write step expects an ask round. Text equal to the starting text is no answer, so
        // the step stays armed; in the next row the added "x" makes the difference.
        QTest::newRow("write: text equal to the baseline") << "write" << "round:ask baseline" << "armed";
        QTest::newRow("write: changed text") << "write" << "round:ask type:x" << "solved";
        QTest::newRow("solved is final") << "dictate" << "round:dictate type:x round:translate baseline tick" << "solved";
    }
    void practiceProgress()
    {
        QFETCH(QString, step);
        QFETCH(QString, events);
        QFETCH(QString, phase);
        ScriptedTriggerSession session;
        PracticeStepModel model;
        model.setStep(int(stepNamed(step)));
        model.setSession(&session);
        // Step and session are in place before the reset, and the events come after it, so each
        // row plays against a step that has just begun.
        model.reset();
        for (const QString &event : events.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString kind = event.section(QLatin1Char(':'), 0, 0);
            const QString value = event.section(QLatin1Char(':'), 1);
            if (kind == QLatin1String("round"))
                session.start(value);
            else if (kind == QLatin1String("action"))
                session.setActionOnly(value);
            else if (kind == QLatin1String("tick"))
                session.start({});
            else if (kind == QLatin1String("type"))
                model.setText(model.text() + value);
            else if (kind == QLatin1String("baseline"))
                model.setText(model.baseline());
        }
        QCOMPARE(model.phase(), phase);
        // The three readings must agree: succeeded() holds exactly in the solved phase, and there
        // is a hint exactly in the corrected one.
        QCOMPARE(model.succeeded(), phase == QLatin1String("solved"));
        QCOMPARE(!model.correctiveHint().isEmpty(), phase == QLatin1String("corrected"));
    }

    void correctiveHint_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("round");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("hint");
        QTest::newRow("dictate after translate") << "dictate" << "translate" << "zh-Hans"
                                                 << "刚才用的是「翻译」。这一步请轻按 右 Ctrl，练习「听写」。";
        QTest::newRow("write after refine") << "write" << "refine" << "zh-Hans"
                                            << "刚才用的是「语音修改」。这一步请右 Ctrl + Space，练习「说说」。";
        QTest::newRow("dictate after translate, English")
            << "dictate" << "translate" << "en" << "That was “Translate”. This step: Tap Right Ctrl to practise “Dictate”.";
    }
    void correctiveHint()
    {
        QFETCH(QString, step);
        QFETCH(QString, round);
        QFETCH(QString, language);
        QFETCH(QString, hint);
        // The scope has to live until the hint is built, because the action names, the key wording
        // and the quotation marks in it all follow the current language.
        TestHelpers::L10nScope scope(AppLanguages::fromCode(language));
        const auto config = PracticeConfig::forStep(stepNamed(step));
        QVERIFY(config);
        QCOMPARE(config->correctiveHint(*ShortcutAction::fromRawValue(round)), hint);
    }

    // The translate step asks the user to speak the language of the interface, not Chinese.
    void translateStepSpeaksTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("zh-Hans") << "zh-Hans" << "中文" << "";
        QTest::newRow("en") << "en" << "English" << "Chinese";
        QTest::newRow("ja") << "ja" << "日本語" << "中国語";
        QTest::newRow("ko") << "ko" << "한국어" << "중국어";
        QTest::newRow("vi") << "vi" << "tiếng Việt" << "tiếng Trung";
    }
    void translateStepSpeaksTheInterfaceLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, spoken);
        QFETCH(QString, chinese);
        TestHelpers::L10nScope scope(AppLanguages::fromCode(language));
        const auto config = PracticeConfig::forStep(OnboardingView::Step::translate);
        QVERIFY(config);
        // Both texts name the language to speak, the guide before the round and the celebration
        // after it. The config holds them as keys, and localized() gives the text to check.
        for (const QString &key : {config->guide, config->celebrate}) {
            const QString text = config->localized(key);
            QVERIFY2(text.contains(spoken), qPrintable(text));
            // The isEmpty() check comes first because contains() is true for an empty string,
            // which would fail a row that forbids no word.
            QVERIFY2(chinese.isEmpty() || !text.contains(chinese), qPrintable(text));
        }
    }

    void quotationMarks_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("close");
        for (const char *code : {"zh-Hans", "zh-Hant", "ja"})
            QTest::newRow(code) << code << QStringLiteral("「") << QStringLiteral("」");
        for (const char *code : {"en", "ko", "vi"})
            QTest::newRow(code) << code << QStringLiteral("\u201C") << QStringLiteral("\u201D");
    }
    void quotationMarks()
    {
        QFETCH(QString, language);
        QFETCH(QString, open);
        QFETCH(QString, close);
        TestHelpers::L10nScope scope(AppLanguages::fromCode(language));
        PracticeStepModel model;
        model.setStep(int(Step::dictate));
        const QString sample = model.sample();
        QVERIFY2(sample.startsWith(open) && sample.endsWith(close), qPrintable(sample));
        // Each mark is one QChar, so a size above 2 means there is something between them; a bare
        // pair such as 「」 would pass the check above.
        QVERIFY(sample.size() > 2);
    }

    void finishVisibility_data()
    {
        QTest::addColumn<QString>("features");
        QTest::addColumn<QString>("shown");
        // knowledgeBase has a place on the closing page though no step of the tour depends on it.
        QTest::newRow("no record") << "-" << "sayIt translation voiceAgent knowledgeBase";
        QTest::newRow("sayIt off") << "sayIt=off" << "translation voiceAgent knowledgeBase";
        QTest::newRow("translation off") << "translation=off" << "sayIt voiceAgent knowledgeBase";
        QTest::newRow("voiceAgent off") << "voiceAgent=off" << "sayIt translation knowledgeBase";
        QTest::newRow("knowledgeBase off") << "knowledgeBase=off" << "sayIt translation voiceAgent";
        QTest::newRow("all four off") << "sayIt=off translation=off voiceAgent=off knowledgeBase=off" << "";
        QTest::newRow("unknown values") << "sayIt=no translation=" << "sayIt translation voiceAgent knowledgeBase";
    }
    void finishVisibility()
    {
        QFETCH(QString, features);
        QFETCH(QString, shown);
        const auto visible = OnboardingFinishVisibility::from(entitlementsOf(features));
        // The names are joined in this fixed order and compared as one text, so the "shown" column
        // has to list them in the same order.
        QStringList names;
        if (visible.sayIt)
            names << QStringLiteral("sayIt");
        if (visible.translation)
            names << QStringLiteral("translation");
        if (visible.voiceAgent)
            names << QStringLiteral("voiceAgent");
        if (visible.knowledgeBase)
            names << QStringLiteral("knowledgeBase");
        QCOMPARE(names.join(QLatin1Char(' ')), shown);
    }
};

// The class with Q_OBJECT is declared in a .cpp, so moc's output has to be included at the end,
// after the class is complete.
VELOR_TEST(OnboardingTablesTest)
#include "OnboardingTablesTest.moc"
