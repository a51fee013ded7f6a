/*
 * Runs a VoiceDialogController against in-process doubles, so a test plays the server, the
 * microphone and the rest of the desktop by hand. The services given to the controller are lambdas
 * and pointers into the fixture, which lets a test change a field and have the next call see it. A
 * test sets the fields, calls begin(), feeds server messages as JSON, and then reads what the
 * doubles recorded. The transport and audio pointers stay null until the controller has asked for
 * them, so begin() has to come before anything that uses them.
 */
#pragma once

#include "dialog/VoiceAudioArbiter.h"
#include "dialog/VoiceDialogController.h"

#include "context/CalendarWriting.h"
#include "context/SessionContextData.h"
#include "core/Async.h"

#include "platform/keyboard/KeySender.h"

#include "fakes/FakeTextOutputController.h"
#include "fakes/FakeTime.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/ScriptedDialogAudio.h"
#include "fakes/ScriptedVoiceTransport.h"
#include "support/TestHelpers.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

// Saved phrases (first of a name wins) and the ask environment, as the test sets them.
class DialogContextData final : public SessionContextData {
public:
    QList<std::pair<QString, QString>> snippets;
    AskEnvironment environment;

    [[nodiscard]] SharedContextSnapshot snapshot(bool) override
    {
        SharedContextSnapshot snapshot;
        // Each snapshot gives every phrase a new id, so compare phrases from two snapshots by name
        // or body.
        for (const auto &[name, body] : snippets)
            snapshot.snippets.append(Snippet{QUuid::createUuid(), name, body});
        snapshot.environment = environment;
        return snapshot;
    }
    [[nodiscard]] std::optional<QString> snippetBody(const QString &name) override
    {
        for (const auto &[candidate, body] : snippets) {
            if (candidate == name)
                return body;
        }
        return std::nullopt;
    }
    [[nodiscard]] std::optional<QString> localContainerPath() override { return std::nullopt; }
    [[nodiscard]] bool hasEnabledKnowledge(const std::optional<QString> &) override { return false; }
    void scheduleLearnedTermsRefresh() override {}
    void removeDictionaryTerm(const QString &) override {}
};

class RecordingCalendar final : public CalendarWriting {
public:
    int saves = 0;
    QList<QList<CalendarCreateEvent>> requests;
    QCoro::Task<Outcome> createEvents(QList<CalendarCreateEvent> events) override
    {
        requests << events;
        // The request is already recorded when this wait starts, so a test can look at the dialog
        // while the save is still pending.
        co_await Async::sleepFor(std::chrono::milliseconds(50));
        // With saves at 1 and three events this gives {1, 2}. Keep saves between 0 and the number
        // of events, or the second number goes negative.
        co_return Outcome{saves, int(events.size()) - saves};
    }
};

class RecordingKeySender final : public KeySender {
public:
    QList<qint64> keys;
    bool postKeystroke(qint64 keyCode, quint64) override
    {
        keys << keyCode;
        return true;
    }
};

// One dialog controller on doubles: the fake clock, a scripted transport and audio, a scripted
// focused field, saved phrases, a calendar, Return presses and the frontmost application.
struct VoiceDialogFixture {
    // Declared first, so the fake clock is in place before the other members are built and
    // outlives them all.
    FakeTimeScope time;
    TestHelpers::LogCapture log;
    FakeWorkspace workspace;
    std::shared_ptr<FakeTextOutputController> text = std::make_shared<FakeTextOutputController>();
    DialogContextData context;
    RecordingCalendar calendar;
    RecordingKeySender keys;
    // The doubles the controller made last (the transport is owned by its session).
    std::shared_ptr<ScriptedDialogAudio> audio;
    // Borrowed, and not reset when a session ends: don't read it once that session has destroyed
    // its transport.
    ScriptedVoiceTransport *transport = nullptr;
    // Copied into the audio double as it is made, so set this and audioStartFails before begin();
    // a later change reaches the next double only.
    std::chrono::milliseconds audioStartDelay{0};
    bool audioStartFails = false;
    bool audioMissing = false;
    std::optional<QString> tokenFailure;
    // Runs before tokenFailure is checked, so the hook can make the very request it interrupts
    // fail.
    std::function<void()> duringToken;
    QUrl base{QStringLiteral("https://api.velor.test")};
    // Differs from the frontmost application's 100, so another program appears to be in front.
    static constexpr qint64 kOwnPid = 4242;
    // Declared after the doubles it holds raw pointers to, so it is destroyed before them.
    std::unique_ptr<VoiceDialogController> controller;

    VoiceDialogFixture()
    {
        workspace.setFrontmost(RunningApplication{100, QStringLiteral("Gedit"), QStringLiteral("gedit"), QStringLiteral("/usr/bin")});
        VoiceDialogServices services;
        services.validToken = [this] {
            if (duringToken)
                duringToken();
            if (tokenFailure)
                throw std::runtime_error(tokenFailure->toStdString());
            return QStringLiteral("tok-secret");
        };
        services.baseURL = [this] { return base; };
        services.makeAudio = [this]() -> std::shared_ptr<VoiceDialogAudio> {
            if (audioMissing)
                return nullptr;
            audio = std::make_shared<ScriptedDialogAudio>();
            audio->startDelay = audioStartDelay;
            audio->startFails = audioStartFails;
            return audio;
        };
        services.makeTransport = [this] {
            auto made = std::make_unique<ScriptedVoiceTransport>();
            transport = made.get();
            return made;
        };
        services.textOutput = text;
        services.contextData = &context;
        services.calendar = &calendar;
        services.workspace = &workspace;
        services.keySender = &keys;
        services.ownProcess = kOwnPid;
        controller = std::make_unique<VoiceDialogController>(std::move(services));
        // The arbiter is shared across fixtures, so a handler left by an earlier test would
        // otherwise still be called.
        VoiceAudioArbiter::shared().dictationEngineSettled = nullptr;
    }
    ~VoiceDialogFixture()
    {
        // The controller goes first, then settle() runs the work it left queued while the clock
        // and the doubles still exist.
        controller.reset();
        settle();
        // The audio's callbacks hold the last session.
        audio.reset();
        VoiceAudioArbiter::shared().dictationEngineSettled = nullptr;
    }

    VoiceDialogViewModel &model() { return *controller->viewModel(); }
    // Lets posted reactions and resumed coroutines run, without moving the clock.
    void settle() { time.advance(std::chrono::milliseconds(0)); }
    void begin()
    {
        // Spawned, not awaited: begin() returns after one settle, even if the controller's
        // coroutine is still waiting on something.
        Async::spawn(controller->begin(), "test begin");
        settle();
    }
    void server(const QString &json)
    {
        transport->serverText(json);
        settle();
    }
    // Running, connected, listening with the microphone's first buffer in.
    void beginListening()
    {
        // The order matters: begin() creates the transport that server() writes to and the audio
        // whose callback is fired last. Not usable with audioMissing set.
        begin();
        server(QStringLiteral(R"({"type":"hello","session_id":"s1"})"));
        audio->onCaptureReady();
        settle();
    }
    [[nodiscard]] QStringList sentTypes() const
    {
        QStringList types;
        for (const QString &text : transport->sentTexts()) {
            const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
            QString type = object.value(QStringLiteral("type")).toString();
            // A message with type "listen" and state "start" becomes "listen start", one without a
            // state just its type. Text that isn't a JSON object adds an empty entry, so positions
            // still match the sent texts.
            if (object.contains(QStringLiteral("state")))
                type += QLatin1Char(' ') + object.value(QStringLiteral("state")).toString();
            types << type;
        }
        return types;
    }
    [[nodiscard]] int binaryFrames() const
    {
        // Counts for the latest transport only, so a new session starts again from zero.
        int count = 0;
        for (const auto &frame : transport->sent())
            count += frame.binary ? 1 : 0;
        return count;
    }
};
