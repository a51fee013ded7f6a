#pragma once

#include "answer/CardFontRecords.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

// The card-font store's only contact with the network.
class CardFontFetching {
public:
    virtual ~CardFontFetching() = default;
    // The font the backend designates, or none for the default font. Throws on transport
    // errors, on an answer that is not HTTP 2xx and on a body that does not decode.
    virtual QCoro::Task<std::optional<RemoteCardFont>> fetchFont(QUrl baseURL) = 0;
    // Downloads `url` into a new file "card-font-<uuid>.download" in `folder` and returns its path.
    // A transfer past `bytes` stops at once with FileDownload::Error::Kind::tooLarge; on every
    // failure no file is left behind.
    virtual QCoro::Task<QString> download(QUrl url, QString folder, qint64 bytes) = 0;
};

// A "cards/font" exchange that failed: transport trouble, or an answer that is not HTTP 2xx.
class CardFontFetchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ApiCardFontFetcher final : public CardFontFetching {
public:
    // `askSession` asks the backend; `downloadSession` fetches font files. GUI thread.
    ApiCardFontFetcher(QNetworkAccessManager &askSession, QNetworkAccessManager &downloadSession);

    QCoro::Task<std::optional<RemoteCardFont>> fetchFont(QUrl baseURL) override;
    QCoro::Task<QString> download(QUrl url, QString folder, qint64 bytes) override;

    // "mac/<short version>(<build>)", "?" for a missing value.
    [[nodiscard]] static QString clientHeader();
    // The base URL with the path component "cards/font" appended.
    [[nodiscard]] static QUrl fontURL(const QUrl &baseURL);

private:
    QNetworkAccessManager &m_askSession;
    QNetworkAccessManager &m_downloadSession;
};
