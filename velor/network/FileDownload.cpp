/*
 * Streams one GET into a new file as a coroutine. `drain` moves the body on, called for each
 * arrival and once more at the end. It shares a `Transfer` with the deadline and the cancel
 * callback; each of them notes its reason there and aborts the reply, and `get` turns the reasons
 * into exceptions after the wait. Until the path is returned, a guard owns the file, so an
 * exception leaves nothing behind.
 */
#include "network/FileDownload.h"

#include "core/VelorError.h"
#include "platform/files/PrivateTemp.h"
#include "platform/time/Scheduler.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <QPointer>

#include <memory>
#include <unistd.h>

namespace FileDownload {

Error::Error(Kind kind, const QString &description, int status)
    : std::runtime_error(description.toStdString()), m_kind(kind), m_status(status)
{
}

QNetworkAccessManager &session()
{
    // Held by a pointer that is never deleted, so no destructor runs at process exit, after the
    // application object is gone.
    static QNetworkAccessManager *manager = [] {
        auto *created = new QNetworkAccessManager();
        created->setCache(nullptr);
        created->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return created;
    }();
    return *manager;
}

namespace {

// The flags keep why a reply was aborted; the reply's own error would just say that the operation
// was cancelled.
struct Transfer {
    std::unique_ptr<QFile> file;
    qint64 received = 0;
    bool overflow = false;
    bool writeFailed = false;
    bool timedOut = false;
    bool cancelled = false;
};

int httpStatus(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

// Appends what arrived to the file, unless the answer is no 2xx (its body is not the file).
void drain(QNetworkReply &reply, Transfer &transfer, const Options &options)
{
    // Aborting closes the reply, and a closed device cannot be read.
    if (!reply.isOpen())
        return; // aborted
    const QByteArray data = reply.readAll();
    if (data.isEmpty() || transfer.overflow || transfer.writeFailed)
        return;
    const int status = httpStatus(reply);
    if (status < 200 || status > 299)
        return;
    transfer.received += data.size();
    // With a limit of 100, chunks of 60 and 50 make 110: the second is not written and the
    // transfer stops. Exactly 100 passes.
    if (options.maxBytes && transfer.received > *options.maxBytes) {
        // Set before the abort, which can emit `finished` within the call.
        transfer.overflow = true;
        reply.abort();
        return;
    }
    if (transfer.file->write(data) != data.size()) {
        transfer.writeFailed = true;
        reply.abort();
        return;
    }
    if (options.progress)
        options.progress(transfer.received, reply.header(QNetworkRequest::ContentLengthHeader).isValid()
                                                ? reply.header(QNetworkRequest::ContentLengthHeader).toLongLong()
                                                : -1);
}

} // namespace

QCoro::Task<QString> get(QUrl url, Options options, QNetworkAccessManager &manager)
{
    if (options.cancel.isCancelled())
        throw CancelledError();
    const QString path = QDir(options.folder).filePath(
        options.prefix + QUuid::createUuid().toString(QUuid::WithoutBraces) + options.suffix);
    auto transfer = std::make_shared<Transfer>();
    transfer->file = std::make_unique<QFile>(path);
    // `NewOnly` makes an existing path an error instead of overwriting it.
    if (!transfer->file->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw Error(Error::Kind::file, QStringLiteral("cannot create %1: %2").arg(path, transfer->file->errorString()));
    // Made after the open succeeded, so a failed creation removes no file that was there before.
    TemporaryFileGuard leftover(path);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    QNetworkReply *reply = manager.get(request);
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, transfer, options] { drain(*reply, *transfer, options); });
    ScheduledCall deadline = Scheduler::shared().after(options.timeout, reply, [reply, transfer] {
        // A deadline that fires after the end must not mark a complete download as timed out.
        if (!reply->isFinished()) {
            transfer->timedOut = true;
            reply->abort();
        }
    });
    // The QPointer turns null with the reply, so a late cancel touches no deleted object.
    const CancelRegistration stopping = options.cancel.onCancel([reply = QPointer<QNetworkReply>(reply), transfer] {
        if (reply && !reply->isFinished()) {
            transfer->cancelled = true;
            reply->abort();
        }
    });
    if (!reply->isFinished())
        co_await reply;
    deadline.cancel();
    // Takes the bytes no `readyRead` delivered; it can still set the overflow or write flag, so
    // the checks come after it.
    drain(*reply, *transfer, options);
    // Deletion waits for the event loop, and nothing below suspends, so the reply stays usable to
    // the end.
    reply->deleteLater();

    const int status = httpStatus(*reply);
    if (options.finalURL)
        *options.finalURL = reply->url();
    if (options.finalStatus)
        *options.finalStatus = status;
    // The noted reasons go before the reply's error, which an abort sets as well; cancellation
    // wins over the others.
    if (transfer->cancelled || options.cancel.isCancelled())
        throw CancelledError();
    if (transfer->overflow)
        throw Error(Error::Kind::tooLarge, QStringLiteral("more than %1 bytes").arg(*options.maxBytes));
    if (transfer->writeFailed)
        throw Error(Error::Kind::file, QStringLiteral("cannot write %1: %2").arg(path, transfer->file->errorString()));
    if (transfer->timedOut)
        throw Error(Error::Kind::transport, QStringLiteral("timed out"));
    // Before the general error check, because Qt reports a 404 as a reply error too, and it would
    // lose its kind and status there.
    if (status != 0 && (status < 200 || status > 299))
        throw Error(Error::Kind::badResponse, QStringLiteral("bad server response (HTTP %1)").arg(status), status);
    if (reply->error() != QNetworkReply::NoError)
        throw Error(Error::Kind::transport, reply->errorString());
    // A reply without error or HTTP status, as a non-HTTP URL can give.
    if (status == 0)
        throw Error(Error::Kind::badResponse, QStringLiteral("bad server response (not HTTP)"));
    // Flushing brings out write errors still hidden by QFile's buffer, and `fsync` puts the
    // content on disk before the caller renames the file.
    if (!transfer->file->flush() || ::fsync(transfer->file->handle()) != 0)
        throw Error(Error::Kind::file, QStringLiteral("cannot write %1: %2").arg(path, transfer->file->errorString()));
    transfer->file->close();
    // From here the file belongs to the caller.
    co_return leftover.release();
}

} // namespace FileDownload
