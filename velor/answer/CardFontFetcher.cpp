/*
 * Talks to the backend about the card font in two separate steps. The first asks which font is
 * designated, races the reply against a deadline, sorts failures by cause and hands a 2xx body to
 * decodeCardFontResponse. The second fetches a font file into a folder through FileDownload. Each
 * step has its own network session, held by reference, so both sessions must outlive the fetcher
 * and its running coroutines.
 */
#include "answer/CardFontFetcher.h"

#include "app/L10n.h"
#include "core/BundleInfo.h"
#include "network/FileDownload.h"
#include "platform/time/Scheduler.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <chrono>
#include <memory>

namespace {

// Bounds the whole exchange, since the deadline is set once and not extended by arriving data.
constexpr std::chrono::seconds kAskTimeout{15};
constexpr std::chrono::seconds kDownloadTimeout{600};

} // namespace

ApiCardFontFetcher::ApiCardFontFetcher(QNetworkAccessManager &askSession, QNetworkAccessManager &downloadSession)
    : m_askSession(askSession), m_downloadSession(downloadSession)
{
}

QString ApiCardFontFetcher::clientHeader()
{
    const auto orUnknown = [](const std::optional<QString> &value) { return value ? *value : QStringLiteral("?"); };
    return QStringLiteral("mac/") + orUnknown(BundleInfo::shortVersion()) + QLatin1Char('(')
        + orUnknown(BundleInfo::buildVersion()) + QLatin1Char(')');
}

QUrl ApiCardFontFetcher::fontURL(const QUrl &baseURL)
{
    QUrl url = baseURL;
    QString path = url.path();
    // Base paths "/v1" and "/v1/" both give "/v1/cards/font", and an empty path gives
    // "/cards/font".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("cards/font"));
    return url;
}

QCoro::Task<std::optional<RemoteCardFont>> ApiCardFontFetcher::fetchFont(QUrl baseURL)
{
    QNetworkRequest request(fontURL(baseURL));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("X-Velor-Client", clientHeader().toUtf8());
    if (const std::optional<QString> code = L10n::currentLanguageCode())
        request.setRawHeader("X-Velor-Locale", code->toUtf8());

    QNetworkReply *reply = m_askSession.get(request);
    // Shared with the deadline's callback, so the flag tells an abort made here from other network
    // errors.
    auto timedOut = std::make_shared<bool>(false);
    ScheduledCall deadline = Scheduler::shared().after(kAskTimeout, reply, [reply, timedOut] {
        if (!reply->isFinished()) {
            *timedOut = true;
            reply->abort();
        }
    });
    if (!reply->isFinished())
        co_await reply;
    deadline.cancel();
    // Deletion waits for the event loop, so the reply stays readable below and is freed on the
    // throwing paths too.
    reply->deleteLater();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Tested first because abort() also leaves a network error, whose text would otherwise hide
    // the timeout.
    if (*timedOut)
        throw CardFontFetchError("cards/font: timed out");
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw CardFontFetchError(reply->errorString().toStdString());
        throw CardFontFetchError("cards/font: bad server response");
    }
    // Qt reports a 404 as an error too; testing the status first keeps the code in the message.
    if (status.toInt() < 200 || status.toInt() > 299)
        throw CardFontFetchError(QStringLiteral("cards/font: bad server response (HTTP %1)").arg(status.toInt()).toStdString());
    // A 2xx status can still come with a body that broke off midway.
    if (reply->error() != QNetworkReply::NoError)
        throw CardFontFetchError(reply->errorString().toStdString());
    co_return decodeCardFontResponse(reply->readAll());
}

QCoro::Task<QString> ApiCardFontFetcher::download(QUrl url, QString folder, qint64 bytes)
{
    FileDownload::Options options;
    options.folder = folder;
    options.prefix = QStringLiteral("card-font-");
    options.suffix = QStringLiteral(".download");
    options.timeout = kDownloadTimeout;
    options.maxBytes = bytes;
    co_return co_await FileDownload::get(url, options, m_downloadSession);
}
