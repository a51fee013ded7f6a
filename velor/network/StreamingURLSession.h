#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QNetworkAccessManager;
class QNetworkReply;
class StreamingDataTask;

// The per-task delegate of a streaming request: the events of one reply, in order — the response
// head (at most once, before any body bytes), every body chunk as it arrives, then the completion.
// The reply passed along is the task's live reply (its status, headers and error are final by
// completion); it is deleted after the completion returns. Called on the thread of the session.
class StreamingDataDelegate {
public:
    virtual ~StreamingDataDelegate() = default;

    enum class Disposition { allow, cancel };
    // The response head. By default the task continues; `cancel` stops it at once: no body bytes
    // follow, only the completion, as cancelled.
    virtual Disposition didReceiveResponse(StreamingDataTask &task, QNetworkReply &reply);
    virtual void didReceiveData(StreamingDataTask &task, const QByteArray &chunk) = 0;
    // Success when reply.error() is NoError (HTTP error statuses set an error too: look at the
    // status first).
    virtual void didComplete(StreamingDataTask &task, QNetworkReply &reply) = 0;
};

// A session that sends streaming requests and hands each reply's events to that reply's own
// delegate: its own network manager, configured like the session it was built from, and a router.
// The backend client builds one for itself and keeps it for its whole life. It lives on the thread
// that builds it (the GUI thread for the backend clients), whose event loop delivers the events.
class StreamingURLSession {
public:
    // Routes reply events to the delegate registered for the reply's task. Entries are added when
    // a task is created and removed when it completes, under `lock`.
    class Router {
    public:
        struct Entry {
            std::shared_ptr<StreamingDataDelegate> handler;
            std::shared_ptr<StreamingDataTask> task;
            // Per-task connection metrics: Qt reports none, so this never fires.
            std::function<void()> onMetrics;
        };

        void add(quint64 taskIdentifier, Entry entry);
        // The number of tasks still registered (created and not yet completed).
        [[nodiscard]] std::size_t entryCount() const;

        // Hooks the task's reply up to the router; the events reach the registered delegate.
        void route(quint64 taskIdentifier, QNetworkReply *reply);

    private:
        // The task's entry; an empty one when the task is not (or no longer) registered.
        [[nodiscard]] Entry entryFor(quint64 taskIdentifier) const;
        void deliverHead(quint64 taskIdentifier, QNetworkReply *reply);
        void deliverBody(quint64 taskIdentifier, QNetworkReply *reply);
        void complete(quint64 taskIdentifier, QNetworkReply *reply);

        mutable std::mutex m_lock;
        std::map<quint64, Entry> m_entries;
    };

    // A new session with the configuration (proxy, redirect policy, transfer time-out, strict
    // transport security) of `configuration`, and a new router.
    explicit StreamingURLSession(const QNetworkAccessManager &configuration);
    ~StreamingURLSession();
    StreamingURLSession(const StreamingURLSession &) = delete;
    StreamingURLSession &operator=(const StreamingURLSession &) = delete;

    [[nodiscard]] QNetworkAccessManager &session() { return *m_session; }

    // Sends the request on `manager` as `verb` with `body` (a GET without a body as a plain GET).
    [[nodiscard]] static QNetworkReply *send(QNetworkAccessManager &manager, const QNetworkRequest &request,
                                             const QByteArray &verb, const QByteArray &body);
    [[nodiscard]] Router &router() { return m_router; }

    // Creates a task for the request (`verb` and `body` as sent) whose events go to `delegate`,
    // registers it with the router and returns it unstarted: the caller starts it with resume().
    [[nodiscard]] std::shared_ptr<StreamingDataTask> dataTask(const QNetworkRequest &request,
                                                              std::shared_ptr<StreamingDataDelegate> delegate,
                                                              const QByteArray &verb = QByteArrayLiteral("GET"),
                                                              const QByteArray &body = {});

private:
    Router m_router; // declared first: it outlives the manager and the replies it routes
    std::unique_ptr<QNetworkAccessManager> m_session;
};

// One streaming request of a StreamingURLSession. Created suspended; resume() sends it.
class StreamingDataTask {
public:
    [[nodiscard]] quint64 taskIdentifier() const { return m_identifier; }
    [[nodiscard]] const QNetworkRequest &originalRequest() const { return m_request; }

    // Sends the request; later calls do nothing. Call on the session's thread.
    void resume();
    // Stops the task on the next turn of the session thread's event loop, so that the completion
    // never runs inside the caller: a running reply is aborted (recorded as the caller's cancel,
    // NetworkRetryPolicy::abortReason), a task not yet resumed completes as cancelled without
    // sending anything. Safe from any thread; later calls do nothing.
    void cancel();

    [[nodiscard]] bool isCancelled() const;
    // The live reply once resumed; null before and after completion.
    [[nodiscard]] QNetworkReply *reply() const;

private:
    friend class StreamingURLSession;
    StreamingDataTask(quint64 identifier, QNetworkRequest request, QByteArray verb, QByteArray body,
                      QNetworkAccessManager *session, StreamingURLSession::Router *router);
    void start(bool abortAtOnce);

    const quint64 m_identifier;
    const QNetworkRequest m_request;
    const QByteArray m_verb;
    const QByteArray m_body;
    QPointer<QNetworkAccessManager> m_session;
    StreamingURLSession::Router *m_router;

    mutable std::mutex m_lock;
    bool m_started = false;
    bool m_cancelled = false;
    QPointer<QNetworkReply> m_reply;
};
