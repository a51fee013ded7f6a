#pragma once

#include "announcements/AnnouncementRecords.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

// The three requests of announcements. None of them throws or reports anything: a failed list
// or image is none, an upload answers whether to keep its events for later. GUI thread.
class AnnouncementsRequesting {
public:
    virtual ~AnnouncementsRequesting() = default;

    // GET me/announcements?placement=app|keyboard: the list on status 200 with a readable body.
    virtual QCoro::Task<std::optional<AnnouncementList>> fetchList(AnnouncementPlacement placement) = 0;
    // POST me/announcements/events {"events": [...]}. True: keep the events and try again later
    // (no base URL, no answer, any status but 2xx, 400, 404, 413, 422); false: the batch is
    // finished (delivered or refused for good; an empty batch sends nothing).
    virtual QCoro::Task<bool> postEvents(QList<AnnouncementEvent> events) = 0;
    // The bytes of an announcement image (an absolute https address, or a path below the base
    // URL) on status 200; none otherwise or once more than the cache's limit arrived.
    virtual QCoro::Task<std::optional<QByteArray>> imageData(QString location) = 0;
};

// The requests over the networking core: the client identity and, with a session token, the
// common authenticated headers (without one only the interface language); every answer passes
// the session hook. List and upload time out after 15 s of silence and skip the local cache;
// image downloads after 30 s.
class AnnouncementsAPI final : public AnnouncementsRequesting {
public:
    using BaseURLProvider = std::function<std::optional<QUrl>()>;
    // The current session token; none or empty when signed out.
    using TokenProvider = std::function<std::optional<QString>()>;

    AnnouncementsAPI(BaseURLProvider baseURL, TokenProvider token, QString clientIdentity, QNetworkAccessManager &session);

    QCoro::Task<std::optional<AnnouncementList>> fetchList(AnnouncementPlacement placement) override;
    QCoro::Task<bool> postEvents(QList<AnnouncementEvent> events) override;
    QCoro::Task<std::optional<QByteArray>> imageData(QString location) override;

    // "X-Velor-Client", then the common headers with a token, else only "X-Velor-Locale".
    void applyHeaders(QNetworkRequest &request) const;

    // <platform>/<short version>(<build>), "?" for a missing value: "mac/2.3.1(517)".
    [[nodiscard]] static QString clientIdentity(const QString &platform, const std::optional<QString> &shortVersion,
                                                const std::optional<QString> &build);

    // Where an image location leads: an absolute http(s) address as given (https only; plain
    // http only on a loopback host), else the base URL with the path appended (one leading "/"
    // dropped). None without a base URL or for an absolute address over plain http elsewhere.
    [[nodiscard]] static std::optional<QUrl> imageURL(const QString &location, const std::optional<QUrl> &baseURL);

private:
    BaseURLProvider m_baseURL;
    TokenProvider m_token;
    QString m_clientIdentity;
    QNetworkAccessManager &m_session;
};
