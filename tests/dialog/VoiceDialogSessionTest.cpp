/*
 * Pins down the state machine of a voice dialog session without a network or sound. A harness puts
 * the session on a scripted transport, plays the server through it, and writes each callback down
 * as a line of text, so a test can compare state, sent frames and callbacks as plain lists. A
 * table covers single events from given states; the other tests cover connecting, late deliveries
 * after the end, and a hang-up racing two threads. The harness first drives the session into a
 * state with real protocol messages and then clears its records, so what remains is the effect of
 * the event under test.
 */
#include "dialog/VoiceDialogSession.h"

#include "dialog/VoiceWireDescribe.h"
#include "fakes/ScriptedVoiceTransport.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <atomic>
#include <thread>

// Lets QTest columns and QFETCH carry the enum in a QVariant. The macro specialises a template and
// therefore has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(VoiceDialogState)

namespace {

const QString kHello = QStringLiteral(R"({"type":"hello","session_id":"s"})");
const QString kStt = QStringLiteral(R"({"type":"stt","text":"你好"})");
const QString kSttEmpty = QStringLiteral(R"({"type":"stt","text":""})");
const QString kTtsStart = QStringLiteral(R"({"type":"tts","state":"start"})");
const QString kTtsStop = QStringLiteral(R"({"type":"tts","state":"stop"})");
const QString kSentence = QStringLiteral(R"({"type":"tts","state":"sentence_start","text":"好的"})");
const QString kAction = QStringLiteral(R"({"type":"action","action":{"kind":"send"}})");
// Closed although 3 of 10 turns are used, and without an exceeded field. The table expects this as
// quota:3/10/0/1, so a missing field reads as false.
const QString kQuota = QStringLiteral(R"({"type":"quota","voice_turns":{"used":3,"limit":10,"closed":true}})");

// A session on a scripted transport with every callback recorded as one line.
struct Harness {
    // The session owns the transport through the unique_ptr below, and this raw pointer is kept so
    // that tests can drive it. It has to be declared before the session, because members are
    // initialised in declaration order.
    ScriptedVoiceTransport *transport = new ScriptedVoiceTransport;
    VoiceDialogSession session{std::unique_ptr<VoiceTransport>(transport), QUrl(QStringLiteral("ws://127.0.0.1:1/voice/v1/")),
                               QStringLiteral("tok"), VoiceWire::Features{}, std::nullopt};
    // Callbacks in the order they came. The list has no lock, so it relies on the session not
    // running two callbacks at once, and the threaded test reads it only after joining.
    QStringList calls;

    // Handlers are set before anything starts the session, so the very first state change is
    // recorded too.
    Harness()
    {
        session.onState = [this](VoiceDialogState state) { calls << QStringLiteral("state:") + voiceDialogStateName(state); };
        session.onTranscript = [this](const QString &text) { calls << QStringLiteral("transcript:") + text; };
        session.onReplySentence = [this](const QString &text) { calls << QStringLiteral("sentence:") + text; };
        session.onAction = [this](const VoiceWire::AgentAction &action) { calls << QStringLiteral("action:") + describe(action); };
        // The two flags are written as 0 or 1.
        session.onVoiceTurnQuota = [this](qint64 used, qint64 limit, bool exceeded, bool closed) {
            calls << QStringLiteral("quota:%1/%2/%3/%4").arg(used).arg(limit).arg(exceeded).arg(closed);
        };
        session.onAudioPacket = [this](const QByteArray &data) { calls << QStringLiteral("audio:") + QString::number(data.size()); };
        session.onEnded = [this](const std::optional<VoiceTransportError> &error) {
            calls << (error ? QStringLiteral("ended:error") : QStringLiteral("ended:none"));
        };
    }

    // Drives the session from idle into `state` through the protocol itself.
    void reach(VoiceDialogState state)
    {
        // A new session is idle already, and nothing has been sent or recorded that would need
        // clearing.
        if (state == VoiceDialogState::idle)
            return;
        // Ends by a server close straight from connecting, not by hangUp, so no listen:stop is
        // sent on the way.
        if (state == VoiceDialogState::ended) {
            session.start();
            transport->serverClose({VoiceTransportError::Kind::closedByServer, 1000, {}});
        } else {
            session.start();
            // Every remaining state lies behind the server's hello, which takes the session from
            // connecting to listening. With nothing more sent, it stays there.
            if (state != VoiceDialogState::connecting)
                transport->serverText(kHello);
            if (state == VoiceDialogState::thinking)
                transport->serverText(kStt);
            // Speaking is entered directly from listening; the protocol does not need a transcript
            // in between.
            if (state == VoiceDialogState::speaking)
                transport->serverText(kTtsStart);
        }
        // A mismatch is recorded as a failure, but QCOMPARE returns from this helper only: the
        // calling test goes on, with the records uncleared.
        QCOMPARE(session.state(), state);
        // Drops the frames and callbacks of the way here, so a table row lists only what its own
        // event causes.
        transport->clearSent();
        calls.clear();
    }

    // Frames sent, as "listen:start", "listen:stop", "hello", "env", "bin:N".
    [[nodiscard]] QStringList frames() const
    {
        QStringList out;
        for (const auto &frame : transport->sent()) {
            // Binary frames are noted by size and skipped before the JSON parsing, which they
            // would not survive.
            if (frame.binary) {
                out << QStringLiteral("bin:") + QString::number(frame.data.size());
                continue;
            }
            const auto json = Json::parse(frame.text.toUtf8());
            QString name = QString::fromStdString(json->value("type", ""));
            // A frame with type listen and state start becomes listen:start, while a hello without
            // a state stays hello.
            if (json->contains("state"))
                name += QLatin1Char(':') + QString::fromStdString((*json)["state"].get<std::string>());
            out << name;
        }
        return out;
    }
};

// Covers both sides of the session: messages and closes from the server, and calls made by the
// application such as hangUp or updateEnv.
enum class Event { start, hello, stt, sttEmpty, ttsStart, sentence, ttsStop, action, quota, audio, hangUp, serverClose,
                   startListening, interrupt, updateEnv, garbage };

// Turns an event into one action, either through the transport as the server would cause it or on
// the session directly. The switch has no default, so a compiler can warn when a new enumerator
// lacks a case.
void fire(Harness &h, Event event)
{
    switch (event) {
    case Event::start: h.session.start(); break;
    case Event::hello: h.transport->serverText(kHello); break;
    case Event::stt: h.transport->serverText(kStt); break;
    case Event::sttEmpty: h.transport->serverText(kSttEmpty); break;
    case Event::ttsStart: h.transport->serverText(kTtsStart); break;
    case Event::sentence: h.transport->serverText(kSentence); break;
    case Event::ttsStop: h.transport->serverText(kTtsStop); break;
    case Event::action: h.transport->serverText(kAction); break;
    case Event::quota: h.transport->serverText(kQuota); break;
    // The payload is 40 bytes long, which is where audio:40 in the table comes from.
    case Event::audio: h.transport->serverData(QByteArray(40, 'a')); break;
    case Event::hangUp: h.session.hangUp(); break;
    case Event::serverClose: h.transport->serverClose({VoiceTransportError::Kind::closedByServer, 4001, {}}); break;
    case Event::startListening: h.session.startListening(); break;
    // The conditional variant: it acts in speaking and leaves listening alone, unlike hello or tts
    // messages that come from the server.
    case Event::interrupt: h.session.startListeningIfSpeaking(); break;
    // The braces give env its own scope. Without them the later case labels would jump past its
    // initialisation, which C++ forbids.
    case Event::updateEnv: {
        VoiceWire::Env env;
        env.locale = QStringLiteral("上海");
        h.session.updateEnv(env);
        break;
    }
    case Event::garbage: h.transport->serverText(QStringLiteral("not json")); break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Event)

class VoiceDialogSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // (state, event) → (state, frames sent, callbacks).
    void transitions_data()
    {
        QTest::addColumn<VoiceDialogState>("from");
        QTest::addColumn<Event>("event");
        QTest::addColumn<VoiceDialogState>("to");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QStringList>("calls");
        using S = VoiceDialogState;
        using E = Event;
        // The order of the values streamed here has to match the order of the columns above, since
        // QTest checks them by position.
        const auto row = [](const char *name, S from, E event, S to, QStringList frames, QStringList calls) {
            QTest::newRow(name) << from << event << to << frames << calls;
        };
        row("idle start", S::idle, E::start, S::connecting, {"hello"}, {"state:connecting"});
        // No connection exists yet, so there is nobody to tell. The same hang-up while connecting
        // or speaking sends listen:stop first.
        row("idle hang-up sends nothing", S::idle, E::hangUp, S::ended, {}, {"state:ended", "ended:none"});
        row("idle env goes nowhere", S::idle, E::updateEnv, S::idle, {}, {});
        row("connecting start again", S::connecting, E::start, S::connecting, {}, {});
        row("connecting hello", S::connecting, E::hello, S::listening, {"listen:start"}, {"state:listening"});
        // The text is passed on in any state that still listens to the server, but it changes the
        // state only from listening. Here, and in thinking and speaking, the state stays.
        row("connecting stt", S::connecting, E::stt, S::connecting, {}, {"transcript:你好"});
        row("connecting tts start ignored", S::connecting, E::ttsStart, S::connecting, {}, {});
        row("connecting hang-up", S::connecting, E::hangUp, S::ended, {"listen:stop"}, {"state:ended", "ended:none"});
        // When the server closes, no listen:stop goes out and the end carries an error, whereas a
        // hang-up ends with none.
        row("connecting server close", S::connecting, E::serverClose, S::ended, {}, {"state:ended", "ended:error"});
        row("listening hello again", S::listening, E::hello, S::listening, {}, {});
        // The transcript is delivered before the state change, and the exact list comparison fixes
        // that order.
        row("listening stt", S::listening, E::stt, S::thinking, {}, {"transcript:你好", "state:thinking"});
        // Empty text still ends the user's turn: the callback gets an empty string and the session
        // moves to thinking.
        row("listening empty stt", S::listening, E::sttEmpty, S::thinking, {}, {"transcript:", "state:thinking"});
        row("listening tts start", S::listening, E::ttsStart, S::speaking, {}, {"state:speaking"});
        row("listening tts stop ignored", S::listening, E::ttsStop, S::listening, {}, {});
        // Audio reaches the callback in speaking. In listening, and likewise in thinking, the
        // packet is dropped without a trace.
        row("listening audio dropped", S::listening, E::audio, S::listening, {}, {});
        row("listening interruption ignored", S::listening, E::interrupt, S::listening, {}, {});
        row("listening env", S::listening, E::updateEnv, S::listening, {"env"}, {});
        row("listening garbage dropped", S::listening, E::garbage, S::listening, {}, {});
        row("thinking hello", S::thinking, E::hello, S::thinking, {}, {});
        row("thinking stt", S::thinking, E::stt, S::thinking, {}, {"transcript:你好"});
        row("thinking tts start", S::thinking, E::ttsStart, S::speaking, {}, {"state:speaking"});
        row("thinking audio dropped", S::thinking, E::audio, S::thinking, {}, {});
        row("thinking sentence", S::thinking, E::sentence, S::thinking, {}, {"sentence:好的"});
        row("thinking action", S::thinking, E::action, S::thinking, {}, {"action:send"});
        // A closed quota is only reported. Ending the dialog over it is not the session's job.
        row("thinking quota closed keeps going", S::thinking, E::quota, S::thinking, {}, {"quota:3/10/0/1"});
        row("speaking hello", S::speaking, E::hello, S::speaking, {}, {});
        row("speaking stt", S::speaking, E::stt, S::speaking, {}, {"transcript:你好"});
        row("speaking audio", S::speaking, E::audio, S::speaking, {}, {"audio:40"});
        // A repeated start neither changes the state nor calls onState again.
        row("speaking tts start again", S::speaking, E::ttsStart, S::speaking, {}, {});
        // The end of the reply, startListening and an interruption all lead back to listening, and
        // each sends exactly one listen:start.
        row("speaking tts stop", S::speaking, E::ttsStop, S::listening, {"listen:start"}, {"state:listening"});
        row("speaking startListening", S::speaking, E::startListening, S::listening, {"listen:start"}, {"state:listening"});
        row("speaking interruption", S::speaking, E::interrupt, S::listening, {"listen:start"}, {"state:listening"});
        row("speaking hang-up", S::speaking, E::hangUp, S::ended, {"listen:stop"}, {"state:ended", "ended:none"});
        row("speaking server close", S::speaking, E::serverClose, S::ended, {}, {"state:ended", "ended:error"});
        // Nothing leaves ended, nothing is sent and nothing is called there.
        for (const auto &[name, event] : std::initializer_list<std::pair<const char *, Event>>{
                 {"ended start", E::start}, {"ended hello", E::hello}, {"ended stt", E::stt}, {"ended tts start", E::ttsStart},
                 {"ended sentence", E::sentence}, {"ended tts stop", E::ttsStop}, {"ended action", E::action},
                 {"ended quota", E::quota}, {"ended audio", E::audio}, {"ended hang-up", E::hangUp},
                 {"ended server close", E::serverClose}, {"ended startListening", E::startListening},
                 {"ended interruption", E::interrupt}, {"ended env", E::updateEnv}}) {
            // Empty lists in each of these rows mean that even a second hang-up or a late server
            // close stays silent.
            row(name, S::ended, event, S::ended, {}, {});
        }
    }

    // Compares whole lists, so an extra frame, an extra callback or a changed order fails a row
    // just as a missing one does.
    void transitions()
    {
        QFETCH(VoiceDialogState, from);
        QFETCH(Event, event);
        QFETCH(VoiceDialogState, to);
        QFETCH(QStringList, frames);
        QFETCH(QStringList, calls);
        Harness h;
        h.reach(from);
        fire(h, event);
        QCOMPARE(h.session.state(), to);
        QCOMPARE(h.frames(), frames);
        QCOMPARE(h.calls, calls);
    }

    // start() twice connects once with the session's URL and token; the hello goes out at once.
    void startConnectsOnce()
    {
        Harness h;
        h.session.start();
        h.session.start();
        // Both start() calls come before this check, so a count of 1 shows that the second one did
        // not reconnect.
        QCOMPARE(h.transport->connectCount, 1);
        QCOMPARE(h.transport->connectedURL, QUrl(QStringLiteral("ws://127.0.0.1:1/voice/v1/")));
        QCOMPARE(h.transport->connectedToken, QStringLiteral("tok"));
        QCOMPARE(h.frames(), QStringList{QStringLiteral("hello")});
    }

    // hangUp closes the transport: a late frame or failure calls nothing.
    void afterHangUpNothingArrives()
    {
        Harness h;
        h.reach(VoiceDialogState::speaking);
        h.session.hangUp();
        QCOMPARE(h.transport->closeCount, 1);
        // Removes the lines that the hang-up itself produced, leaving room only for what arrives
        // late.
        h.calls.clear();
        h.transport->serverText(kTtsStop);
        // Calls the session's handlers directly, past the closed transport, so the session's own
        // check for the ended state is tested as well.
        h.session.handleText(kTtsStop);
        h.session.handleClose(VoiceTransportError{});
        QCOMPARE(h.calls, QStringList());
        // In speaking, the tts stop would have sent listen:start; the single listen:stop here
        // comes from hangUp.
        QCOMPARE(h.frames(), QStringList{QStringLiteral("listen:stop")});
    }

    // The race rule: an interruption after the server closed leaves the dialog ended, sends nothing
    // and never shows listening.
    void interruptionAfterCloseStaysEnded()
    {
        Harness h;
        h.reach(VoiceDialogState::speaking);
        h.transport->serverClose({VoiceTransportError::Kind::closedByServer, 1011, {}});
        // False tells the caller that nothing was interrupted. The unconditional startListening()
        // on the next line must not revive the session either.
        QVERIFY(!h.session.startListeningIfSpeaking());
        h.session.startListening();
        QCOMPARE(h.session.state(), VoiceDialogState::ended);
        QCOMPARE(h.frames(), QStringList());
        // Both lines stem from the close itself; neither later call added a state:listening.
        QCOMPARE(h.calls, (QStringList{QStringLiteral("state:ended"), QStringLiteral("ended:error")}));
    }

    // A hang-up racing deliveries and interruptions from other threads: the end is reported once,
    // last, and no listen start follows the listen stop.
    void hangUpRacingOtherThreadsEndsOnce()
    {
        // The interleaving differs from run to run, so many short rounds give each order a chance
        // to occur.
        for (int round = 0; round < 50; ++round) {
            Harness h;
            h.reach(VoiceDialogState::speaking);
            // Holds both threads in a spin until they are running, so that their work overlaps the
            // hang-up instead of following it.
            std::atomic<bool> go{false};
            std::thread delivery([&] {
                while (!go) {}
                // While the session is alive, each pair moves it into speaking and back and so
                // sends a listen:start, the frame that must not follow listen:stop.
                for (int i = 0; i < 20; ++i) {
                    h.transport->serverText(kTtsStart);
                    h.transport->serverText(kTtsStop);
                }
                // Competes with hangUp to end the session. Either may win, which is why both
                // ended:none and ended:error are accepted below.
                h.transport->serverClose({});
            });
            std::thread audio([&] {
                while (!go) {}
                for (int i = 0; i < 40; ++i)
                    h.session.startListeningIfSpeaking();
            });
            go = true;
            h.session.hangUp();
            // Joining comes before any check: a failing QCOMPARE returns at once, and destroying a
            // thread that is still joinable would terminate the program. It also makes the
            // harness's records steady to read.
            delivery.join();
            audio.join();
            QCOMPARE(h.session.state(), VoiceDialogState::ended);
            QCOMPARE(h.calls.count(QStringLiteral("state:ended")), 1);
            // The sum is 1 whichever side won; 2 would mean that both the hang-up and the close
            // reported an end.
            QCOMPARE(h.calls.count(QStringLiteral("ended:none")) + h.calls.count(QStringLiteral("ended:error")), 1);
            QVERIFY(h.calls.last().startsWith(QStringLiteral("ended:")));
            const QStringList frames = h.frames();
            // The index is -1 when the server's close came first and no listen:stop was sent.
            // Otherwise the rest of the list from that point has to be the stop alone.
            const qsizetype stop = frames.indexOf(QStringLiteral("listen:stop"));
            if (stop >= 0)
                QCOMPARE(frames.mid(stop), QStringList{QStringLiteral("listen:stop")});
        }
    }
};

VELOR_TEST(VoiceDialogSessionTest)
#include "VoiceDialogSessionTest.moc"
