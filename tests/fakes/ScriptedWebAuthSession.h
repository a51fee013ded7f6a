#pragma once

#include "platform/webauth/WebAuthSession.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

// Web sign-in pages as a test scripts them. Every session made by factory() records the page it
// was asked to open, then answers on the next turn of the event loop with `answer` (a callback
// link, cancelled or failed) or, with no answer set, keeps waiting until the test completes it
// or Velor cancels it. A session that called back waits again when its owner asks (waitOn), for
// the test to complete once more.
class ScriptedWebAuth {
public:
    struct Opened {
        QUrl url;
        QString callbackScheme;
        WebAuthSession::CallbackFilter accepts; // which callback links the page's session takes
    };
    QList<Opened> opened;
    std::optional<WebAuthSession::Completion> answer;
    // The next start fails (the page cannot be opened).
    bool failToStart = false;
    int cancelCalls = 0;
    // How often an owner waited on after a callback; false: the page's time is up (waitOn fails).
    int waitOnCalls = 0;
    bool waitOnAllowed = true;

    static WebAuthSession::Completion callback(const QUrl &url)
    {
        return {WebAuthSession::Completion::Kind::callback, url, {}};
    }
    static WebAuthSession::Completion cancelled() { return {WebAuthSession::Completion::Kind::cancelled, {}, {}}; }
    static WebAuthSession::Completion failed(const QString &message)
    {
        return {WebAuthSession::Completion::Kind::failed, {}, message};
    }

    [[nodiscard]] WebAuthSessionFactory factory()
    {
        return [this] { return std::make_unique<Session>(*this); };
    }

    // Whether a session waits for its answer now.
    [[nodiscard]] bool isWaiting() const { return m_waiting != nullptr; }
    // Completes the waiting session (as the page or the user would). False when none waits.
    bool complete(const WebAuthSession::Completion &completion)
    {
        if (!m_waiting)
            return false;
        m_waiting->finish(completion);
        return true;
    }

private:
    class Session final : public WebAuthSession {
    public:
        explicit Session(ScriptedWebAuth &script) : m_script(script) {}
        ~Session() override
        {
            if (m_script.m_waiting == this)
                m_script.m_waiting = nullptr;
        }

        // The filter is recorded, not applied: completions reach the owner as the test makes them.
        bool start(const QUrl &url, const QString &callbackScheme, CompletionHandler handler,
                   CallbackFilter accepts = {}) override
        {
            m_script.opened << Opened{url, callbackScheme, std::move(accepts)};
            if (m_script.failToStart)
                return false;
            m_started = true;
            m_handler = std::move(handler);
            m_script.m_waiting = this;
            if (const auto answer = m_script.answer) {
                QMetaObject::invokeMethod(
                    &m_context, [this, completion = *answer] { finish(completion); }, Qt::QueuedConnection);
            }
            return true;
        }

        bool waitOn(CompletionHandler handler) override
        {
            if (!m_started || m_ended || m_handler || !m_script.waitOnAllowed)
                return false;
            ++m_script.waitOnCalls;
            m_handler = std::move(handler);
            m_script.m_waiting = this;
            return true;
        }

        void cancel() override
        {
            ++m_script.cancelCalls;
            m_ended = true;
            finish(ScriptedWebAuth::cancelled()); // may destroy this session
        }

        void finish(const Completion &completion)
        {
            if (!m_handler)
                return;
            if (m_script.m_waiting == this)
                m_script.m_waiting = nullptr;
            if (completion.kind != Completion::Kind::callback)
                m_ended = true;
            const CompletionHandler handler = std::move(m_handler);
            m_handler = nullptr;
            handler(completion);
        }

    private:
        ScriptedWebAuth &m_script;
        CompletionHandler m_handler;
        bool m_started = false;
        bool m_ended = false;
        QObject m_context;
    };

    Session *m_waiting = nullptr;
};
