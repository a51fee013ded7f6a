#pragma once

#include "dialog/VoiceTransport.h"

#include "platform/time/Scheduler.h"

#include <QObject>

#include <chrono>
#include <memory>

// The voice connection over a WebSocket (Qt WebSockets). The socket lives on an I/O thread of its
// own, which is also the delivery thread of the callbacks. Outgoing frames go through one FIFO into
// that thread and wait there until the opening handshake has completed (the session queues its
// hello before), so frames from any thread keep the order of the calls.
//
// Every incoming text is offered to the session-token rotation while the token the connection was
// opened with is known: a hello carrying a newer session rewrites the stored one and announces it.
//
// The destruction never waits without a bound: it ends the I/O thread directly (no event needs to
// reach it; none does once the application object is being destroyed, which is when a dialog
// still open at quit goes), and a thread that has not ended within kThreadEndBound is left to the
// process exit with everything it uses.
//
// Created, connected, closed and destroyed on the GUI thread.
class URLSessionWebSocketTransport final : public VoiceTransport {
public:
    static constexpr std::chrono::milliseconds kThreadEndBound{2000};

    explicit URLSessionWebSocketTransport(std::chrono::milliseconds openTimeout = std::chrono::seconds(60));
    ~URLSessionWebSocketTransport() override;
    URLSessionWebSocketTransport(const URLSessionWebSocketTransport &) = delete;
    URLSessionWebSocketTransport &operator=(const URLSessionWebSocketTransport &) = delete;

    void connect(const QUrl &url, const QString &token) override;
    void sendText(const QString &text) override;
    void sendData(const QByteArray &data) override;
    void close() override;

private:
    class Worker;
    class IoThread;
    // What this object and its I/O thread share; the thread keeps it for as long as it runs.
    struct Channel;

    std::chrono::milliseconds m_openTimeout;
    std::shared_ptr<Channel> m_channel;
    // Made by connect(); deleted once its thread has ended.
    std::unique_ptr<IoThread> m_thread;
    std::unique_ptr<QObject> m_timeoutContext;
    ScheduledCall m_openTimeoutCall;
    bool m_connectCalled = false;
};
