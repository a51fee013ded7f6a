/*
 * Runs the WebSocket transport, alone and under a dialog session, against a fake backend that
 * follows scripted steps and records what it received. A typical test scripts the server, sets the
 * callbacks, connects, waits for a sign that the connection is up, sends or closes, then checks
 * the frames, close code and headers in the server's record. Callbacks may come from other
 * threads, so what they write is atomic or held under a mutex. The opening time-out is tested with
 * a silent TCP server and a fake clock instead, and the URL rules need no connection.
 */
#include "dialog/URLSessionWebSocketTransport.h"
#include "dialog/VoiceDialogSession.h"

#include "account/SessionTokenStore.h"
#include "network/DeviceIdentity.h"
#include "network/SessionKeychain.h"

#include "fakes/FakeTime.h"
#include "support/FakeBackend.h"
#include "support/TestHelpers.h"
#include "support/TestKeyring.h"
#include "support/TestRegistry.h"

#include "platform/keychain/Keychain.h"

#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

// Lets the enum travel in a QVariant, which the kind column of serverEnds_data() and its QFETCH
// need.
Q_DECLARE_METATYPE(VoiceTransportError::Kind)

namespace {

// Generous: the fake backend shares a loaded machine.
constexpr int kWaitMs = 60000;

// What a session reported, from whatever thread it reported on.
struct Reports {
    // Mutable so that the const readers can lock it too.
    mutable std::mutex lock;
    // The whole history in order of arrival, so a state the session has already left is still
    // found by has().
    QList<VoiceDialogState> states;
    // One entry per onEnded call, so the size shows a double report; nullopt is an end without an
    // error.
    QList<std::optional<VoiceTransportError>> ends;

    // Call before start(), or early reports are missed. The callbacks capture this object's
    // address, so it must stay in place for as long as the session can still report.
    void attach(VoiceDialogSession &session)
    {
        session.onState = [this](VoiceDialogState state) {
            std::lock_guard guard(lock);
            states.append(state);
        };
        session.onEnded = [this](const std::optional<VoiceTransportError> &error) {
            std::lock_guard guard(lock);
            ends.append(error);
        };
    }
    [[nodiscard]] bool has(VoiceDialogState state) const
    {
        std::lock_guard guard(lock);
        return states.contains(state);
    }
    [[nodiscard]] qsizetype endCount() const
    {
        std::lock_guard guard(lock);
        return ends.size();
    }
};

QUrl voiceURL(const FakeBackend &backend)
{
    // Dereferenced unchecked: the backend's base URL has to be http or https, since other schemes
    // give nullopt (see url_data()).
    return *voiceWebSocketURL(backend.baseUrl());
}

// The connection's record once the server saw it end.
Json::Value endedConnection(const FakeBackend &backend, int index = 0)
{
    Json::Value connection;
    // qWaitFor keeps the event loop running between polls, so queued work of the transport or
    // session goes on while the test waits. A connection not yet listed counts as not yet ended.
    const bool ended = QTest::qWaitFor([&] {
        const Json::Value all = backend.voiceConnections();
        if (int(all.size()) <= index || !all[index].value("ended", false))
            return false;
        connection = all[index];
        return true;
    }, kWaitMs);
    // After a time-out the caller gets an empty object. Its lookups then yield their defaults,
    // such as a null close code, and the caller's comparison with 1000 fails instead of a lookup
    // throwing.
    return ended ? connection : Json::Value::object();
}

// Keeps the order of arrival and leaves out binary frames: text a, binary, text b gives [a, b]. A
// check that no binary frame came must count the frames itself.
QStringList textFrames(const Json::Value &connection)
{
    QStringList texts;
    for (const Json::Value &frame : connection.value("frames", Json::Value::array())) {
        if (frame.value("kind", "") == "text")
            texts.append(QString::fromStdString(frame.value("text", "")));
    }
    return texts;
}

// Shortens a frame to what the tests compare: {"type":"listen","state":"start"} becomes
// "listen:start", and a hello without a state stays "hello". Text that isn't JSON comes back
// unchanged, so a failed comparison shows it.
QString typeAndState(const QString &text)
{
    const auto json = Json::parse(text.toUtf8());
    if (!json)
        return text;
    QString name = QString::fromStdString(json->value("type", ""));
    if (json->contains("state"))
        name += QLatin1Char(':') + QString::fromStdString(json->value("state", ""));
    return name;
}

// The session takes ownership of its transport and is returned unstarted, so that the caller can
// attach its Reports first. The five feature flags are on, with no snippet names and no env.
std::unique_ptr<VoiceDialogSession> makeSession(const FakeBackend &backend, const QString &token = QStringLiteral("tok"))
{
    return std::make_unique<VoiceDialogSession>(std::make_unique<URLSessionWebSocketTransport>(), voiceURL(backend), token,
                                                VoiceWire::Features{true, true, true, true, true, {}, QStringLiteral("return_key")},
                                                std::nullopt);
}

} // namespace

class VoiceTransportTest : public QObject {
    Q_OBJECT

    // One fake backend for the class (starting one is slow on a busy machine), reset per test.
    std::unique_ptr<FakeBackend> m_backend;

private Q_SLOTS:
    void initTestCase() { m_backend = std::make_unique<FakeBackend>(); }
    // Qt runs this before each test function and each data row, so scripts and refusals don't leak
    // from one into the next.
    void init()
    {
        QVERIFY(m_backend->isRunning());
        // The arrow matters: this resets the backend object, while m_backend.reset() in
        // cleanupTestCase() destroys it.
        m_backend->reset();
    }
    void cleanupTestCase() { m_backend.reset(); }

    void url_data()
    {
        // An empty expected text stands for nullopt. The rows show that the scheme turns from http
        // to ws or https to wss, that host, port and user information stay, and that path, query
        // and fragment give way to /voice/v1/.
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https with a path") << "https://api.example.com/v2/base" << "wss://api.example.com/voice/v1/";
        QTest::newRow("HTTP in capitals, port, query, fragment")
            << "HTTP://127.0.0.1:8080/api?x=1#frag" << "ws://127.0.0.1:8080/voice/v1/";
        QTest::newRow("user information kept") << "https://u:p@example.com" << "wss://u:p@example.com/voice/v1/";
        QTest::newRow("ftp") << "ftp://example.com/" << "";
        QTest::newRow("no scheme") << "example.com/path" << "";
        // The space in the host and the port above 65535 each make this an invalid QUrl, so there
        // is no scheme to map.
        QTest::newRow("not a URL") << "https://exa mple.com:99999" << "";
    }

    void url()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        const auto url = voiceWebSocketURL(QUrl(base));
        QCOMPARE(url ? url->toString() : QString(), expected);
    }

    // Frames sent before connect() are dropped, not held for the connection; a transport closed
    // before connect() never opens one.
    void sendBeforeConnect()
    {
        FakeBackend &backend = *m_backend;
        // Stays alive to the end of the test, so an opening it had wrongly begun would still show
        // up in the connection count below.
        URLSessionWebSocketTransport closedFirst;
        closedFirst.close();
        closedFirst.connect(voiceURL(backend), QStringLiteral("tok"));
        closedFirst.sendText(QStringLiteral("after close"));

        // The server speaks first here. Receiving this frame is the test's proof that the
        // handshake is over.
        backend.scriptVoice({{{"text", "up"}}});
        URLSessionWebSocketTransport transport;
        std::atomic<bool> up{false};
        transport.onText = [&up](const QString &) { up = true; };
        transport.sendText(QStringLiteral("early"));
        transport.sendData(QByteArray("early"));
        transport.connect(voiceURL(backend), QStringLiteral("tok"));
        QTRY_VERIFY_WITH_TIMEOUT(up, kWaitMs);
        transport.sendText(QStringLiteral("late"));
        transport.close();
        const Json::Value connection = endedConnection(backend);
        // The default is a null value, so a record without a close code can't pass for 1000.
        QCOMPARE(connection.value("closeCode", Json::Value()), Json::Value(1000));
        // Counts binary frames as well; textFrames() alone would not notice if the early
        // sendData() had got through.
        QCOMPARE(connection.value("frames", Json::Value::array()).size(), size_t(1));
        QCOMPARE(textFrames(connection), QStringList{QStringLiteral("late")});
        // The closed transport's connect() returned without opening: the one connection is this.
        QCOMPARE(backend.voiceConnections().size(), size_t(1));
    }

    // A whole dialog against the real peer: the upgrade carries the token and the device; the hello
    // goes out first though it was sent before the handshake; the listen start follows the server's
    // hello; hanging up sends listen stop and closes with 1000.
    void dialogOverTheWire()
    {
        FakeBackend &backend = *m_backend;
        // The step waits for one client text, so the server's hello can only follow the client's.
        // If the client waited for the server first, neither would speak and the wait below would
        // time out.
        backend.scriptVoice({{{"afterClientText", 1}, {"json", {{"type", "hello"}, {"session_id", "s1"}}}}});
        auto session = makeSession(backend);
        Reports reports;
        reports.attach(*session);
        session->start();
        QTRY_VERIFY_WITH_TIMEOUT(reports.has(VoiceDialogState::listening), kWaitMs);
        session->hangUp();
        // Compared without waiting: hangUp() has to report the end before it returns.
        QCOMPARE(reports.endCount(), 1);
        // Hanging up is a normal end, so it carries no error.
        QVERIFY(!reports.ends.first().has_value());

        const Json::Value connection = endedConnection(backend);
        const QStringList texts = textFrames(connection);
        // The exact count is checked before indexing, and it also catches a repeated hello or
        // listen message.
        QCOMPARE(texts.size(), 3);
        QCOMPARE(typeAndState(texts[0]), QStringLiteral("hello"));
        QCOMPARE(typeAndState(texts[1]), QStringLiteral("listen:start"));
        QCOMPARE(typeAndState(texts[2]), QStringLiteral("listen:stop"));
        QCOMPARE(connection.value("closeCode", Json::Value()), Json::Value(1000));
        const Json::Value headers = connection.value("headers", Json::Value::object());
        QCOMPARE(headers.value("authorization", ""), std::string("Bearer tok"));
        QCOMPARE(QString::fromStdString(headers.value("x-velor-device", "")), deviceIdentity().deviceId);
        // Only the presence of the name is checked, unlike the device id, which must match this
        // machine's identity.
        QVERIFY(!headers.value("x-velor-device-name", "").empty());
    }

    // Frames sent from three threads at once arrive complete, each thread's in its order.
    void sendsFromThreeThreadsKeepOrder()
    {
        FakeBackend &backend = *m_backend;
        // The server's first frame tells that the connection is up; closing earlier would abort
        // the opening and drop what waits for it.
        backend.scriptVoice({{{"text", "up"}}});
        URLSessionWebSocketTransport transport;
        std::atomic<bool> up{false};
        transport.onText = [&up](const QString &) { up = true; };
        transport.connect(voiceURL(backend), QStringLiteral("tok"));
        // Must be even for the sums below. Each thread sends 100 texts (n = 0, 2, ... 198) and 100
        // binary frames (the odd n). With 201, the last text would be 200 and next would end at
        // 202.
        constexpr int kPerThread = 200;
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            // The threads start right after connect(), probably before the handshake is done, so
            // this also covers frames that wait for the connection. t is captured by value because
            // the loop goes on changing it.
            threads.emplace_back([&transport, t] {
                for (int n = 0; n < kPerThread; ++n) {
                    if (n % 2)
                        transport.sendData(QByteArray(10 + t, char(n)));
                    else
                        transport.sendText(QStringLiteral("%1:%2").arg(t).arg(n));
                }
            });
        }
        // Join before the first QTRY or QCOMPARE: those return from the function on failure, and
        // destroying a thread that is still joinable terminates the process. It also puts every
        // send before close().
        for (std::thread &thread : threads)
            thread.join();
        QTRY_VERIFY_WITH_TIMEOUT(up, kWaitMs);
        transport.close();
        const Json::Value connection = endedConnection(backend);
        QCOMPARE(connection.value("closeCode", Json::Value()), Json::Value(1000));
        // next[t] is the number expected in thread t's next text. Thread 1 sends "1:0", "1:2" and
        // so on, so its entry goes 0, 2, 4 up to 200. Texts of different threads may interleave
        // freely.
        QList<int> next(3, 0);
        int binaries = 0;
        for (const Json::Value &frame : connection.value("frames", Json::Value::array())) {
            if (frame["kind"] == "binary") {
                ++binaries;
                continue;
            }
            const QStringList parts = QString::fromStdString(frame["text"].get<std::string>()).split(QLatin1Char(':'));
            const int t = parts[0].toInt();
            QCOMPARE(parts[1].toInt(), next[t]);
            next[t] += 2;
        }
        // Catches frames lost at the end, which the loop can't see: without the final "1:198",
        // next[1] would stop at 198. The extra parentheses keep the commas from splitting the
        // macro's arguments.
        QCOMPARE(next, (QList<int>{kPerThread, kPerThread, kPerThread}));
        // 3 * 200 / 2 = 300 binary frames; they are counted, not checked for order.
        QCOMPARE(binaries, 3 * kPerThread / 2);
    }

    // A server close with any code, and a refused upgrade, each end the dialog once with an error.
    void serverEnds_data()
    {
        // A zero in either number column means that it doesn't apply: closeCode 0 for a refused
        // upgrade, refuse 0 for one that is accepted.
        QTest::addColumn<int>("closeCode");
        QTest::addColumn<int>("refuse");
        QTest::addColumn<VoiceTransportError::Kind>("kind");
        // Even the normal code 1000 counts as an error here, because the server and not the user
        // ended the dialog.
        QTest::newRow("close 1000") << 1000 << 0 << VoiceTransportError::Kind::closedByServer;
        QTest::newRow("close 1011") << 1011 << 0 << VoiceTransportError::Kind::closedByServer;
        QTest::newRow("close 4001") << 4001 << 0 << VoiceTransportError::Kind::closedByServer;
        QTest::newRow("upgrade refused 401") << 0 << 401 << VoiceTransportError::Kind::handshakeFailed;
    }

    void serverEnds()
    {
        QFETCH(int, closeCode);
        QFETCH(int, refuse);
        QFETCH(VoiceTransportError::Kind, kind);
        FakeBackend &backend = *m_backend;
        // The session sends two texts by itself, its hello and then the listen start. The server
        // answers the first with its hello and the second with the close, so the close meets a
        // dialog that is already listening.
        if (refuse)
            backend.refuseVoice(refuse);
        else
            backend.scriptVoice({{{"afterClientText", 1}, {"json", {{"type", "hello"}}}}, {{"afterClientText", 2}, {"close", closeCode}}});
        auto session = makeSession(backend);
        Reports reports;
        reports.attach(*session);
        session->start();
        QTRY_COMPARE_WITH_TIMEOUT(reports.endCount(), 1, kWaitMs);
        QVERIFY(reports.ends.first().has_value());
        QCOMPARE(reports.ends.first()->kind, kind);
        // A refused upgrade has no close code to compare.
        if (closeCode)
            QCOMPARE(reports.ends.first()->closeCode, closeCode);
        QCOMPARE(session->state(), VoiceDialogState::ended);
        (void)endedConnection(backend);
        // Hanging up a dialog that has already ended must not report a second end.
        session->hangUp();
        QCOMPARE(reports.endCount(), 1);
    }

    // After close() no frame still on its way is delivered, and onClose is not called.
    void nothingAfterClose()
    {
        FakeBackend &backend = *m_backend;
        Json::Value steps = Json::Value::array();
        // 200 frames with a 5 ms delay each keep the server sending for about a second, so plenty
        // are still to come when the client closes after the third.
        for (int i = 0; i < 200; ++i)
            steps.push_back({{"delayMs", 5}, {"json", {{"type", "stt"}, {"text", std::to_string(i)}}}});
        backend.scriptVoice(steps);
        URLSessionWebSocketTransport transport;
        std::atomic<int> received{0};
        // Set once close() has returned. A frame delivered while close() is still running is
        // allowed and counts only as received.
        std::atomic<bool> closeReturned{false};
        std::atomic<int> afterClose{0};
        transport.onText = [&](const QString &) {
            ++received;
            if (closeReturned)
                ++afterClose;
        };
        // Counts whenever it is called, even before close(), so a connection that drops on its own
        // fails the test too.
        transport.onClose = [&](const std::optional<VoiceTransportError> &) { ++afterClose; };
        transport.connect(voiceURL(backend), QStringLiteral("tok"));
        QTRY_VERIFY_WITH_TIMEOUT(received >= 3, kWaitMs);
        transport.close();
        closeReturned = true;
        const Json::Value connection = endedConnection(backend);
        QCOMPARE(connection.value("closeCode", Json::Value()), Json::Value(1000));
        // Gives a stray delivery time to show itself before the counter is checked for zero.
        QTest::qWait(100);
        QCOMPARE(afterClose.load(), 0);
        // Shows that the close really cut the stream short; if all 200 had arrived, there would
        // have been nothing left to hold back.
        QVERIFY(received < 200);
    }

    // Destroyed right after its close(), before its thread has taken the close in (at quit no
    // request reaches that thread at all): what was sent and the close frame still go out.
    void closedAndDestroyedAtOnce()
    {
        FakeBackend &backend = *m_backend;
        backend.scriptVoice({{{"text", "up"}}});
        // Declared outside the block so that it outlives the transport whose callback writes to
        // it.
        std::atomic<int> texts{0};
        {
            URLSessionWebSocketTransport transport;
            transport.onText = [&](const QString &) { ++texts; };
            transport.connect(voiceURL(backend), QStringLiteral("tok"));
            QTRY_COMPARE_WITH_TIMEOUT(texts.load(), 1, kWaitMs);
            transport.sendText(QStringLiteral("last"));
            // The block ends here, so the destructor runs straight after close() with no event
            // loop turn between them.
            transport.close();
        }
        const Json::Value connection = endedConnection(backend);
        QCOMPARE(textFrames(connection), QStringList{QStringLiteral("last")});
        QCOMPARE(connection.value("closeCode", Json::Value()), Json::Value(1000));
    }

    // A hello with a newer session rewrites the stored one and announces it, and still reaches
    // onText; one arriving after close() touches nothing.
    void rotationFromHello()
    {
        VELOR_REQUIRE_TEST_KEYRING();
        TestKeyringScope scope;
        // The token is the "tok" that both connections below present, and expiresAt 1000 lies far
        // below the 4102444800 in the server's hello.
        const QByteArray original = R"({"email":"a@b.c","expiresAt":1000,"loginMethod":"email","token":"tok"})";
        QCOMPARE(Keychain::shared().add(SessionTokenStore::current().baseQuery(), original,
                                        KeychainAccessibility::afterFirstUnlock),
                 KeychainStatus::success);
        // Reads the keychain afresh on each call, so it shows what is stored now. An item that
        // can't be parsed gives an empty string, which matches neither token.
        const auto storedToken = [] {
            const auto json = Json::parse(Keychain::shared().copyData(SessionTokenStore::current().baseQuery()).data);
            return json ? QString::fromStdString(json->value("token", "")) : QString();
        };
        const Json::Value rotatingHello = {{"type", "hello"}, {"session_id", "s"}, {"sessionToken", "tok-2"}, {"expiresAt", 4102444800}};

        // Arriving after close(): the server sends the hello only once the client's close frame
        // is in (and answers that close after it), so it can only meet a closed transport.
        {
            FakeBackend &backend = *m_backend;
            backend.scriptVoice({{{"text", "up"}}, {{"afterClientText", 1}}, {{"afterClientClose", true}},
                                 {{"json", rotatingHello}}});
            TestHelpers::NotificationRecorder notifications(SessionKeychain::credentialsChangedNotification);
            URLSessionWebSocketTransport transport;
            std::atomic<int> texts{0};
            transport.onText = [&](const QString &) { ++texts; };
            transport.connect(voiceURL(backend), QStringLiteral("tok"));
            QTRY_COMPARE_WITH_TIMEOUT(texts.load(), 1, kWaitMs);
            // Satisfies the script's wait for one client text; the next step then waits for the
            // close frame.
            transport.sendText(QStringLiteral(R"({"type":"hello"})"));
            transport.close();
            // The server answers the close after sending its hello, so once the connection has
            // ended the late hello is already out.
            const Json::Value connection = endedConnection(backend);
            QCOMPARE(connection.value("closeCode", Json::Value()), Json::Value(1000));
            // Delivers anything still queued, so that the zero notifications checked below aren't
            // merely ones yet to arrive.
            TestHelpers::processEvents();
            QCOMPARE(texts.load(), 1);
            QCOMPARE(storedToken(), QStringLiteral("tok"));
            QCOMPARE(notifications.count(), 0);
        }

        FakeBackend &backend = *m_backend;
        backend.reset();
        backend.scriptVoice({{{"afterClientText", 1}, {"json", rotatingHello}}});
        // A new recorder, in place before start(), so the count covers this second half alone.
        TestHelpers::NotificationRecorder notifications(SessionKeychain::credentialsChangedNotification);
        auto session = makeSession(backend);
        Reports reports;
        reports.attach(*session);
        session->start();
        // The session saw the hello: the rotation ran before it.
        QTRY_VERIFY_WITH_TIMEOUT(reports.has(VoiceDialogState::listening), kWaitMs);
        // Needs no wait, since storing comes before the session sees the hello. The notification
        // may arrive later through the event loop, so its count is waited for.
        QCOMPARE(storedToken(), QStringLiteral("tok-2"));
        QTRY_COMPARE_WITH_TIMEOUT(notifications.count(), 1, kWaitMs);
        session->hangUp();
    }

    // An opening handshake that never completes ends after the time-out, through onClose.
    void openingTimesOut()
    {
        // Installed before the transport exists, so that the opening time-out runs on fake time
        // and the test needn't last a minute.
        FakeTimeScope time;
        // Accepts the TCP connection but never answers the upgrade request, so the handshake stays
        // open.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        URLSessionWebSocketTransport transport;
        std::atomic<int> closes{0};
        std::optional<VoiceTransportError> reported;
        std::mutex lock;
        transport.onClose = [&](const std::optional<VoiceTransportError> &error) {
            std::lock_guard guard(lock);
            // Stored before the counter goes up, so a test that sees closes at 1 also finds the
            // error in place.
            reported = error;
            ++closes;
        };
        transport.connect(QUrl(QStringLiteral("ws://127.0.0.1:%1/voice/v1/").arg(silent.serverPort())), QStringLiteral("tok"));
        // Time may move only once the transport is really connecting; advancing earlier could pass
        // before the time-out is set. The zero wait makes each attempt a plain poll.
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections() || silent.waitForNewConnection(0), kWaitMs);
        // Brackets the limit: nothing may have ended after 59 s, and one more second, 60 s in
        // total, must end it.
        time.advance(59s);
        // A short real wait, so that a close wrongly triggered at 59 s has time to be reported.
        QTest::qWait(50);
        QCOMPARE(closes.load(), 0);
        time.advance(1s);
        QTRY_COMPARE_WITH_TIMEOUT(closes.load(), 1, kWaitMs);
        std::lock_guard guard(lock);
        QCOMPARE(reported->kind, VoiceTransportError::Kind::timedOut);
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included after
// it, as below.
VELOR_TEST(VoiceTransportTest)
#include "VoiceTransportTest.moc"
