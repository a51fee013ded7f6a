/*
 * Drives the text delivery controller on doubles for the accessibility tree, clipboards, window
 * system, keyboard and clock, then compares the host's field, both clipboards and the log with
 * what a delivery should leave. A harness owns the doubles and builds controllers over them. A
 * test captures a context, delivers a text and steps the fake time; the posted keystroke then
 * makes the fake host insert whatever the clipboard holds at that moment. Saved clipboard contents
 * live in slots shared between controllers, so restores are tested across deliveries, across
 * controllers and after a controller is gone. Table-driven tests take their rows from the function
 * of the same name ending in _data.
 */
#include "delivery/AXFocusReading.h"
#include "delivery/ClipboardObserver.h"
#include "delivery/DictateObservationTarget.h"
#include "delivery/InsertionCheck.h"
#include "delivery/TextOutputController.h"
#include "fakes/FakeClipboardCloud.h"
#include "platform/keyboard/KeySender.h"
#include "remoteconfig/RemoteConfig.h"
#include "shortcuts/SharedInputState.h"

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeClipboard.h"
#include "fakes/FakeTime.h"
#include "fakes/FakeWorkspace.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

using namespace std::chrono_literals;
using namespace TestHelpers;
using Node = FakeAccessibility::Node;
using Verdict = InsertionCheck::Verdict;
using Observation = InsertionCheck::Observation;

// Qt Test stores table columns as meta-types, so addColumn() and QFETCH need these declarations.
// The macro specializes a template and has to stand at global scope, ahead of the first use and
// outside the unnamed namespace.
Q_DECLARE_METATYPE(InsertionCheck::Observation)
Q_DECLARE_METATYPE(InsertionCheck::Verdict)
Q_DECLARE_METATYPE(WholeFieldReplaceOutcome)

namespace {

// This value also appears as pid=4242 in an expected log line below, so the two change together.
constexpr qint32 kHost = 4242;
constexpr qint32 kOther = 5151;
// The two texts differ so that a comparison shows which of the user's clipboards was written back,
// and that they were not swapped.
const QString kUsers = QStringLiteral("the user's copy");
const QString kUsersSelection = QStringLiteral("the user's selection");

// The keyboard as the host sees it: chords are recorded with the time they were posted, and the
// host reacts like an application would (a paste inserts the clipboard's text at the caret, a copy
// puts the selection on the clipboard).
class HostKeys final : public KeySender {
public:
    // chords and at grow together: entry i of one belongs to entry i of the other. A refused
    // keystroke is added to neither.
    QStringList chords;
    QList<qint64> at;
    // Read by modifiersHeld() here and by the harness's environment callback, so setting it once
    // changes both answers.
    bool held = false;
    // The window system refuses every keystroke.
    bool refused = false;
    // The host's reaction, run inside postKeystroke() after the chord is recorded. Tests replace
    // it to play a different host; when empty, a keystroke is recorded and has no effect.
    std::function<void(qint64 key, quint64 flags)> onKey;

    bool postKeystroke(qint64 keyCode, quint64 flags) override
    {
        // Refusal comes before any recording, so a test that finds chords empty knows that the
        // host saw nothing.
        if (refused)
            return false;
        // A key outside these three becomes "?", which makes an unexpected keystroke fail the
        // comparison of chords instead of being dropped.
        const char *key = keyCode == VirtualKey::v ? "V" : keyCode == VirtualKey::c ? "C" : keyCode == VirtualKey::help ? "Insert" : "?";
        // Control is the normal case, so its absence is what gets named: Ctrl+V is "V",
        // Ctrl+Shift+V is "shift+V" and Shift+Insert is "noctrl+shift+Insert". Other modifiers
        // leave no trace in the name.
        chords << QString::fromLatin1(flags & ModifierFlags::control ? "" : "noctrl+")
                      + QString::fromLatin1(flags & ModifierFlags::shift ? "shift+" : "") + QString::fromLatin1(key);
        at << Clock::shared().uptimeMs();
        if (onKey)
            onKey(keyCode, flags);
        return true;
    }
    bool modifiersHeld() override { return held; }
};

// Member order matters here. Members are built top to bottom and destroyed bottom to top, so the
// fake time comes first and outlasts the rest, the observer follows the doubles it is built from,
// and the controller comes after all it points to and is gone before them.
struct Harness {
    FakeTimeScope time;
    FakeAccessibility ax;
    FakeWorkspace workspace;
    FakeClipboard clipboard;
    // The text the user last selected somewhere: what Shift+Insert pastes in xterm.
    FakeClipboard primary;
    // When false, the environment's getter answers null. It is looked up at each call, so a test
    // can change it after the controller has been built.
    bool hasPrimary = true;
    FakeClipboardCloud cloud;
    ClipboardObserver observer{clipboard, workspace, cloud};
    SharedInputState input;
    HostKeys keys;
    LogCapture log;
    // Each slot holds the saved contents while a restore is pending and is empty otherwise. Every
    // controller from make() gets the same two slots, which is how a second delivery can find the
    // copy that the first one saved.
    std::shared_ptr<std::optional<PendingRestore>> slot = std::make_shared<std::optional<PendingRestore>>();
    std::shared_ptr<std::optional<PendingRestore>> primarySlot = std::make_shared<std::optional<PendingRestore>>();
    AccessibilityElement field;
    // The keystroke is still taken and recorded, but the field stays as it was: a paste that was
    // sent and did not land.
    bool ignoresPaste = false;
    std::unique_ptr<TextOutputController> controller;

    Harness()
    {
        workspace.setFrontmost(RunningApplication{kHost, QStringLiteral("Gedit"), QStringLiteral("gedit"), QStringLiteral("/usr/bin")});
        workspace.addRunning(RunningApplication{kOther, QStringLiteral("Firefox"), QStringLiteral("firefox"), QStringLiteral("/usr/lib/firefox")});
        Node node;
        node.role = QStringLiteral("AXTextArea");
        // The text is six units long and the caret sits at 6, so a paste at an untouched caret
        // appends to "Hello ".
        node.text = QStringLiteral("Hello ");
        node.selection = AccessibilityRange{6, 0};
        field = ax.add(node);
        ax.setFocused(field);
        // setText() plays the user copying something and is not counted in writes: blankText()
        // expects a count of zero right after this setup.
        clipboard.setText(kUsers);
        primary.setText(kUsersSelection);
        observer.start();
        // V pastes the clipboard with or without Shift, which covers Ctrl+V and a terminal's
        // Ctrl+Shift+V. Insert pastes the primary selection, and only with exactly Shift. The text
        // is read when the key arrives, so a clipboard written too late would show up as a wrong
        // insertion.
        keys.onKey = [this](qint64 key, quint64 flags) {
            if (key == VirtualKey::v && !ignoresPaste)
                paste(clipboard.text());
            else if (key == VirtualKey::help && flags == ModifierFlags::shift && !ignoresPaste)
                paste(primary.text());
        };
        controller = make();
    }

    // Each call yields an independent controller over the same doubles and slots. The environment
    // holds pointers into the harness and callbacks that capture it, so a controller must not
    // outlive the harness.
    std::unique_ptr<TextOutputController> make()
    {
        TextOutputEnvironment env;
        env.accessibility = &ax;
        env.workspace = &workspace;
        env.inputState = &input;
        env.keySender = &keys;
        // A constant count, so no mouse press ever seems to happen between capturing a context and
        // delivering.
        env.mouseDownCount = [] { return quint64(0); };
        env.recognitionKey = [] { return std::optional<QString>(); };
        env.cursorContext = [] { return std::optional<RemoteCursorContextConfig>(); };
        env.clipboard = &clipboard;
        env.clipboardObserver = &observer;
        env.pendingRestore = slot;
        env.primarySelection = [this] { return hasPrimary ? &primary : nullptr; };
        env.pendingPrimaryRestore = primarySlot;
        env.modifiersHeld = [this] { return keys.held; };
        return std::make_unique<TextOutputController>(std::move(env));
    }

    // The host inserts a text at its caret.
    void paste(const QString &text)
    {
        // Selection ranges count in the host's units, which need not be QString's, hence the
        // conversion before inserting. With "Hello " and the caret at 6, "world " goes in at 6 and
        // the caret moves to 12. Without a selection the text is appended. Selected text is not
        // removed here, which is why wholeField() brings its own reaction.
        ax.update(field, [&](Node &node) {
            const qint64 at = node.selection ? node.selection->location : hostLength(node.text);
            node.text.insert(utf16Index(node.text, at), text);
            node.selection = AccessibilityRange{at + hostLength(text), 0};
        });
    }
    QString fieldText() const { return ax.node(field).text; }

    // Moves time and lets the accessibility queue and the event loop settle at each step.
    bool stalled = false;
    // Time moves first, so that work falling due is queued before the queues are drained. Events
    // are processed several times because handling one may post another. step(0ms) moves no time
    // and just lets pending work run, which is what sends an undelayed paste.
    void step(std::chrono::milliseconds by)
    {
        time.advance(by);
        if (!stalled)
            ax.drainQueue();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Moves in steps of 10 ms, so work that falls due midway runs near its own time and not after
    // one big jump. A total that is no multiple of ten is rounded up: 95 ms would pass as 100 ms.
    void run(std::chrono::milliseconds total)
    {
        for (auto done = 0ms; done < total; done += 10ms)
            step(10ms);
    }
    // Holds the lines of each look, of a skipped check and of a reported miss alike, so a count
    // taken from it includes the final "insertion missed" line.
    QStringList checks() const { return log.tagged(QStringLiteral("MAC-TEXT insertion")); }
};

// Awaits a task into `result` (parameters live in the coroutine's frame, unlike a lambda's captures).
QCoro::Task<> awaitInto(QCoro::Task<std::optional<QString>> task, std::optional<std::optional<QString>> *result)
{
    *result = co_await std::move(task);
}

// The callback keeps the pointer, so the counter has to live as long as a check may still report.
// Without a counter no callback is set at all.
DeliveryOptions sessionOptions(int *missed = nullptr)
{
    DeliveryOptions options;
    options.respectsCaret = true;
    if (missed)
        options.onInsertionMissed = [missed] { ++*missed; };
    return options;
}

} // namespace

// Delivering into the focused field of another application on doubles: the plan, the paste and its
// timing, the user's clipboard around it, the insertion check, the whole-field replacement and the
// copy probe.
class TextDeliveryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void blankText()
    {
        Harness h;
        // A stale plan is put in place first, so the test proves that a blank text clears it and
        // not merely that none was ever set.
        h.controller->lastDeliveryPlan = TextDeliveryPlan{};
        QCOMPARE(h.controller->deliver(QStringLiteral(" \n\t "), std::nullopt, sessionOptions()), TextDeliveryResult::copied);
        QCOMPARE(h.controller->lastDeliveryPlan, std::nullopt);
        QCOMPARE(h.clipboard.writes, 0);
        QVERIFY(h.log.tagged(QStringLiteral("MAC-TEXT")).isEmpty());
    }

    // The paste lands at the caret, the user's clipboard is back 1.2 s later, the check finds it.
    void insertsAndRestores()
    {
        Harness h;
        const TextContext context = h.controller->captureContext();
        int missed = 0;
        QCOMPARE(h.controller->deliver(QStringLiteral("world "), context, sessionOptions(&missed)), TextDeliveryResult::inserted);
        // deliver() writes the clipboard before it returns, while the keystroke waits for the next
        // step. The text must be there before the host can be asked to paste it.
        QCOMPARE(h.clipboard.text(), QStringLiteral("world "));
        // The marker asks clipboard managers that honour it to leave the text out of their
        // history, since it is on the clipboard only for the paste.
        QVERIFY(h.clipboard.pairs().contains({QStringLiteral("x-kde-passwordManagerHint"), "secret"}));
        h.step(0ms);
        QCOMPARE(h.keys.chords, QStringList{"V"});
        QCOMPARE(h.fieldText(), QStringLiteral("Hello world "));
        QVERIFY(h.log.contains(QStringLiteral("MAC-TEXT deliver paste scheduled chars=6 pid=4242 activate=no restoreFocus=no")));
        QCOMPARE(h.controller->deliveredAnchor->text, QStringLiteral("world "));
        // Stops just short of the 1.2 s restore delay: at 1190 ms the text must still be there for
        // a slow host, and 20 ms later, at 1210 ms, the user's copy is back.
        h.run(1190ms);
        QCOMPARE(h.clipboard.text(), QStringLiteral("world "));
        h.run(20ms);
        QCOMPARE(h.clipboard.text(), kUsers);
        // An empty slot means that no restore is pending, so the next delivery will save the
        // clipboard afresh.
        QVERIFY(!*h.slot);
        QVERIFY(h.checks().first().startsWith(QLatin1String("MAC-TEXT insertion check #1 confirmed=1 verdict=found")));
        QCOMPARE(missed, 0);
        // Neither write is a copy of the user's.
        QVERIFY(h.observer.change()->byVelor);
    }

    void activationDelay_data()
    {
        // Only a successful activation costs the 90 ms wait, which gives the window time to come
        // forward. When activation fails there is nothing to wait for, yet the focus is still
        // restored.
        QTest::addColumn<bool>("hostInFront");
        QTest::addColumn<bool>("activates");
        QTest::addColumn<qint64>("delay");
        QTest::addColumn<QString>("line");
        QTest::newRow("host in front") << true << true << qint64(0) << "activate=no restoreFocus=no";
        QTest::newRow("another in front, activated") << false << true << qint64(90) << "activate=yes restoreFocus=yes";
        QTest::newRow("another in front, no window") << false << false << qint64(0) << "activate=no restoreFocus=yes";
    }
    void activationDelay()
    {
        QFETCH(bool, hostInFront);
        QFETCH(bool, activates);
        QFETCH(qint64, delay);
        QFETCH(QString, line);
        Harness h;
        const TextContext context = h.controller->captureContext();
        if (!hostInFront)
            h.workspace.setFrontmost(RunningApplication{kOther, QStringLiteral("Firefox"), QStringLiteral("firefox"), {}});
        h.workspace.activates = activates;
        // The caret moves to the start after the context was captured at 6. The final text
        // therefore tells whether the captured caret was put back: "Hello x" if it was, "xHello "
        // if not.
        h.ax.update(h.field, [](Node &node) { node.selection = AccessibilityRange{0, 0}; });
        const qint64 start = h.time.clock.uptimeMs();
        h.controller->deliver(QStringLiteral("x"), context, sessionOptions());
        // The decision is logged within deliver(), so it can be checked before any time passes.
        // The keystroke itself is compared after the run.
        QVERIFY2(h.log.contains(line), qPrintable(h.log.messages().join('\n')));
        h.run(100ms);
        QCOMPARE(h.keys.at.size(), 1);
        QCOMPARE(h.keys.at.first() - start, delay);
        // With the focus restored, the caret the round started from is selected again first.
        QCOMPARE(h.fieldText(), hostInFront ? QStringLiteral("xHello ") : QStringLiteral("Hello x"));
    }

    // The round's field lost the focus to nothing in its application (a shortcut's key grab takes
    // it while the key is down): it gets it back, with the caret the round started from, for the
    // paste. A field that took the focus meanwhile keeps it.
    void theRoundsFieldGetsTheFocusBack_data()
    {
        QTest::addColumn<bool>("anotherField");
        QTest::addColumn<QString>("text");
        QTest::newRow("focus lost to nothing") << false << "Hello x";
        QTest::newRow("another field took it") << true << "xHello ";
    }
    void theRoundsFieldGetsTheFocusBack()
    {
        QFETCH(bool, anotherField);
        QFETCH(QString, text);
        Harness h;
        const TextContext context = h.controller->captureContext();
        // Same device as in activationDelay(): the caret now differs from the captured one, so the
        // place of the "x" shows whether the round's caret came back.
        h.ax.update(h.field, [](Node &node) { node.selection = AccessibilityRange{0, 0}; });
        std::optional<AccessibilityElement> other;
        if (anotherField)
            other = h.ax.add(Node{});
        // Without another field this is an empty value, which leaves nothing focused at all.
        h.ax.setFocused(other);
        h.controller->deliver(QStringLiteral("x"), context, sessionOptions());
        h.run(100ms);
        QCOMPARE(h.keys.chords, QStringList{"V"});
        // The fake host pastes into h.field whatever has the focus. "xHello " therefore shows that
        // the caret was left alone, not that the other field received the text; who holds the
        // focus is checked separately below.
        QCOMPARE(h.fieldText(), text);
        const AccessibilityResult focused = h.ax.focusedElement();
        QCOMPARE(std::get<AccessibilityElement>(focused.value), anotherField ? *other : h.field);
    }

    void bestEffort()
    {
        Harness h;
        // An element with neither text nor selection gives Caret::none. That differs from the
        // unknown caret which probe() gets when nothing is focused.
        Node button;
        button.role = QStringLiteral("AXButton");
        button.hasText = false;
        button.selection = std::nullopt;
        h.ax.setFocused(h.ax.add(button));
        int missed = 0;
        const TextContext context = h.controller->captureContext();
        QCOMPARE(context.caret, TextContext::Caret::none);
        // The result is "copied" although a keystroke goes out: nothing shows that the element
        // takes text, so the caller is told to rely on the clipboard.
        QCOMPARE(h.controller->deliver(QStringLiteral("x"), context, sessionOptions(&missed)), TextDeliveryResult::copied);
        QCOMPARE(h.controller->lastDeliveryPlan, (TextDeliveryPlan{true, false, TextDeliveryResult::copied}));
        QVERIFY(h.log.contains(QStringLiteral("MAC-TEXT deliver keep: caret none → best-effort paste, text stays on pasteboard")));
        // Runs past the 1.2 s restore delay, so finding the text on the clipboard afterwards
        // proves that no restore was scheduled.
        h.run(1500ms);
        QCOMPARE(h.keys.chords, QStringList{"V"});
        // No anchor and no check follow, because there is no readable field in which the text
        // could be looked for.
        QVERIFY(!h.controller->deliveredAnchor);
        QVERIFY(h.checks().isEmpty());
        QCOMPARE(h.clipboard.text(), QStringLiteral("x"));
        // A copy meant to stay carries no transient marker.
        QVERIFY(!h.clipboard.pairs().contains({QStringLiteral("x-kde-passwordManagerHint"), "secret"}));
    }

    void noWritableFocus()
    {
        Harness h;
        h.ax.setFocused(std::nullopt);
        // With neither a focused element nor an application in front there is nowhere to send a
        // keystroke. Unlike bestEffort(), not even a hopeful paste is tried.
        h.workspace.setFrontmost(std::nullopt);
        QCOMPARE(h.controller->deliver(QStringLiteral("x"), std::nullopt, sessionOptions()), TextDeliveryResult::copied);
        QVERIFY(h.log.contains(QStringLiteral("MAC-TEXT deliver copied: no writable focus")));
        h.run(1500ms);
        QVERIFY(h.keys.chords.isEmpty());
        QCOMPARE(h.clipboard.text(), QStringLiteral("x"));
    }

    // Each host gets the keys it pastes with; xterm and the rxvt family paste the primary selection,
    // which is saved and given back as the clipboard is. Terminals are not checked.
    void pasteKeys_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("chord");
        QTest::addColumn<bool>("checked");

        QTest::newRow("editor") << "Mousepad" << "mousepad" << "V" << true;
        QTest::newRow("VTE terminal") << "Xfce4-terminal" << "xfce4-terminal" << "shift+V" << false;
        QTest::newRow("xterm") << "XTerm" << "xterm" << "noctrl+shift+Insert" << false;
        // The class differs from the row above while the executable is the same.
        QTest::newRow("uxterm") << "UXTerm" << "xterm" << "noctrl+shift+Insert" << false;
        QTest::newRow("rxvt-unicode") << "URxvt" << "urxvt" << "noctrl+shift+Insert" << false;
        QTest::newRow("rxvt-unicode daemon") << "URxvt" << "urxvtd" << "noctrl+shift+Insert" << false;
        // The class is empty, so the executable's name alone has to identify the host.
        QTest::newRow("rxvt under another name") << "" << "rxvt-unicode" << "noctrl+shift+Insert" << false;
    }
    void pasteKeys()
    {
        QFETCH(QString, windowClass);
        QFETCH(QString, executable);
        QFETCH(QString, chord);
        QFETCH(bool, checked);
        Harness h;
        h.workspace.setFrontmost(RunningApplication{kHost, windowClass, executable, QStringLiteral("/usr/bin")});
        int missed = 0;
        QCOMPARE(h.controller->deliver(QStringLiteral("world"), h.controller->captureContext(), sessionOptions(&missed)),
                 TextDeliveryResult::inserted);
        // The expected chord also tells which clipboard the host reads, so the rows need no
        // separate column for it.
        const bool fromPrimary = chord.endsWith(QLatin1String("Insert"));
        h.step(0ms);
        QCOMPARE(h.keys.chords, QStringList{chord});
        QCOMPARE(h.fieldText(), QStringLiteral("Hello world"));
        QCOMPARE(h.primary.text(), fromPrimary ? QStringLiteral("world") : kUsersSelection);
        // A host that pastes with V must leave the primary selection untouched, not just end with
        // the same text in it. The write count tells the two apart.
        QCOMPARE(h.primary.writes, fromPrimary ? 1 : 0);
        QVERIFY(h.log.contains(QStringLiteral("MAC-TEXT deliver paste sent terminal=%1").arg(chord == "V" ? "no" : "yes")));
        h.run(1190ms);
        QCOMPARE(h.primary.text(), fromPrimary ? QStringLiteral("world") : kUsersSelection);
        h.run(20ms);
        // This holds for the xterm rows too: such a delivery fills the clipboard as well as the
        // primary selection, and both have to be given back.
        QCOMPARE(h.clipboard.text(), kUsers);
        QCOMPARE(h.primary.text(), kUsersSelection);
        QVERIFY(!*h.primarySlot);
        h.run(3000ms);
        // Compares two booleans. A terminal must produce exactly one line, and it must say
        // "skipped"; for a checked host that combination must not occur.
        QCOMPARE(h.checks().size() == 1 && h.checks().first().contains(QLatin1String("skipped")), !checked);
        QCOMPARE(missed, 0);
    }

    // No control character of a result reaches the host, whichever way it gets the text: the
    // clipboard and Ctrl+V, a terminal's Ctrl+Shift+V, xterm's primary selection, the clipboard
    // alone when nothing can take a paste, or Velor's own copy.
    void controlCharactersNeverReachTheHost_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("road"); // "paste", "no focus" or "copy"
        QTest::newRow("editor") << "Mousepad" << "mousepad" << "paste";
        QTest::newRow("VTE terminal") << "Xfce4-terminal" << "xfce4-terminal" << "paste";
        QTest::newRow("xterm") << "XTerm" << "xterm" << "paste";
        QTest::newRow("no writable focus") << "Mousepad" << "mousepad" << "no focus";
        QTest::newRow("Velor's own copy") << "Mousepad" << "mousepad" << "copy";
    }
    void controlCharactersNeverReachTheHost()
    {
        QFETCH(QString, windowClass);
        QFETCH(QString, executable);
        QFETCH(QString, road);
        // Each kind of control character is covered. ESC goes while its harmless-looking rest
        // "[201~" stays, BEL goes, CR LF becomes a single LF, the one-character form of ESC [
        // (U+009B) goes and leaves "1;2H", NUL goes, and the tab survives. A terminal would read
        // ESC [201~ as the end of a bracketed paste and take what follows as typed input.
        const QString answer = QStringLiteral("echo ok\x1b[201~\x07\r\n") + QChar(0x009B) + QStringLiteral("1;2H")
                               + QChar(u'\0') + QStringLiteral("done\tnow");
        const QString cleaned = QStringLiteral("echo ok[201~\n1;2Hdone\tnow");
        Harness h;
        h.workspace.setFrontmost(RunningApplication{kHost, windowClass, executable, QStringLiteral("/usr/bin")});
        if (road == QLatin1String("copy")) {
            // This road goes through the observer and not through deliver(), so the cleaning has
            // to happen there as well. Nothing is pasted, hence the early return.
            h.observer.copyText(answer);
            QCOMPARE(h.clipboard.text(), cleaned);
            return;
        }
        if (road == QLatin1String("no focus")) {
            h.ax.setFocused(std::nullopt);
            h.workspace.setFrontmost(std::nullopt);
        }
        const TextDeliveryResult result = h.controller->deliver(answer, h.controller->captureContext(), sessionOptions());
        QCOMPARE(result, road == QLatin1String("paste") ? TextDeliveryResult::inserted : TextDeliveryResult::copied);
        // Checked before any step, while the clipboard still holds the delivered text and no
        // restore has run.
        QCOMPARE(h.clipboard.text(), cleaned);
        if (road == QLatin1String("paste")) {
            h.step(0ms);
            QCOMPARE(h.keys.chords.size(), 1);
            QCOMPARE(h.fieldText(), QStringLiteral("Hello ") + cleaned);
            // The anchor must hold the text as the host received it; the raw answer could not be
            // found in the field later.
            QCOMPARE(h.controller->deliveredAnchor->text, cleaned);
            if (executable == QLatin1String("xterm"))
                QCOMPARE(h.primary.text(), cleaned);
            // The logged length is that of the cleaned text: 25 characters, where the raw answer
            // has 30.
            QVERIFY(h.log.contains(QStringLiteral("MAC-TEXT deliver paste scheduled chars=%1").arg(cleaned.size())));
        }
    }

    // The primary selection follows the clipboard's rules: a newer selection of the user's is kept,
    // and a second paste before the restore saves nothing of ours.
    void primarySelectionRestore_data()
    {
        QTest::addColumn<bool>("userSelects");
        QTest::addColumn<bool>("secondPaste");
        QTest::addColumn<QString>("primaryAfter");
        QTest::newRow("given back") << false << false << kUsersSelection;
        QTest::newRow("user selects within the delay") << true << false << QStringLiteral("newer");
        QTest::newRow("two quick pastes") << false << true << kUsersSelection;
    }
    void primarySelectionRestore()
    {
        QFETCH(bool, userSelects);
        QFETCH(bool, secondPaste);
        QFETCH(QString, primaryAfter);
        Harness h;
        h.workspace.setFrontmost(RunningApplication{kHost, QStringLiteral("XTerm"), QStringLiteral("xterm"), QStringLiteral("/usr/bin")});
        h.controller->deliver(QStringLiteral("one "), h.controller->captureContext(), sessionOptions());
        // 300 ms lies well inside the 1.2 s restore delay, so the user's selection is still only
        // in the slot when the next event comes.
        h.run(300ms);
        if (userSelects)
            h.primary.setText(QStringLiteral("newer"));
        // At this point the primary selection holds "one ". Saving that would hand our own text
        // back to the user later, so the second delivery has to keep the copy already pending.
        if (secondPaste)
            h.controller->deliver(QStringLiteral("two"), h.controller->captureContext(), sessionOptions());
        // Long enough to pass the restore delay counted from either paste.
        h.run(2000ms);
        QCOMPARE(h.fieldText(), secondPaste ? QStringLiteral("Hello one two") : QStringLiteral("Hello one "));
        QCOMPARE(h.primary.text(), primaryAfter);
        QCOMPARE(h.clipboard.text(), kUsers);
    }

    // A paste the host cannot have been given is a missed insertion at once: the text stays on the
    // clipboard as Velor's copy for the card, and the primary selection is the user's again.
    void pasteNotSent_data()
    {
        // The last column uses the log's names for the keys, not those that HostKeys records. In
        // these rows there is no recorded chord to compare.
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("hasPrimary");
        QTest::addColumn<bool>("primaryAvailable");
        QTest::addColumn<QString>("keys");
        QTest::newRow("keystroke refused") << "gedit" << true << true << true << "ctrl+v";
        QTest::newRow("terminal, keystroke refused") << "gnome-terminal-server" << true << true << true << "ctrl+shift+v";
        QTest::newRow("xterm, keystroke refused") << "xterm" << true << true << true << "shift+insert";
        // The window system would accept the keystroke here. The paste is withheld because
        // Shift+Insert would insert something other than the result if the primary selection
        // cannot be set first.
        QTest::newRow("xterm without a primary selection") << "xterm" << false << false << true << "shift+insert";
        QTest::newRow("xterm, primary selection out of reach") << "xterm" << false << true << false << "shift+insert";
    }
    void pasteNotSent()
    {
        QFETCH(QString, host);
        QFETCH(bool, refused);
        QFETCH(bool, hasPrimary);
        QFETCH(bool, primaryAvailable);
        QFETCH(QString, keys);
        Harness h;
        h.workspace.setFrontmost(RunningApplication{kHost, host, host, QStringLiteral("/usr/bin")});
        h.keys.refused = refused;
        h.hasPrimary = hasPrimary;
        h.primary.available = primaryAvailable;
        int missed = 0;
        // deliver() still answers "inserted", because the keystroke is attempted only afterwards.
        // The failure reaches the caller through onInsertionMissed.
        QCOMPARE(h.controller->deliver(QStringLiteral("world"), h.controller->captureContext(), sessionOptions(&missed)),
                 TextDeliveryResult::inserted);
        h.step(0ms);
        // The miss is known at the first step, without waiting for a check to look at the field.
        QCOMPARE(missed, 1);
        QVERIFY2(h.log.contains(QStringLiteral("MAC-TEXT deliver paste not sent keys=%1 → keep on pasteboard, show card").arg(keys)),
                 qPrintable(h.log.messages().join('\n')));
        h.run(3000ms);
        // Still one: the failure is not reported again by a later check, and the run also passes
        // the time at which a restore would have replaced the text.
        QCOMPARE(missed, 1);
        QCOMPARE(h.fieldText(), QStringLiteral("Hello "));
        QCOMPARE(h.clipboard.text(), QStringLiteral("world"));
        // The text is now meant to stay, so the transient marker that a delivery first writes must
        // be gone.
        QVERIFY(!h.clipboard.pairs().contains({QStringLiteral("x-kde-passwordManagerHint"), "secret"}));
        QVERIFY(h.observer.change()->byVelor);
        QCOMPARE(h.primary.text(), kUsersSelection);
        QVERIFY(!h.controller->deliveredAnchor);
        QVERIFY(h.checks().isEmpty());
    }

    void userCopiesWithinTheRestoreDelay()
    {
        Harness h;
        h.controller->deliver(QStringLiteral("x"), h.controller->captureContext(), sessionOptions());
        h.run(600ms);
        // The clipboard no longer holds what the delivery wrote. When the restore falls due at 1.2
        // s it has to notice this and leave the newer copy alone.
        h.clipboard.setText(QStringLiteral("newer"));
        h.run(1000ms);
        QCOMPARE(h.clipboard.text(), QStringLiteral("newer"));
    }

    void twoQuickPastesRestoreTheOriginal()
    {
        Harness h;
        h.controller->deliver(QStringLiteral("one "), h.controller->captureContext(), sessionOptions());
        h.run(300ms);
        // The clipboard still holds "one " here. The user's copy survives only if the second
        // delivery reuses the slot and does not save what it finds.
        h.controller->deliver(QStringLiteral("two"), h.controller->captureContext(), sessionOptions());
        h.run(2000ms);
        QCOMPARE(h.fieldText(), QStringLiteral("Hello one two"));
        QCOMPARE(h.clipboard.text(), kUsers);
    }

    // A dialog delivery within a voice-session delivery's restore delay: one clipboard, one saved copy.
    void sessionAndDialogKeepTheUsersClipboard()
    {
        Harness h;
        // A second controller on the same slots. With a slot of its own it would find "one " on
        // the clipboard at 500 ms, save it, and later restore that in place of the user's copy.
        auto dialog = h.make();
        h.controller->deliver(QStringLiteral("one "), h.controller->captureContext(), sessionOptions());
        h.run(500ms);
        dialog->deliver(QStringLiteral("two"), std::nullopt, DeliveryOptions{});
        h.run(2000ms);
        QCOMPARE(h.clipboard.text(), kUsers);
    }

    void gateAbandonedAfterASwitch()
    {
        Harness h;
        int missed = 0;
        std::function<void()> held;
        DeliveryOptions options = sessionOptions(&missed);
        // The gate receives the paste as a function and decides when it runs. Here it only keeps
        // it, so the test can switch applications in between.
        options.pasteGate = [&held](std::function<void()> paste) { held = std::move(paste); };
        h.controller->deliver(QStringLiteral("x"), h.controller->captureContext(), options);
        h.step(0ms);
        QVERIFY(held);
        // The anchor is set by the paste itself, not by deliver(), so a paste still waiting at the
        // gate leaves none.
        QVERIFY(h.controller->deliveredAnchor == std::nullopt);
        h.workspace.activate(RunningApplication{kOther, QStringLiteral("Firefox"), QStringLiteral("firefox"), {}});
        // The paste finds its host no longer in front. It must post no key, since that would reach
        // the other application; it reports a miss and keeps the text for the user.
        held();
        h.run(1500ms);
        QVERIFY(h.keys.chords.isEmpty());
        QCOMPARE(missed, 1);
        QCOMPARE(h.clipboard.text(), QStringLiteral("x"));
        // The saved copy is dropped, so no later restore can remove the text that was left on the
        // clipboard.
        QVERIFY(!*h.slot);
        QVERIFY(h.observer.change()->byVelor);
    }

    void observationTargetAfter180ms()
    {
        Harness h;
        std::optional<qint64> calledAt;
        DeliveryOptions options = sessionOptions();
        // The target carries the text from before the paste, "Hello ", although the field already
        // reads "Hello x" when the callback runs. A failed comparison in here leaves only the
        // callback, and calledAt then stays empty and fails the test below.
        options.onObservationTarget = [&](const DictateObservationTarget &target) {
            QCOMPARE(target.element, h.field);
            QCOMPARE(target.before, QStringLiteral("Hello "));
            calledAt = h.time.clock.uptimeMs();
        };
        // The gate holds the paste for a while (the HUD's progress), then runs it.
        options.pasteGate = [](std::function<void()> paste) {
            Scheduler::shared().after(70ms, nullptr, std::move(paste));
        };
        h.controller->deliver(QStringLiteral("x"), h.controller->captureContext(), options);
        h.run(400ms);
        QVERIFY(calledAt);
        // The 180 ms count from the keystroke and not from deliver(). With the gate holding the
        // paste for 70 ms, the callback comes 250 ms after the delivery.
        QCOMPARE(*calledAt - h.keys.at.first(), qint64(180));
    }

    void controllerGoneBeforeThePaste()
    {
        Harness h;
        const TextContext context = h.controller->captureContext();
        h.workspace.setFrontmost(RunningApplication{kOther, QStringLiteral("Firefox"), QStringLiteral("firefox"), {}});
        h.controller->deliver(QStringLiteral("x"), context, sessionOptions()); // after the 90 ms activation delay
        // The paste is still waiting when its controller goes, so the pending work must not run on
        // the destroyed object.
        h.controller.reset();
        h.run(2000ms);
        QVERIFY(h.keys.chords.isEmpty());
        // No paste will use the text: the user's clipboard comes back.
        QCOMPARE(h.clipboard.text(), kUsers);
    }

    void controllerGoneAfterThePaste()
    {
        Harness h;
        h.controller->deliver(QStringLiteral("x"), h.controller->captureContext(), sessionOptions());
        h.step(0ms);
        // Here the text has already reached the host and only the restore is outstanding. It has
        // to work from the shared slot, without the controller that scheduled it.
        h.controller.reset();
        h.run(1500ms);
        // The user's clipboard is theirs: it comes back all the same.
        QCOMPARE(h.clipboard.text(), kUsers);
    }

    void insertionCheck_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("ignoresPaste");
        QTest::addColumn<bool>("stalls");
        // Each entry is the tail of one look's log line, so the list fixes the number of looks as
        // well as what each concluded.
        QTest::addColumn<QStringList>("decisions");
        QTest::addColumn<int>("missed");

        QTest::newRow("landed") << "gedit" << false << false << QStringList{"verdict=found same=1 text=1 caretMoved=1 → stop"} << 0;
        QTest::newRow("ignored paste: three looks, then the card")
            << "gedit" << true << false
            << QStringList{"verdict=missing same=1 text=1 caretMoved=0 → retry", "verdict=missing same=1 text=1 caretMoved=0 → retry",
                           "verdict=missing same=1 text=1 caretMoved=0 → card"}
            << 1;
        // Reads that do not answer prove nothing either way. The check gives up after three looks
        // without reporting a miss, because a card for a text that did land would be wrong.
        QTest::newRow("a host that never answers in time")
            << "gedit" << true << true
            << QStringList{"verdict=inconclusive same=0 text=0 caretMoved=- → retry", "verdict=inconclusive same=0 text=0 caretMoved=- → retry",
                           "verdict=inconclusive same=0 text=0 caretMoved=- → stop"}
            << 0;
        QTest::newRow("terminal: no check") << "gnome-terminal-server" << true << false << QStringList{} << 0;
    }
    void insertionCheck()
    {
        QFETCH(QString, host);
        QFETCH(bool, ignoresPaste);
        QFETCH(bool, stalls);
        QFETCH(QStringList, decisions);
        QFETCH(int, missed);
        Harness h;
        h.workspace.setFrontmost(RunningApplication{kHost, host, host, QStringLiteral("/usr/bin")});
        h.ignoresPaste = ignoresPaste;
        int calls = 0;
        const TextContext context = h.controller->captureContext();
        h.controller->deliver(QStringLiteral("world"), context, sessionOptions(&calls));
        // The keystroke goes out before the host stalls, so only the check meets the unresponsive
        // host and the delivery itself runs as usual.
        h.step(0ms);
        if (stalls) {
            h.ax.stall(60s);
            // Keeps step() from draining the accessibility queue while the host does not answer;
            // otherwise the looks could not run into their time limit.
            h.stalled = true;
        }
        h.run(4500ms);
        // The host answers again and the queue is drained before anything is compared, so that no
        // outstanding read is left behind.
        h.ax.release();
        h.stalled = false;
        h.ax.drainQueue();
        QStringList seen;
        for (const QString &line : h.checks()) {
            // Only the looks have "#" in their prefix, so skipped and missed lines drop out. Split
            // at spaces, "MAC-TEXT insertion check #1 confirmed=1 verdict=found …" has the verdict
            // as field 5, and the section runs from there to the end.
            if (line.startsWith(QLatin1String("MAC-TEXT insertion check #")))
                seen << line.section(QLatin1Char(' '), 5);
        }
        QCOMPARE(seen, decisions);
        QCOMPARE(calls, missed);
        if (host.startsWith(QLatin1String("gnome-terminal"))) {
            QCOMPARE(h.checks(), QStringList{"MAC-TEXT insertion check skipped bundle=gnome-terminal-server/gnome-terminal-server"});
            QCOMPARE(h.keys.chords, QStringList{"shift+V"});
        }
        if (missed) {
            QVERIFY(h.log.contains(QStringLiteral("MAC-TEXT insertion missed bundle=gedit/gedit chars=5 → keep on pasteboard, show card")));
            // The text stays on the clipboard for the card; the user's copy is not put back over it.
            h.run(1000ms);
            QCOMPARE(h.clipboard.text(), QStringLiteral("world"));
            QVERIFY(!h.controller->deliveredAnchor);
        }
    }

    void twoDeliveriesEndTheFirstCheck()
    {
        Harness h;
        h.ignoresPaste = true;
        int missed = 0;
        h.controller->deliver(QStringLiteral("one"), h.controller->captureContext(), sessionOptions(&missed));
        h.run(100ms);
        h.controller->deliver(QStringLiteral("two"), h.controller->captureContext(), sessionOptions(&missed));
        // Both deliveries count into the same variable. Four lines are expected: three looks by
        // the second check and its one "insertion missed" line. A look by the first check would
        // raise the number.
        h.run(1500ms);
        // Only the newer check looks (three times), and only it reports the miss.
        QCOMPARE(h.checks().size(), 3 + 1);
        QCOMPARE(missed, 1);
    }

    void verdict_data()
    {
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<Observation>("observation");
        QTest::addColumn<Verdict>("verdict");

        // Describes a readable text element. An empty moved means that the caret could not be
        // compared, and an empty text means that the value could not be read.
        const auto field = [](std::optional<QString> text, std::optional<bool> moved, bool same = true) {
            return Observation{true, same, true, moved, std::move(text)};
        };
        // Case, spacing and punctuation do not count: the text shrinks to probes such as
        // "hellowor", and the field to "sayhelloworld", which contains it.
        QTest::newRow("Hello, World! in another spacing") << "Hello, World!" << true << field("say HELLO  world", false) << Verdict::found;
        QTest::newRow("5 letters") << "abcde" << true << field("xxABCDExx", false) << Verdict::found;
        QTest::newRow("missing, caret still") << "Hello, World!" << true << field("nothing", false) << Verdict::missing;
        // The text is absent but the caret moved, so something did happen in the field. That is
        // enough doubt to withhold a miss.
        QTest::newRow("missing, caret moved") << "Hello, World!" << true << field("nothing", true) << Verdict::inconclusive;
        // Punctuation alone yields no probes, so there is nothing to search for and the caret has
        // to decide: moved is found, still is missing, unknown is inconclusive.
        QTest::newRow("punctuation, caret moved") << "?!" << true << field("x", true) << Verdict::found;
        QTest::newRow("punctuation, caret still") << "?!" << true << field("x", false) << Verdict::missing;
        QTest::newRow("punctuation, caret unknown") << "?!" << true << field("x", std::nullopt) << Verdict::inconclusive;
        QTest::newRow("password focus, same element") << "abc" << true << Observation{true, true, false, std::nullopt, std::nullopt}
                                                      << Verdict::inconclusive;
        QTest::newRow("password focus, elsewhere") << "abc" << true << Observation{true, false, false, std::nullopt, std::nullopt}
                                                   << Verdict::focusMoved;
        // Without a confirmed start, absence proves nothing and the verdict stays inconclusive.
        // Finding the text still counts, as the next row shows.
        QTest::newRow("unconfirmed, text absent") << "abc" << false << field("x", false) << Verdict::inconclusive;
        QTest::newRow("unconfirmed, text present") << "abc" << false << field("xabcx", std::nullopt) << Verdict::found;
        // Absence from a different element says nothing about the one that was pasted into, so
        // this is a moved focus and not a miss.
        QTest::newRow("another field without it") << "abc" << true << field("x", std::nullopt, false) << Verdict::focusMoved;
        QTest::newRow("no element") << "abc" << true << Observation{} << Verdict::inconclusive;
        QTest::newRow("unreadable value") << "abc" << true << field(std::nullopt, false) << Verdict::inconclusive;
    }
    void verdict()
    {
        QFETCH(QString, inserted);
        QFETCH(bool, confirmed);
        QFETCH(Observation, observation);
        QFETCH(Verdict, verdict);
        QCOMPARE(InsertionCheck::verdict(inserted, confirmed, observation), verdict);
    }

    void probesAndObservation()
    {
        // The text folds to "helloworld", ten letters. The probes are its first eight, "hellowor",
        // and its last eight, "lloworld".
        QCOMPARE(InsertionCheck::probes(QStringLiteral("Hello, World!")), (QStringList{"hellowor", "lloworld"}));
        // Five letters are too few for two separate probes, so the whole folded text serves as the
        // only one.
        QCOMPARE(InsertionCheck::probes(QStringLiteral("ABCDE")), QStringList{"abcde"});
        QCOMPARE(InsertionCheck::probes(QStringLiteral("…?!")), QStringList{});
        // A web text area without a value: the enclosing document's text holds the insertion.
        FakeAccessibility ax;
        Node area;
        area.role = QStringLiteral("AXTextArea");
        area.text = QStringLiteral("the pasted words");
        // The node keeps its text, but reading its value fails with noValue, so observe() has to
        // get the text by another way than the element's own value.
        area.failing[QStringLiteral("AXValue")] = AccessibilityError::noValue;
        const AccessibilityElement element = ax.add(area);
        ax.setFocused(element);
        const Observation observation = InsertionCheck::observe(ax, element, AccessibilityRange{0, 0});
        QVERIFY(observation.textElement);
        QCOMPARE(InsertionCheck::verdict(QStringLiteral("pasted words"), true, observation), Verdict::found);
    }

    void wholeField_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("shortRange");
        QTest::addColumn<WholeFieldReplaceOutcome>("outcome");
        QTest::addColumn<QString>("line");

        // Only the space around the text differs from the source, so the comparison must ignore it
        // and the replacement goes ahead. An empty line column marks a row that is expected to
        // succeed.
        QTest::newRow("same but for surrounding space") << "  draft text\n" << "draft text" << false << WholeFieldReplaceOutcome::inserted
                                                        << QString();
        QTest::newRow("edited in the middle") << "draft and more text" << "draft text" << false
                                              << WholeFieldReplaceOutcome::originalChanged
                                              << "MAC-TEXT whole-field replace: original changed → card";
        QTest::newRow("selection refused") << "draft text" << "draft text" << true << WholeFieldReplaceOutcome::fieldUnavailable
                                                  << "MAC-TEXT whole-field replace: cannot select whole field length=10 → card";
        // The length counts UTF-16 units of the untrimmed value: two for the emoji and one for the
        // newline. Counting characters would log 2.
        QTest::newRow("emoji and newline: 3 units logged") << "😀\n" << "😀" << true << WholeFieldReplaceOutcome::fieldUnavailable
                                                    << "MAC-TEXT whole-field replace: cannot select whole field length=3 → card";
    }
    void wholeField()
    {
        QFETCH(QString, value);
        QFETCH(QString, source);
        QFETCH(bool, shortRange);
        QFETCH(WholeFieldReplaceOutcome, outcome);
        QFETCH(QString, line);
        Harness h;
        h.ax.update(h.field, [&](Node &node) {
            node.text = value;
            // The caret starts at the beginning with nothing selected, so only the controller can
            // have selected the field by the time the paste arrives.
            node.selection = AccessibilityRange{0, 0};
        });
        const TextContext context = h.controller->captureContext();
        if (shortRange) {
            // Set after the context was captured, so capturing succeeds and it is the later
            // attempt to select the field that fails.
            h.ax.update(h.field, [](Node &node) { node.settable = false; });
        }
        const int writes = h.clipboard.writes;
        QCOMPARE(h.controller->replaceWholeField(QStringLiteral("Final text."), source, context, {}, {}), outcome);
        if (!line.isEmpty()) {
            QVERIFY2(h.log.contains(line), qPrintable(h.log.messages().join('\n')));
            // A refused replacement must be decided before the clipboard is touched, so the user's
            // copy needs no restoring.
            QCOMPARE(h.clipboard.writes, writes);
            return;
        }
        h.keys.onKey = [&](qint64, quint64) {
            // A paste replaces the selection.
            h.ax.update(h.field, [&](Node &node) {
                // Cuts the selected length from the front, which is right for a selection starting
                // at 0, as one of the whole field does. For "  draft text\n" that is 13 units and
                // nothing remains. With no selection the old text would follow "Final text." and
                // fail the test.
                const qint64 length = node.selection ? node.selection->length : 0;
                node.text = h.clipboard.text() + node.text.mid(utf16Index(node.text, length));
            });
        };
        h.run(100ms);
        QCOMPARE(h.fieldText(), QStringLiteral("Final text."));
    }

    void probe_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        QTest::newRow("selection") << "selection" << "MAC-TEXT opaque selection probe: selection chars=8";
        // The expected line is looked for inside the message, so a trailing number such as this
        // one matches as a prefix and further digits may follow.
        QTest::newRow("nothing selected") << "nothing" << "MAC-TEXT opaque selection probe: no selection (pasteboard unchanged) elapsed=6";
        QTest::newRow("image selected") << "image" << "MAC-TEXT opaque selection probe: copied non-text chars=0";
        QTest::newRow("modifiers held") << "held" << "MAC-TEXT opaque selection probe skipped: modifiers still held elapsed=10";
        QTest::newRow("switched away") << "away" << "MAC-TEXT opaque selection probe skipped: app no longer frontmost";
        QTest::newRow("clipboard cannot be saved") << "slow" << "MAC-TEXT opaque selection probe skipped: pasteboard cannot be restored";
    }
    void probe()
    {
        QFETCH(QString, path);
        QFETCH(QString, line);
        Harness h;
        h.workspace.setFrontmost(RunningApplication{kHost, QStringLiteral("wechat"), QStringLiteral("wechat"), QStringLiteral("/opt/wechat")});
        h.clipboard.clock = &h.time.clock;
        // With nothing focused the caret is unknown rather than none, which is the state that
        // calls for a probe.
        h.ax.setFocused(std::nullopt);
        const TextContext context = h.controller->captureContext();
        QCOMPARE(context.caret, TextContext::Caret::unknown);
        // This host reacts only to the copy key. The "nothing" path matches neither branch and
        // leaves the clipboard unchanged, as an application without a selection does.
        h.keys.onKey = [&](qint64 key, quint64) {
            if (key != VirtualKey::c)
                return;
            if (path == QLatin1String("selection"))
                h.clipboard.setText(QStringLiteral("selected"));
            else if (path == QLatin1String("image"))
                h.clipboard.set({{"image/png", "png bytes"}});
        };
        if (path == QLatin1String("held"))
            h.keys.held = true;
        // Contents that cannot be saved could not be given back either, so the probe has to stop
        // before it sends its copy keystroke.
        if (path == QLatin1String("slow"))
            h.clipboard.set({{"UTF8_STRING", "x", 0ms, true}});
        // Taken after the "slow" path has set its contents, so each path is compared with what was
        // on the clipboard just before its probe.
        const ClipboardPairs before = h.clipboard.pairs();
        const int writes = h.clipboard.writes;
        // The switch comes after the context was captured, so the probe must check again who is in
        // front and not rely on the context.
        if (path == QLatin1String("away"))
            h.workspace.setFrontmost(RunningApplication{kOther, QStringLiteral("Firefox"), QStringLiteral("firefox"), {}});
        std::optional<QCoro::Task<std::optional<QString>>> task = h.controller->followUpHostFocus(context);
        QVERIFY(task);
        // The outer optional tells whether the probe has finished, the inner one whether it found
        // a text. awaitInto() runs up to its first suspension at once and fills this in when the
        // probe ends; the loop gives it at most 400 steps of 5 ms, 2 s of fake time.
        std::optional<std::optional<QString>> result;
        auto waiter = awaitInto(std::move(*task), &result);
        for (int i = 0; i < 400 && !result; ++i)
            h.step(5ms);
        QVERIFY(result);
        QCOMPARE(*result, path == QLatin1String("selection") ? std::optional<QString>("selected") : std::nullopt);
        QVERIFY2(h.log.contains(line), qPrintable(h.log.messages().join('\n')));
        QCOMPARE(h.keys.chords, (path == QLatin1String("held") || path == QLatin1String("away") || path == QLatin1String("slow"))
                                    ? QStringList{}
                                    : QStringList{"C"});
        // Every way out leaves the user's clipboard as it was.
        QCOMPARE(h.clipboard.pairs(), before);
        // Where the host copied nothing, the clipboard must not be written at all, not even with
        // equal contents. The two other paths need a write to bring the old contents back.
        if (path != QLatin1String("selection") && path != QLatin1String("image"))
            QCOMPARE(h.clipboard.writes, writes);
        // The synthetic copy is never offered as the user's copy.
        QVERIFY(!h.observer.recentCopyText(TextContext::Caret::unknown, kHost));
    }

    void probeReusesThePendingRestore()
    {
        Harness h;
        h.controller->deliver(QStringLiteral("delivered"), h.controller->captureContext(), sessionOptions());
        // The paste has been sent: the clipboard holds "delivered", and the user's copy exists
        // only in the slot.
        h.step(0ms);
        h.workspace.setFrontmost(RunningApplication{kHost, QStringLiteral("wechat"), QStringLiteral("wechat"), {}});
        // Replaced only after the paste, which still needed the harness's own reaction to V.
        h.keys.onKey = [&](qint64 key, quint64) {
            if (key == VirtualKey::c)
                h.clipboard.setText(QStringLiteral("selected"));
        };
        std::optional<std::optional<QString>> result;
        auto waiter = awaitInto(h.controller->probeOpaqueSelection(kHost), &result);
        // At most 40 steps of 5 ms, 200 ms in all. That is far short of the 1.2 s restore delay,
        // so the user's copy found below was brought back by the probe and not by the delivery's
        // own timer.
        for (int i = 0; i < 40 && !result; ++i)
            h.step(5ms);
        QVERIFY(result);
        QCOMPARE(*result, std::optional<QString>("selected"));
        QCOMPARE(h.clipboard.text(), kUsers);
        // The probe used up the pending copy, so the delivery's restore finds nothing left to
        // write when its time comes.
        QVERIFY(!*h.slot);
    }

    void probeNeeded_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("unresponsive");
        QTest::addColumn<bool>("probes");
        // The base case; each row after it changes one condition, and that alone must be enough to
        // prevent the probe.
        QTest::newRow("hidden focus in the probe's host") << "wechat" << false << false << true;
        QTest::newRow("a focused element") << "wechat" << true << false << false;
        QTest::newRow("unresponsive") << "wechat" << false << true << false;
        QTest::newRow("another host") << "gedit" << false << false << false;
    }
    void probeNeeded()
    {
        QFETCH(QString, host);
        QFETCH(bool, focused);
        QFETCH(bool, unresponsive);
        QFETCH(bool, probes);
        Harness h;
        h.workspace.setFrontmost(RunningApplication{kHost, host, host, {}});
        // Built by hand rather than captured, so that each condition can be set independently of
        // the others.
        TextContext context;
        context.processIdentifier = kHost;
        context.caret = TextContext::Caret::unknown;
        if (focused)
            context.focusedElement = h.field;
        context.focusUnresponsive = unresponsive;
        std::optional<QCoro::Task<std::optional<QString>>> task = h.controller->followUpHostFocus(context);
        QCOMPARE(task.has_value(), probes);
        if (task) {
            // The probe runs: let it finish (nothing is selected, so it waits out its 0.6 s).
            std::optional<std::optional<QString>> result;
            auto waiter = awaitInto(std::move(*task), &result);
            for (int i = 0; i < 400 && !result; ++i)
                h.step(5ms);
            QVERIFY(result);
        }
        // Both flags are cleared so that neither can be the reason for the refusal below. A
        // context that belongs to our own process must get no follow-up in any row.
        context.focusedElement.reset();
        context.focusUnresponsive = false;
        context.processIdentifier = qint32(QCoreApplication::applicationPid());
        QVERIFY(!h.controller->followUpHostFocus(context));
    }
};

VELOR_TEST(TextDeliveryTest)
#include "TextDeliveryTest.moc"
