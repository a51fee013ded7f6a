#include "account/MacPhoneSignInProvider.h"

#include "backend/MacBackendClient.h"

MacPhoneSignInProvider::MacPhoneSignInProvider(std::shared_ptr<MacBackendClient> client)
    : m_client(std::move(client))
{
}

// Each call keeps the client alive until its answer is in.

QCoro::Task<> MacPhoneSignInProvider::requestCode(QString phone)
{
    const std::shared_ptr<MacBackendClient> client = m_client;
    co_await client->requestPhoneCode(std::move(phone));
}

QCoro::Task<SessionTokenResponse> MacPhoneSignInProvider::verify(QString phone, QString code)
{
    const std::shared_ptr<MacBackendClient> client = m_client;
    co_return co_await client->verifyPhoneCode(std::move(phone), std::move(code));
}

QCoro::Task<MacBindOutcome> MacPhoneSignInProvider::bind(QString phone, QString code, bool confirmMerge)
{
    const std::shared_ptr<MacBackendClient> client = m_client;
    co_return MacBindOutcome::from(co_await client->bindPhone(std::move(phone), std::move(code), confirmMerge));
}
