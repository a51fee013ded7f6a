/*
 * Plays both ends of a voice connection in memory. Client frames are kept in one ordered list,
 * while the server calls run the installed callbacks directly on the calling thread. Frames sent
 * before connect() or after close() are dropped without an error. One lock guards the recorded
 * state and another is held while a callback runs, so a callback can still send.
 */
#pragma once

#include "dialog/VoiceTransport.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <mutex>

// An in-memory voice connection: records what the client sends and lets a test play the server.
// Keeps the transport's rules: nothing goes out before connect() or after close(), and no callback
// runs after close().
class ScriptedVoiceTransport final : public VoiceTransport {
public:
    struct Sent {
        bool binary = false;
        QString text;
        QByteArray data;
    };

    void connect(const QUrl &url, const QString &token) override
    {
        std::lock_guard guard(m_lock);
        ++connectCount;
        connectedURL = url;
        connectedToken = token;
        // Closing is final: a connect() after close() is counted and its URL and token recorded,
        // but sending stays off.
        m_open = !m_closed;
    }
    void sendText(const QString &text) override
    {
        std::lock_guard guard(m_lock);
        if (m_open)
            m_sent.append({false, text, {}});
    }
    void sendData(const QByteArray &data) override
    {
        std::lock_guard guard(m_lock);
        if (m_open)
            m_sent.append({true, {}, data});
    }
    void close() override
    {
        // Waits for a callback running on another thread, so none is still running there once
        // close() returns. The callback lock is taken before the state lock, the same order as
        // when a callback sends.
        std::lock_guard guard(m_callbackLock);
        std::lock_guard queue(m_lock);
        ++closeCount;
        m_closed = true;
        m_open = false;
        onText = nullptr;
        onData = nullptr;
        onClose = nullptr;
    }

    // The server's side.
    void serverText(const QString &text)
    {
        std::lock_guard guard(m_callbackLock);
        if (onText)
            onText(text);
    }
    void serverData(const QByteArray &data)
    {
        std::lock_guard guard(m_callbackLock);
        if (onData)
            onData(data);
    }
    void serverClose(const VoiceTransportError &error)
    {
        std::lock_guard guard(m_callbackLock);
        if (onClose)
            onClose(error);
    }

    [[nodiscard]] QList<Sent> sent() const
    {
        std::lock_guard guard(m_lock);
        return m_sent;
    }
    [[nodiscard]] QStringList sentTexts() const
    {
        // Takes no lock here because sent() does and m_lock is not recursive. The loop walks a
        // copy.
        QStringList texts;
        for (const Sent &frame : sent()) {
            if (!frame.binary)
                texts.append(frame.text);
        }
        return texts;
    }
    void clearSent()
    {
        std::lock_guard guard(m_lock);
        m_sent.clear();
    }

    int connectCount = 0;
    int closeCount = 0;
    QUrl connectedURL;
    QString connectedToken;

private:
    // Recursive because it is held while a callback runs, and that callback may call back in on
    // the same thread.
    std::recursive_mutex m_callbackLock;
    mutable std::mutex m_lock;
    QList<Sent> m_sent;
    bool m_open = false;
    bool m_closed = false;
};
