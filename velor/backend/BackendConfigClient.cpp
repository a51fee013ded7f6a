#include "backend/MacBackendConfigClient.h"

#include "app/AppLanguage.h"
#include "app/L10n.h"
#include "backend/MacBackendClient.h"
#include "network/SyncVersions.h"

MacBackendConfigClient::MacBackendConfigClient(MacBackendClient *client) : m_client(client) {}

QCoro::Task<RemoteConfigClient::Answer> MacBackendConfigClient::requestConfig(std::optional<QString> language)
{
    const QPointer<MacBackendClient> client = m_client;
    if (!client)
        throw MacBackendError::network(MacBackendError::kBadResponseText);
    URLRequest request = client->makeRequest(QStringLiteral("config"));
    request.networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (language)
        request.setValue(QByteArrayLiteral("X-Velor-Locale"), language->toUtf8());
    request.timeoutInterval = 10;
    const MacBackendClient::Response answer = co_await client->fetchChecked(std::move(request));
    Answer result;
    result.config = MacBackendClient::decodeBody<RemoteConfig>(answer.body, &RemoteConfig::decode);
    result.hostKey = SyncVersions::hostKey(answer.response->url());
    result.recordApplied = [response = answer.response] { SyncVersions::recordApplied(response, QStringLiteral("config")); };
    co_return result;
}

std::optional<QString> MacBackendConfigClient::currentLanguage() const
{
    return AppLanguages::code(L10n::currentLanguage());
}

std::optional<QString> MacBackendConfigClient::currentHostKey() const
{
    if (!m_client)
        return std::nullopt;
    return SyncVersions::hostKey(m_client->baseURL());
}
