#pragma once

#include "dialog/VoiceTransport.h"

#include "platform/time/Scheduler.h"

#include <QObject>
#include <QThread>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

// The voice connection over a WebSocket (Qt WebSockets). The socket lives on an I/O thread of its
// own, which is also the delivery thread of the callbacks. Outgoing frames go through one FIFO into
// that thread and wait there until the opening handshake has completed (the session queues its
// hello before), so frames from any thread keep the order of the calls.
//
// Every incoming text is offered to the session-token rotation while the token the connection was
// opened with is known: a hello carrying a newer session rewrites the stored one and announces it.
//
// Created, connected, closed and destroyed on the GUI thread.
class URLSessionWebSocketTransport final : public VoiceTransport {
public:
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
    friend class Worker;

    struct Frame {
        bool binary = false;
        QString text;
        QByteArray data;
    };
    void enqueue(Frame frame);
    // Called on the I/O thread.
    [[nodiscard]] std::deque<Frame> takeOutgoing(bool connected);
    void deliverText(const QString &text);
    void deliverData(const QByteArray &data);
    void deliverClose(const VoiceTransportError &error);
    void rotateSession(const QString &text);

    std::chrono::milliseconds m_openTimeout;

    // Held while a callback runs and by close(): no callback runs after close() has returned.
    std::recursive_mutex m_callbackLock;
    bool m_closed = false;
    bool m_closeReported = false;
    std::optional<QString> m_handshakeToken;

    // The outgoing FIFO.
    std::mutex m_queueLock;
    std::deque<Frame> m_outgoing;
    bool m_accepting = false;   // between connect() and close()
    bool m_wakePending = false; // a drain is already on its way to the I/O thread

    QThread m_thread;
    Worker *m_worker = nullptr;
    std::unique_ptr<QObject> m_timeoutContext;
    ScheduledCall m_openTimeoutCall;
    bool m_connectCalled = false;
};
