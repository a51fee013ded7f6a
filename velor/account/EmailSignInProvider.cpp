/*
 * Forwards each step of e-mail code sign-in to the backend client and returns its answer, leaving
 * errors to pass through to the awaiting caller.
 */
#include "account/EmailSignInProvider.h"

#include "backend/BackendClient.h"

EmailSignInProvider::EmailSignInProvider(std::shared_ptr<BackendClient> client)
    : m_client(std::move(client))
{
}

// Each call keeps the client alive until its answer is in.

QCoro::Task<> EmailSignInProvider::requestCode(QString email)
{
    // The copy lives in the coroutine frame, so destroying the provider during the wait does not
    // release the client.
    const std::shared_ptr<BackendClient> client = m_client;
    co_await client->requestEmailCode(std::move(email));
}

QCoro::Task<SessionTokenResponse> EmailSignInProvider::verify(QString email, QString code)
{
    const std::shared_ptr<BackendClient> client = m_client;
    co_return co_await client->verifyEmailCode(std::move(email), std::move(code));
}

QCoro::Task<BindOutcome> EmailSignInProvider::bind(QString email, QString code, bool confirmMerge)
{
    const std::shared_ptr<BackendClient> client = m_client;
    co_return BindOutcome::from(co_await client->bindEmail(std::move(email), std::move(code), confirmMerge));
}
