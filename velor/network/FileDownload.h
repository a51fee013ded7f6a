#pragma once

#include "core/CancelToken.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

// Downloads of files (fonts, model packs, updates): one GET streamed straight into a new file, so
// the body is never held in memory. No cache and no cookies are used or kept; redirects are
// followed unless they lead from https to http.
namespace FileDownload {

struct Options {
    // The folder the file is created in (it must exist), and its name around a new UUID:
    // <prefix><uuid><suffix>. Keep it on the file system of the file's final place, so the caller
    // can rename it there.
    QString folder;
    QString prefix;
    QString suffix;
    // The whole transfer, from the request to the last byte.
    std::chrono::milliseconds timeout = std::chrono::seconds(600);
    // Stops the transfer as soon as more than this many bytes of body arrived.
    std::optional<qint64> maxBytes;
    // Bytes received so far and the announced total (-1 when unknown), on the GUI thread.
    std::function<void(qint64 received, qint64 total)> progress;
    CancelToken cancel;
    // When given, set to the URL the body finally came from (after redirects) and its HTTP status,
    // for callers that accept fewer answers than any 2xx from anywhere.
    QUrl *finalURL = nullptr;
    int *finalStatus = nullptr;
};

// Why a download gave no file. Nothing is left on disk in every case.
class Error : public std::runtime_error {
public:
    enum class Kind {
        transport,   // no complete answer: connection, time-out, broken body
        badResponse, // an answer that is not HTTP 2xx
        tooLarge,    // more than Options::maxBytes arrived
        file,        // the file could not be created or written
    };
    Error(Kind kind, const QString &description, int status = 0);
    [[nodiscard]] Kind kind() const { return m_kind; }
    // The HTTP status of a badResponse, 0 otherwise.
    [[nodiscard]] int status() const { return m_status; }

private:
    Kind m_kind;
    int m_status;
};

// The process's download session: no cache, no cookie jar of consequence. GUI thread only.
[[nodiscard]] QNetworkAccessManager &session();

// GETs `url` into a new file as `options` say and returns its path. Throws Error, or
// CancelledError when `options.cancel` fired. Runs on the GUI thread.
QCoro::Task<QString> get(QUrl url, Options options, QNetworkAccessManager &manager = session());

} // namespace FileDownload
