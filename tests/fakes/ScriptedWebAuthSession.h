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
// or Velor cancels it.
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
            m_handler = std::move(handler);
            m_script.m_waiting = this;
            if (const auto answer = m_script.answer) {
                QMetaObject::invokeMethod(
                    &m_context, [this, completion = *answer] { finish(completion); }, Qt::QueuedConnection);
            }
            return true;
        }

        void cancel() override
        {
            ++m_script.cancelCalls;
            finish(ScriptedWebAuth::cancelled());
        }

        void finish(const Completion &completion)
        {
            if (!m_handler)
                return;
            if (m_script.m_waiting == this)
                m_script.m_waiting = nullptr;
            const CompletionHandler handler = std::move(m_handler);
            m_handler = nullptr;
            handler(completion);
        }

    private:
        ScriptedWebAuth &m_script;
        CompletionHandler m_handler;
        QObject m_context;
    };

    Session *m_waiting = nullptr;
};
