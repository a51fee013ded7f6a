/*
 * Sends HTTP requests and passes each reply's head, body chunks and completion to the delegate
 * registered for its task. dataTask() registers task and delegate under a new identifier, resume()
 * creates the reply, and route() connects its signals to handlers that look the entry up by that
 * identifier. Completion removes the entry, and with it the router's hold on the task. The
 * router's and the task's mutexes are released before a delegate runs, so a delegate may call
 * cancel() or create another task.
 */
#include "network/StreamingURLSession.h"

#include "network/NetworkRetryPolicy.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <atomic>

namespace {

// Shared by all sessions in the process; the atomic increment keeps identifiers distinct even when
// tasks are created on different threads.
std::atomic<quint64> nextTaskIdentifier{1};

// The reply of a task cancelled before it was resumed: nothing was sent; it finishes as
// cancelled on the next turn of the event loop.
class CancelledReply final : public QNetworkReply {
public:
    CancelledReply(const QNetworkRequest &request, QNetworkAccessManager::Operation operation, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        setFinished(true);
        open(QIODevice::ReadOnly);
        // The signals must wait for the event loop: route() connects to this reply only after the
        // constructor has returned, so signals emitted here would be lost and the task would never
        // complete.
        QTimer::singleShot(0, this, [this] {
            Q_EMIT errorOccurred(OperationCanceledError);
            Q_EMIT finished();
        });
    }
    void abort() override {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// Only labels a CancelledReply. The match is case-sensitive, so "PATCH" and also "get" give
// CustomOperation.
QNetworkAccessManager::Operation operationOf(const QByteArray &verb)
{
    if (verb == "GET")
        return QNetworkAccessManager::GetOperation;
    if (verb == "POST")
        return QNetworkAccessManager::PostOperation;
    if (verb == "PUT")
        return QNetworkAccessManager::PutOperation;
    if (verb == "DELETE")
        return QNetworkAccessManager::DeleteOperation;
    if (verb == "HEAD")
        return QNetworkAccessManager::HeadOperation;
    return QNetworkAccessManager::CustomOperation;
}

} // namespace

StreamingDataDelegate::Disposition StreamingDataDelegate::didReceiveResponse(StreamingDataTask &, QNetworkReply &)
{
    return Disposition::allow;
}

// --- Router ------------------------------------------------------------------------------------

void StreamingURLSession::Router::add(quint64 taskIdentifier, Entry entry)
{
    std::lock_guard locker(m_lock);
    m_entries[taskIdentifier] = std::move(entry);
}

std::size_t StreamingURLSession::Router::entryCount() const
{
    std::lock_guard locker(m_lock);
    return m_entries.size();
}

// Returns a copy, so its shared pointers keep handler and task alive through a callback even if
// the entry is erased meanwhile.
StreamingURLSession::Router::Entry StreamingURLSession::Router::entryFor(quint64 taskIdentifier) const
{
    std::lock_guard locker(m_lock);
    const auto it = m_entries.find(taskIdentifier);
    return it == m_entries.end() ? Entry{} : it->second;
}

void StreamingURLSession::Router::route(quint64 taskIdentifier, QNetworkReply *reply)
{
    // The reply is the context of every connection: when it goes, so do they.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, taskIdentifier, reply] {
        deliverHead(taskIdentifier, reply);
    });
    QObject::connect(reply, &QIODevice::readyRead, reply, [this, taskIdentifier, reply] {
        deliverBody(taskIdentifier, reply);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, taskIdentifier, reply] {
        complete(taskIdentifier, reply);
    });
}

void StreamingURLSession::Router::deliverHead(quint64 taskIdentifier, QNetworkReply *reply)
{
    // Once per reply, and only for a response that arrived (an HTTP status is known).
    if (reply->property("velor.headDelivered").toBool()
        || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return;
    // Marked before the delegate is called, since metaDataChanged can fire again and deliverBody()
    // and complete() come through here too.
    reply->setProperty("velor.headDelivered", true);
    const Entry entry = entryFor(taskIdentifier);
    if (!entry.handler || !entry.task)
        return;
    // An abort that emits finished() at once runs complete() inside this call; the local entry
    // keeps the handler and task valid until it returns.
    if (entry.handler->didReceiveResponse(*entry.task, *reply) == StreamingDataDelegate::Disposition::cancel) {
        // Refused at its head: stop now, so that the completion reports the cancel even when the
        // whole body is already here.
        entry.task->cancel();
        NetworkRetryPolicy::abortReply(reply, NetworkRetryPolicy::AbortReason::caller);
    }
}

void StreamingURLSession::Router::deliverBody(quint64 taskIdentifier, QNetworkReply *reply)
{
    // Readable data may be handled before the head was reported, so the head goes first to keep
    // the promised order.
    deliverHead(taskIdentifier, reply);
    // Read before the cancel check, so bytes of a cancelled task are drained and dropped. Chunks
    // follow arrival, not message boundaries.
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty())
        return;
    const Entry entry = entryFor(taskIdentifier);
    if (!entry.handler || !entry.task)
        return;
    // A cancelled task (by its owner or refused at its head) hears nothing more but its completion.
    if (entry.task->isCancelled())
        return;
    entry.handler->didReceiveData(*entry.task, chunk);
}

void StreamingURLSession::Router::complete(quint64 taskIdentifier, QNetworkReply *reply)
{
    // A 404 also sets an error, but not this one, so its head and remaining body still reach the
    // delegate. After a cancel only the completion follows.
    if (reply->error() != QNetworkReply::OperationCanceledError) {
        deliverHead(taskIdentifier, reply);
        deliverBody(taskIdentifier, reply);
    }
    Entry entry;
    {
        // Finding and erasing under one lock lets a task complete only once: a second finished()
        // finds no entry. entryCount() has already dropped when didComplete() runs.
        std::lock_guard locker(m_lock);
        const auto it = m_entries.find(taskIdentifier);
        if (it == m_entries.end())
            return;
        entry = std::move(it->second);
        m_entries.erase(it);
    }
    entry.handler->didComplete(*entry.task, *reply);
    // Deferred because this runs inside the reply's own finished() signal, where deleting the
    // sender directly would be unsafe.
    reply->deleteLater();
}

// --- Session -----------------------------------------------------------------------------------

StreamingURLSession::StreamingURLSession(const QNetworkAccessManager &configuration)
    : m_session(std::make_unique<QNetworkAccessManager>())
{
    // Copied once: later changes to `configuration` do not reach this session.
    m_session->setProxy(configuration.proxy());
    m_session->setRedirectPolicy(configuration.redirectPolicy());
    m_session->setTransferTimeout(configuration.transferTimeout());
    m_session->setStrictTransportSecurityEnabled(configuration.isStrictTransportSecurityEnabled());
    m_session->setAutoDeleteReplies(false); // the router deletes each reply after its completion
}

// Defined here because the header only forward-declares the manager type, which unique_ptr needs
// complete to delete it.
StreamingURLSession::~StreamingURLSession() = default;

QNetworkReply *StreamingURLSession::send(QNetworkAccessManager &manager, const QNetworkRequest &request,
                                        const QByteArray &verb, const QByteArray &body)
{
    // A GET with a body takes the custom path, because this get() call has no place for the body.
    return verb == "GET" && body.isEmpty() ? manager.get(request) : manager.sendCustomRequest(request, verb, body);
}

std::shared_ptr<StreamingDataTask> StreamingURLSession::dataTask(const QNetworkRequest &request,
                                                                 std::shared_ptr<StreamingDataDelegate> delegate,
                                                                 const QByteArray &verb, const QByteArray &body)
{
    const quint64 identifier = nextTaskIdentifier.fetch_add(1);
    // The constructor is private to this class and its friend, so make_shared could not call it.
    std::shared_ptr<StreamingDataTask> task(
        new StreamingDataTask(identifier, request, verb, body, m_session.get(), &m_router));
    // From here the router shares ownership: the task survives a caller that drops its pointer,
    // and stays registered until it completes.
    m_router.add(identifier, Router::Entry{std::move(delegate), task, {}});
    return task;
}

// --- Task --------------------------------------------------------------------------------------

StreamingDataTask::StreamingDataTask(quint64 identifier, QNetworkRequest request, QByteArray verb, QByteArray body,
                                     QNetworkAccessManager *session, StreamingURLSession::Router *router)
    : m_identifier(identifier), m_request(std::move(request)), m_verb(std::move(verb)), m_body(std::move(body)),
      m_session(session), m_router(router)
{
}

void StreamingDataTask::resume() { start(false); }

// Reached from resume() and from the call cancel() queues; the first to set m_started wins. With
// cancel() and then resume() in one turn, resume() sees m_cancelled and builds the CancelledReply,
// and the queued call returns early.
void StreamingDataTask::start(bool abortAtOnce)
{
    QNetworkAccessManager *session = m_session.data();
    if (!session)
        return; // the session is gone, and its router with it
    {
        std::lock_guard locker(m_lock);
        if (m_started)
            return;
        m_started = true;
        abortAtOnce = abortAtOnce || m_cancelled;
    }
    QNetworkReply *reply = abortAtOnce
        ? new CancelledReply(m_request, operationOf(m_verb), session)
        : StreamingURLSession::send(*session, m_request, m_verb, m_body);
    {
        std::lock_guard locker(m_lock);
        m_reply = reply;
    }
    // Routed after m_reply is stored, so delegates can already use task.reply().
    m_router->route(m_identifier, reply);
}

void StreamingDataTask::cancel()
{
    QPointer<QNetworkAccessManager> session;
    QPointer<QNetworkReply> reply;
    bool started = false;
    {
        std::lock_guard locker(m_lock);
        if (m_cancelled)
            return;
        // Set at once, ahead of the queued abort, so chunks arriving in between are dropped by
        // deliverBody().
        m_cancelled = true;
        session = m_session;
        reply = m_reply;
        started = m_started;
    }
    if (!session)
        return;
    if (started) {
        // The manager as context runs this on its thread and drops it if the manager goes first.
        // The QPointer makes it a no-op once the reply is deleted.
        QMetaObject::invokeMethod(session.data(), [reply] {
            if (reply)
                NetworkRetryPolicy::abortReply(reply, NetworkRetryPolicy::AbortReason::caller);
        }, Qt::QueuedConnection);
        return;
    }
    // Not resumed yet: the task completes as cancelled without sending anything. The router keeps
    // the task alive until then.
    StreamingDataTask *self = this;
    // Going through start() gives the cancelled task a reply and the usual route, so didComplete()
    // runs and the entry is removed.
    QMetaObject::invokeMethod(session.data(), [self] { self->start(true); }, Qt::QueuedConnection);
}

bool StreamingDataTask::isCancelled() const
{
    std::lock_guard locker(m_lock);
    return m_cancelled;
}

QNetworkReply *StreamingDataTask::reply() const
{
    std::lock_guard locker(m_lock);
    // Still set during didComplete(); it turns null by itself when the deferred delete runs.
    return m_reply.data();
}
