/*
 * Passes each step of a phone sign-in on to the shared backend client as a coroutine and hands its
 * answer back; a failure of the client reaches whoever awaits the task.
 */
#include "account/PhoneSignInProvider.h"

#include "backend/BackendClient.h"

PhoneSignInProvider::PhoneSignInProvider(std::shared_ptr<BackendClient> client)
    : m_client(std::move(client))
{
}

// Each call keeps the client alive until its answer is in.

QCoro::Task<> PhoneSignInProvider::requestCode(QString phone)
{
    const std::shared_ptr<BackendClient> client = m_client;
    co_await client->requestPhoneCode(std::move(phone));
}

QCoro::Task<SessionTokenResponse> PhoneSignInProvider::verify(QString phone, QString code)
{
    const std::shared_ptr<BackendClient> client = m_client;
    co_return co_await client->verifyPhoneCode(std::move(phone), std::move(code));
}

QCoro::Task<BindOutcome> PhoneSignInProvider::bind(QString phone, QString code, bool confirmMerge)
{
    const std::shared_ptr<BackendClient> client = m_client;
    // The conversion runs only once the client has answered, so a failed bind yields an exception
    // and no outcome.
    co_return BindOutcome::from(co_await client->bindPhone(std::move(phone), std::move(code), confirmMerge));
}
