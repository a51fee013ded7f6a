#include "account/MacEmailSignInProvider.h"

#include "backend/MacBackendClient.h"

MacEmailSignInProvider::MacEmailSignInProvider(std::shared_ptr<MacBackendClient> client)
    : m_client(std::move(client))
{
}

// Each call keeps the client alive until its answer is in.

QCoro::Task<> MacEmailSignInProvider::requestCode(QString email)
{
    const std::shared_ptr<MacBackendClient> client = m_client;
    co_await client->requestEmailCode(std::move(email));
}

QCoro::Task<SessionTokenResponse> MacEmailSignInProvider::verify(QString email, QString code)
{
    const std::shared_ptr<MacBackendClient> client = m_client;
    co_return co_await client->verifyEmailCode(std::move(email), std::move(code));
}

QCoro::Task<MacBindOutcome> MacEmailSignInProvider::bind(QString email, QString code, bool confirmMerge)
{
    const std::shared_ptr<MacBackendClient> client = m_client;
    co_return MacBindOutcome::from(co_await client->bindEmail(std::move(email), std::move(code), confirmMerge));
}
