// The live voice dialog's hot paths. Budgets: parsing an action or a quota frame ≤ 10 µs each;
// the session's handling of one stt frame with its callback ≤ 20 µs; sending one 100-byte audio
// packet from the audio thread ≤ 5 µs, without waiting for the socket; on the GUI thread, a burst
// of 50 level updates and 10 transcript lines through the dialog window's view ≤ 16 ms per batch, so
// the orb and the transcript never miss a frame.
#include "dialog/URLSessionWebSocketTransport.h"
#include "dialog/VoiceDialogViewModel.h"
#include "dialog/VoiceDialogSession.h"
#include "dialog/VoiceWire.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

void BM_VoiceWire_ParseAction(benchmark::State &state)
{
    const QString frame = QStringLiteral(
        R"({"type":"action","action":{"kind":"calendar","events":[{"title":"周会","start":"2026-01-05T10:00:00+08:00","end":"2026-01-05T11:00:00+08:00","location":"三楼"}]}})");
    for (auto _ : state)
        benchmark::DoNotOptimize(VoiceWire::parse(frame));
}
BENCHMARK(BM_VoiceWire_ParseAction)->Unit(benchmark::kMicrosecond);

void BM_VoiceWire_ParseQuota(benchmark::State &state)
{
    const QString frame = QStringLiteral(R"({"type":"quota","voice_turns":{"used":3,"limit":10,"exceeded":false,"closed":false}})");
    for (auto _ : state)
        benchmark::DoNotOptimize(VoiceWire::parse(frame));
}
BENCHMARK(BM_VoiceWire_ParseQuota)->Unit(benchmark::kMicrosecond);

// A connection that goes nowhere.
class NullTransport final : public VoiceTransport {
public:
    void connect(const QUrl &, const QString &) override {}
    void sendText(const QString &) override {}
    void sendData(const QByteArray &) override {}
    void close() override {}
};

void BM_VoiceSession_SttFrame(benchmark::State &state)
{
    VoiceDialogSession session(std::make_unique<NullTransport>(), QUrl(QStringLiteral("ws://127.0.0.1/voice/v1/")),
                               QStringLiteral("tok"), VoiceWire::Features{}, std::nullopt);
    qsizetype heard = 0;
    session.onTranscript = [&heard](const QString &text) { heard += text.size(); };
    session.start();
    session.handleText(QStringLiteral(R"({"type":"hello","session_id":"s"})"));
    const QString frame = QStringLiteral(R"({"type":"stt","text":"帮我把明天上午十点的会议改到下午三点"})");
    for (auto _ : state)
        session.handleText(frame);
    benchmark::DoNotOptimize(heard);
}
BENCHMARK(BM_VoiceSession_SttFrame)->Unit(benchmark::kMicrosecond);

// A loopback WebSocket server on its own thread that takes every frame and drops it.
class SinkServer {
public:
    SinkServer()
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        QMetaObject::invokeMethod(&m_anchor, [this] {
            m_server = new QWebSocketServer(QStringLiteral("sink"), QWebSocketServer::NonSecureMode);
            QObject::connect(m_server, &QWebSocketServer::newConnection, m_server, [this] {
                while (QWebSocket *socket = m_server->nextPendingConnection()) {
                    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this](const QByteArray &) { ++received; });
                    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
                    connected = true;
                }
            });
            m_server->listen(QHostAddress::LocalHost);
            port = m_server->serverPort();
        }, Qt::BlockingQueuedConnection);
    }
    ~SinkServer()
    {
        QMetaObject::invokeMethod(&m_anchor, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    std::atomic<bool> connected{false};
    std::atomic<qint64> received{0};
    quint16 port = 0;

private:
    QThread m_thread;
    QObject m_anchor;
    QWebSocketServer *m_server = nullptr;
};

void BM_VoiceTransport_SendAudioPacket(benchmark::State &state)
{
    SinkServer server;
    URLSessionWebSocketTransport transport;
    transport.connect(QUrl(QStringLiteral("ws://127.0.0.1:%1/voice/v1/").arg(server.port)), QStringLiteral("tok"));
    for (int i = 0; i < 500 && !server.connected; ++i)
        QThread::msleep(10);
    const QByteArray packet(100, '\x5a');
    for (auto _ : state)
        transport.sendData(packet);
    transport.close();
}
BENCHMARK(BM_VoiceTransport_SendAudioPacket)->Unit(benchmark::kMicrosecond);

// The dialog view in a window, fed as the controller feeds it: each batch is 50 level reports and
// 10 transcript lines, then the event loop settles (bindings, the transcript's layout and scroll).
void BM_VoiceDialog_LevelAndTranscriptBurst(benchmark::State &state)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    VoiceDialogViewModel model;
    QQuickWindow window;
    window.resize(440, 640);
    QQmlComponent component(&engine);
    component.setData("import Velor\nVoiceDialogView {}\n", QUrl(QStringLiteral("qrc:/bench/VoiceDialogBench.qml")));
    std::unique_ptr<QObject> created(component.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&model)}}));
    auto *view = qobject_cast<QQuickItem *>(created.get());
    if (!view) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    view->setParentItem(window.contentItem());
    window.show();
    model.setPhase(VoiceAgentPhase::listening);
    int batch = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i)
            model.setLevel(float((i * 7 + batch) % 20) / 20.f);
        for (int i = 0; i < 10; ++i) {
            if (i % 2 == 0)
                model.appendUser(QStringLiteral("第 %1 句：帮我把明天上午十点的会议改到下午三点").arg(batch * 10 + i));
            else
                model.appendAssistant(QStringLiteral("好的，已经改好了。"));
        }
        QCoreApplication::processEvents();
        ++batch;
        if (model.lines().size() > 400) {
            state.PauseTiming();
            model.reset();
            model.setPhase(VoiceAgentPhase::listening);
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    created.reset();
}
BENCHMARK(BM_VoiceDialog_LevelAndTranscriptBurst)->Unit(benchmark::kMillisecond);

} // namespace
