/*
 * Fetches the remote configuration through a weakly held backend client and repackages the HTTP
 * answer for the refresh. requestConfig() builds one request, awaits the checked fetch, decodes
 * the body and hands back the host key together with a callback that records the data version.
 * That callback is not run here; when to record is left to the caller.
 */
#include "backend/BackendConfigClient.h"

#include "app/AppLanguage.h"
#include "app/L10n.h"
#include "backend/BackendClient.h"
#include "network/SyncVersions.h"

BackendConfigClient::BackendConfigClient(BackendClient *client) : m_client(client) {}

QCoro::Task<RemoteConfigClient::Answer> BackendConfigClient::requestConfig(std::optional<QString> language)
{
    // The one read of a member: after the suspension below, the coroutine works from its own
    // frame, not from this object.
    const QPointer<BackendClient> client = m_client;
    if (!client)
        throw BackendError::network(BackendError::kBadResponseText);
    URLRequest request = client->makeRequest(QStringLiteral("config"));
    request.networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (language)
        request.setValue(QByteArrayLiteral("X-Velor-Locale"), language->toUtf8());
    request.timeoutInterval = 10;
    BackendClient::Response answer;
    try {
        answer = co_await client->fetchChecked(std::move(request));
    } catch (const BackendError &error) {
        // number() holds the HTTP status for Kind::other, so a 404 becomes NotServed and other
        // backend errors pass on unchanged.
        if (error.kind() == BackendError::Kind::other && error.number() == 404)
            throw NotServed();
        throw;
    }
    Answer result;
    result.config = BackendClient::decodeBody<RemoteConfig>(answer.body, &RemoteConfig::decode);
    result.hostKey = SyncVersions::hostKey(answer.response->url());
    result.recordApplied = [response = answer.response] { SyncVersions::recordApplied(response, QStringLiteral("config")); };
    co_return result;
}

std::optional<QString> BackendConfigClient::currentLanguage() const
{
    return AppLanguages::code(L10n::currentLanguage());
}

std::optional<QString> BackendConfigClient::currentHostKey() const
{
    if (!m_client)
        return std::nullopt;
    return SyncVersions::hostKey(m_client->baseURL());
}
