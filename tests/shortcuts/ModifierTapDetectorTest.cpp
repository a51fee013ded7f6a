/*
 * Tests ModifierTapDetector by itself, with no fixture, timers or event tap. A gesture is written
 * as a line of steps; run() keeps the set of held keys, turns it into flag bits after each change
 * and passes the pressed modifiers to handleFlagsChanged(). describe() renders each result as
 * text, so a table row can state the whole course of a gesture. The last two tests call the
 * detector directly to look at the state it keeps between changes.
 */
#include "shortcuts/ModifierTapDetector.h"

#include "platform/keyboard/KeyboardEvent.h"

#include "support/TestRegistry.h"

#include <QtTest>

namespace {

using M = ShortcutModifiers;
using S = ModifierSides;
using Detector = ModifierTapDetector<ShortcutAction>;
using Binding = Detector::Binding;

// The flag-word bits of the modifier keys a gesture step names.
quint64 keyFlags(const QString &name)
{
    using namespace ModifierFlags;
    // A modifier key sets its kind bit and, except for Fn, a bit for its side. Unknown names give
    // 0 and so behave as if no key were held.
    if (name == QLatin1String("fn"))
        return function;
    if (name == QLatin1String("shift"))
        return shift | leftShift;
    if (name == QLatin1String("ctrl"))
        return control | leftControl;
    if (name == QLatin1String("lopt"))
        return option | leftOption;
    if (name == QLatin1String("ropt"))
        return option | rightOption;
    if (name == QLatin1String("opt?"))
        return option; // the event carried no side bit
    return 0;
}

// The parts always come in the order restart, start, fire, end, swallow, so expected texts must
// keep it. A tap of Fn ends as fire:dictate+end:fired+swallow, and a change without any effect
// prints a dash.
QString describe(const Detector::FlagsResult &result)
{
    QStringList parts;
    if (result.restarted)
        parts << QStringLiteral("restart");
    if (result.started)
        parts << QStringLiteral("start");
    if (result.fire)
        parts << QStringLiteral("fire:") + result.fire->rawValue();
    if (result.endReason)
        parts << QStringLiteral("end:") + result.endReason->text();
    if (result.swallow)
        parts << QStringLiteral("swallow");
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QLatin1Char('+'));
}

// Runs a gesture written as steps: "+fn" / "-fn" press and release a modifier key, "key" types
// another key, "click" presses a mouse button, "fn63" is a second Fn key-down while Fn is held,
// "shift>ctrl" replaces Shift by Control in one change. Returns each flags change's result.
QString run(const QList<Binding> &bindings, const QString &steps, quint64 pointerStart = 12)
{
    // The detector reads this counter through the callback, by reference, so a click step shows up
    // as a changed value at the next flags change. Starting at 12, one click gives the end reason
    // pointer(12->13).
    quint64 pointer = pointerStart;
    Detector detector([&pointer] { return pointer; });
    // The only record of which keys are down; the flags are rebuilt from it on each change, as a
    // real event would carry the full state.
    QList<QString> held;
    QStringList results;
    const auto flagsNow = [&held] {
        quint64 flags = 0;
        for (const QString &name : held)
            flags |= keyFlags(name);
        return flags;
    };
    for (const QString &step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Steps for Fn override this with 63. For the other modifiers the tests need no real key
        // code and leave it at 0.
        std::optional<qint64> keyCode = 0;
        if (step == QLatin1String("key")) {
            // Typing and clicking are no flags changes, so they add no result: "+fn key -fn" has
            // three steps but two results.
            detector.otherKeyPressed = true;
            continue;
        }
        if (step == QLatin1String("click")) {
            ++pointer;
            continue;
        }
        if (step == QLatin1String("fn63")) {
            // Leaves the held keys alone, so only the key code tells the detector that Fn went
            // down a second time.
            keyCode = 63;
        } else if (step.contains(QLatin1Char('>'))) {
            // Both edits happen before the flags are computed. The detector therefore never sees a
            // moment with no modifier held, which two separate steps would produce.
            const QStringList pair = step.split(QLatin1Char('>'));
            held.removeAll(pair[0]);
            held.append(pair[1]);
        } else if (step.startsWith(QLatin1Char('+'))) {
            held.append(step.mid(1));
            if (step == QLatin1String("+fn"))
                keyCode = 63;
        } else {
            held.removeAll(step.mid(1));
            // The release of Fn carries the same code as its press; only the flags tell the two
            // apart.
            if (step == QLatin1String("-fn"))
                keyCode = 63;
        }
        const PressedModifiers pressed(flagsNow());
        results << describe(detector.handleFlagsChanged(pressed.kinds, pressed.sides, bindings, keyCode));
    }
    return results.join(QStringLiteral(" | "));
}

} // namespace

class ModifierTapDetectorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void gestures_data()
    {
        QTest::addColumn<QString>("bindingSet");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fn tap") << "fn" << "+fn -fn" << "start+swallow | fire:dictate+end:fired+swallow";
        // A release-style binding fires when the last modifier goes up, not when it is pressed.
        QTest::newRow("fn with shift fires the chord, not fn")
            << "fn" << "+fn +shift -shift -fn" << "start+swallow | swallow | swallow | fire:translate+end:fired+swallow";
        // The gesture remembers each kind it has touched. Shift is up again before Fn is released,
        // but Fn + Shift still decides, and dictate on Fn alone stays silent.
        QTest::newRow("fn control fires on press")
            << "fn" << "+fn +ctrl -ctrl -fn" << "start+swallow | fire:voiceDialog+swallow | swallow | end:press-fired+swallow";
        // The press-style binding fires as soon as Control joins Fn. The final release then
        // reports press-fired and fires nothing more.
        QTest::newRow("a key typed during the gesture") << "fn" << "+fn key -fn" << "start+swallow | end:other-key+swallow";
        QTest::newRow("a click during the gesture")
            << "fn" << "+fn click -fn" << "start+swallow | end:pointer(12->13)+swallow";
        QTest::newRow("shift without a binding") << "fn" << "+shift -shift" << "start | end:no-binding";
        QTest::newRow("fn key-down while fn is held")
            << "fn" << "+fn fn63 -fn" << "start+swallow | restart+start+swallow | fire:dictate+end:fired+swallow";
        // A second press of Fn means that its release was missed, so the old gesture is dropped
        // and a new one begins. The release that follows is an ordinary tap.
        QTest::newRow("shift replaced by control in one change")
            << "fn" << "+shift shift>ctrl -ctrl" << "start | restart+start | end:no-binding";
        // Shift goes up as Control goes down, so this counts as a new gesture and not as the chord
        // of both.
        QTest::newRow("left option tapped") << "lopt" << "+lopt -lopt" << "start | fire:dictate+end:fired";
        QTest::newRow("right option tapped") << "lopt" << "+ropt -ropt" << "start | end:no-binding";
        // Sides accumulate like kinds: once the right Option has joined, the gesture no longer
        // matches the left one alone, even after it is released.
        QTest::newRow("right option touched while left held")
            << "lopt" << "+lopt +ropt -ropt -lopt" << "start | - | - | end:no-binding";
        // A binding that names a side must not fire when the side is unknown. The next row has the
        // same event with a binding for either side, and that one fires.
        QTest::newRow("option reported without its side")
            << "lopt" << "+opt? -opt?" << "start | end:no-binding";
        QTest::newRow("either-side option without side bit still fires") << "opt" << "+opt? -opt?" << "start | fire:dictate+end:fired";
    }

    void gestures()
    {
        QFETCH(QString, bindingSet);
        QFETCH(QString, steps);
        QFETCH(QString, expected);
        using A = ShortcutAction;
        QList<Binding> bindings;
        if (bindingSet == QLatin1String("fn")) {
            // Key code -1 marks a shortcut without a main key, and a missing side value accepts
            // either side.
            bindings = {{A::dictate, {-1, M::function, std::nullopt}, ModifierTapStyle::onRelease},
                        {A::translate, {-1, M::function | M::shift, std::nullopt}, ModifierTapStyle::onRelease},
                        {A::voiceDialog, {-1, M::function | M::control, std::nullopt}, ModifierTapStyle::onPress}};
        } else if (bindingSet == QLatin1String("lopt")) {
            bindings = {{A::dictate, {-1, M::option, ModifierSides(S::leftOption)}, ModifierTapStyle::onRelease}};
        } else {
            // Serves every other name; the table uses "opt" for it.
            bindings = {{A::dictate, {-1, M::option, std::nullopt}, ModifierTapStyle::onRelease}};
        }
        QCOMPARE(run(bindings, steps), expected);
    }

    void resetKeepsNothingButGestureResetKeepsPressed()
    {
        Detector detector;
        const QList<Binding> bindings{{ShortcutAction::dictate, {-1, M::function, std::nullopt}, ModifierTapStyle::onRelease}};
        detector.handleFlagsChanged(M::function, {}, bindings, 63);
        // Dirties the gesture so that the check below shows resetGesture() clearing it.
        detector.otherKeyPressed = true;
        detector.resetGesture();
        // Fn is physically still down, so resetGesture() must keep it as pressed. Forgetting it
        // would make the next change look like the start of a new gesture.
        QCOMPARE(detector.pressed.kinds, ShortcutModifiers(M::function));
        QVERIFY(!detector.otherKeyPressed && detector.everMatched.isEmpty() && !detector.swallowing);
        // The full reset forgets the held keys as well as the gesture.
        detector.reset();
        QVERIFY(detector.pressed.kinds.isEmpty());
        // With nothing held any more, the release of Fn is no gesture at all.
        const auto result = detector.handleFlagsChanged({}, {}, bindings, 63);
        QVERIFY(!result.fire && !result.endReason && !result.started);
    }

    void firstMatchingBindingWinsAndMatchesAreRecordedOnce()
    {
        Detector detector;
        using A = ShortcutAction;
        // Both bindings share this one shortcut, so a repeated match would show up as a second,
        // equal entry in the list of matches.
        const KeyboardShortcut fn{-1, M::function, std::nullopt};
        const QList<Binding> bindings{{A::ask, fn, ModifierTapStyle::onRelease},
                                      {A::dictate, fn, ModifierTapStyle::onRelease}};
        detector.handleFlagsChanged(M::function, {}, bindings, 63);
        detector.handleFlagsChanged(M::function | M::shift, S::leftShift, bindings, 56);
        // Fn alone is held again, which matches the shortcut a second time. The list must still
        // contain it once.
        detector.handleFlagsChanged(M::function, {}, bindings, 56);
        QCOMPARE(detector.everMatched, QList<KeyboardShortcut>{fn});
        // Shift was touched: the gesture's kinds are Fn + Shift, which no binding has.
        const auto result = detector.handleFlagsChanged({}, {}, bindings, 63);
        QVERIFY(!result.fire);
        // The kinds are reported as everything touched, although only Fn was still down before
        // this last change.
        QCOMPARE(result.gestureKinds, ShortcutModifiers(M::function | M::shift));
        QCOMPARE(result.endReason->text(), QStringLiteral("no-binding"));
    }
};

VELOR_TEST(ModifierTapDetectorTest)
#include "ModifierTapDetectorTest.moc"
