#pragma once

#include "shortcuts/GlobalShortcutManager.h"
#include "shortcuts/SharedInputState.h"

#include "platform/preferences/Preferences.h"

#include "fakes/FakeGlobalKeyboard.h"
#include "fakes/FakeSessionEvents.h"
#include "fakes/FakeTime.h"
#include "support/TestHelpers.h"

#include <QStringList>

#include <memory>

// A shortcut manager over the scripted keyboard and session, on fake time, with its bindings in an
// in-memory preferences domain, recording every callback it makes as "action:dictate",
// "finish:ask", "cancel:translate".
class ShortcutFixture {
public:
    using M = ShortcutModifiers;
    using S = ModifierSides;
    using A = ShortcutAction;
    using Verdict = GlobalKeyboard::TapVerdict;

    explicit ShortcutFixture(const ShortcutMap &stored = {})
    {
        Preferences::setStandard(preferences.get());
        storeBindings(stored, *preferences);
    }

    // Stores the defaults with `stored`'s actions replaced, as a user's saved bindings; nothing
    // when `stored` is empty.
    static void storeBindings(const ShortcutMap &stored, Preferences &preferences)
    {
        if (stored.empty())
            return;
        ShortcutMap map = GlobalShortcutManager::defaultShortcuts();
        for (const auto &[action, list] : stored)
            map[action] = list;
        GlobalShortcutManager::saveShortcuts(map, preferences);
    }

    ~ShortcutFixture()
    {
        manager.reset();
        Preferences::setStandard(nullptr);
    }

    // Creates (and unless told otherwise starts) the manager with recording callbacks.
    GlobalShortcutManager &start(bool startIt = true)
    {
        manager = std::make_unique<GlobalShortcutManager>(keyboard, session);
        manager->setSharedInputState(inputState);
        manager->canStartHold = [this] {
            ++holdQuestions;
            return holdAllowed;
        };
        manager->onHoldFinish = [this](ShortcutAction a) { calls << QStringLiteral("finish:") + a.rawValue(); };
        manager->onHoldCancel = [this](ShortcutAction a) { calls << QStringLiteral("cancel:") + a.rawValue(); };
        manager->onSessionCancel = [this] {
            ++sessionCancelQuestions;
            return sessionCancelAnswer;
        };
        manager->onShortcutKeysDown = [this](quint64 sinceNs) { shortcutKeys << QStringLiteral("down@%1").arg(sinceNs); };
        manager->onShortcutKeysUp = [this] { shortcutKeys << QStringLiteral("up"); };
        if (startIt)
            manager->start([this](ShortcutAction a) { calls << QStringLiteral("action:") + a.rawValue(); });
        return *manager;
    }

    // The callbacks made so far, after letting queued work run; forgets them.
    QStringList takeCalls()
    {
        TestHelpers::processEvents();
        QStringList result = calls;
        calls.clear();
        return result;
    }

    void advance(int ms) { time.advance(std::chrono::milliseconds(ms)); }

    // Virtual key codes of the modifier keys by name.
    static qint64 modifierKey(const QString &name)
    {
        if (name == QLatin1String("fn"))
            return VirtualKey::function;
        if (name == QLatin1String("lctrl"))
            return VirtualKey::leftControl;
        if (name == QLatin1String("rctrl"))
            return VirtualKey::rightControl;
        if (name == QLatin1String("lshift"))
            return VirtualKey::leftShift;
        if (name == QLatin1String("rshift"))
            return VirtualKey::rightShift;
        if (name == QLatin1String("lopt"))
            return VirtualKey::leftOption;
        if (name == QLatin1String("ropt"))
            return VirtualKey::rightOption;
        if (name == QLatin1String("lcmd"))
            return VirtualKey::leftCommand;
        if (name == QLatin1String("rcmd"))
            return VirtualKey::rightCommand;
        return -1;
    }

    // Plays a script of events, returning the tap's verdicts ("swallow"/"pass") joined by spaces:
    // "+fn" / "-fn" press or release a modifier key, "v49" / "^49" a key down or up, "r49" a
    // repeated key-down, "wait:400" lets fake time pass (no verdict).
    QString play(const QString &script)
    {
        QStringList verdicts;
        for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            Verdict verdict = Verdict::pass;
            if (step.startsWith(QLatin1String("wait:"))) {
                advance(step.mid(5).toInt());
                continue;
            }
            if (step.startsWith(QLatin1Char('+')))
                verdict = keyboard.pressModifier(modifierKey(step.mid(1)));
            else if (step.startsWith(QLatin1Char('-')))
                verdict = keyboard.releaseModifier(modifierKey(step.mid(1)));
            else if (step.startsWith(QLatin1Char('v')))
                verdict = keyboard.keyDown(step.mid(1).toLongLong());
            else if (step.startsWith(QLatin1Char('r')))
                verdict = keyboard.keyDown(step.mid(1).toLongLong(), 1);
            else if (step.startsWith(QLatin1Char('^')))
                verdict = keyboard.keyUp(step.mid(1).toLongLong());
            else if (step == QLatin1String("click"))
                ++keyboard.pointerCount;
            else if (step == QLatin1String("aux"))
                verdict = keyboard.auxKeyDown();
            verdicts << (verdict == Verdict::swallow ? QStringLiteral("swallow") : QStringLiteral("pass"));
        }
        return verdicts.join(QLatin1Char(' '));
    }

    FakeTimeScope time;
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    FakeGlobalKeyboard keyboard;
    FakeSessionEvents session;
    SharedInputState inputState;
    std::unique_ptr<GlobalShortcutManager> manager;
    QStringList calls;
    // The chords reported through onShortcutKeysDown ("down@<uptime ns>") and onShortcutKeysUp ("up").
    QStringList shortcutKeys;
    bool holdAllowed = true;
    int holdQuestions = 0;
    bool sessionCancelAnswer = false;
    int sessionCancelQuestions = 0;
};

inline KeyboardShortcut shortcutOf(qint64 keyCode, qint64 modifiers, std::optional<qint64> sides = std::nullopt)
{
    return {keyCode, modifiers, sides ? std::optional<ModifierSides>(*sides) : std::nullopt};
}
