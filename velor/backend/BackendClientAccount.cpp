// The memory, account, invite, outcome and feedback endpoints of the backend client.
#include "backend/BackendClient.h"

#include "backend/AccountDeletionRefusal.h"
#include "delivery/DictLearnNotice.h"
#include "network/SessionKeychain.h"
#include "network/WireList.h"

#include <QPointer>

namespace {

// Makes Qt go to the server instead of answering from a cache. The memory and invite reads call
// it, because a stored copy could miss a change made a moment ago.
void fresh(URLRequest &request)
{
    request.networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
}

Json::Value memoryPayload(const QString &content)
{
    return Json::Value{{"content", Json::utf8(content)}};
}

// The id goes in as plain decimal: 42 gives "me/memories/42".
QString memoryPath(qint64 id)
{
    return QStringLiteral("me/memories/") + QString::number(id);
}

} // namespace

// For callers that handle the status code themselves but want errors in the client's own form. An
// HTTP status is not an error here: a 404 comes back as an ordinary Response, and its response
// member may still be empty, so callers test that first.
QCoro::Task<BackendClient::Response> BackendClient::performNormalized(URLRequest request)
{
    try {
        // The co_await has to stay inside the try. Returning the task itself would let an error
        // raised after the first suspension pass by the handler below.
        co_return co_await perform(std::move(request));
    } catch (...) {
        throw normalized(std::current_exception());
    }
}

// For calls whose answer body does not matter: any 2xx status completes the task, the body is
// dropped, and an error from fetchChecked goes on to the caller.
QCoro::Task<> BackendClient::sendExpectingSuccess(URLRequest request)
{
    (void)co_await fetchChecked(std::move(request), Success::any2xx);
}

QCoro::Task<QList<UserMemory>> BackendClient::fetchMemories()
{
    URLRequest request = authorizedRequest(QStringLiteral("me/memories"));
    fresh(request);
    request.timeoutInterval = 20;
    co_return co_await fetch<QList<UserMemory>>(
        std::move(request), [](const Json::Value &json) { return WireList::require<UserMemory>(json, "memories"); });
}

// Returns the record as the server stored it, read from the "memory" object of the answer, not one
// built from the content that was sent. An answer without that object is a decoding failure even
// though the status was a success.
QCoro::Task<UserMemory> BackendClient::createMemory(QString content)
{
    URLRequest request = authorizedRequest(QStringLiteral("me/memories"), QByteArrayLiteral("POST"));
    request.timeoutInterval = 20;
    setJSONBody(request, memoryPayload(content));
    const Response answer = co_await fetchChecked(std::move(request), Success::any2xx);
    co_return decodeBody<UserMemory>(answer.body, [](const Json::Value &json) {
        return UserMemory::decode(Json::require<Json::Value>(json, "memory"));
    });
}

QCoro::Task<> BackendClient::updateMemory(qint64 id, QString content)
{
    URLRequest request = authorizedRequest(memoryPath(id), QByteArrayLiteral("PUT"));
    request.timeoutInterval = 20;
    setJSONBody(request, memoryPayload(content));
    co_await sendExpectingSuccess(std::move(request));
}

QCoro::Task<> BackendClient::deleteMemory(qint64 id)
{
    URLRequest request = authorizedRequest(memoryPath(id), QByteArrayLiteral("DELETE"));
    request.timeoutInterval = 20;
    co_await sendExpectingSuccess(std::move(request));
}

// Deletes the account in two steps: a challenge request yields a one-time proof, and the DELETE
// carries that proof back. Between the two the session is read again, so the proof is spent only
// for the account that asked for it. Both requests use perform directly because the status codes
// are judged here.
QCoro::Task<> BackendClient::deleteAccount()
{
    // Read once, so that the account key remembered for the later comparison and the token on the
    // challenge belong to the same session.
    const QString token = sessionToken();
    const QString account = SessionKeychain::accountKey(token);
    URLRequest challenge = makeRequest(QStringLiteral("me/deletion-challenge"), QByteArrayLiteral("POST"));
    authorize(challenge, token);
    challenge.timeoutInterval = 20;
    // The client may be destroyed while the challenge is in flight. QPointer then turns null, and
    // the check after the await ends the task before any member is touched.
    const QPointer<BackendClient> self(this);
    Response answer = co_await perform(std::move(challenge));
    if (!answer.response)
        throw BackendError::network(QStringLiteral("deletion challenge response"));
    // A 403 has a type of its own so that callers can tell a refusal to delete from other HTTP
    // errors. It must be tested before the general mapping, which would otherwise take it.
    if (answer.response->statusCode() == 403)
        throw AccountDeletionRefusal();
    if (answer.response->statusCode() != 200)
        throw ::mapHTTPError(answer.response->statusCode(), answer.body, ServerMessage::langFrom(answer.response));
    const QString proof = Json::require<QString>(Json::parseOrThrow(answer.body), "token");

    // The proof is for the account that asked. A sign-out or another account's sign-in meanwhile
    // stops the deletion; a rotated token of the same account (the challenge's own answer may
    // carry one) carries on, with the new token.
    if (!self)
        throw CancelledError();
    // Reached through self, and read after the await: the token held from before may have been
    // replaced while the challenge was running.
    const QString current = self->sessionToken();
    if (SessionKeychain::accountKey(current) != account)
        throw CancelledError();
    // Built with makeRequest and authorize, not authorizedRequest, so the token sent is exactly
    // the one whose account was just compared.
    URLRequest deletion = self->makeRequest(QStringLiteral("me"), QByteArrayLiteral("DELETE"));
    authorize(deletion, current);
    deletion.timeoutInterval = 20;
    // The proof travels in the body with a fixed confirmation text; the server gets both in the
    // same request.
    setJSONBody(deletion, Json::Value{{"deletionToken", Json::utf8(proof)}, {"confirmation", "DELETE_MY_ACCOUNT"}});
    answer = co_await self->perform(std::move(deletion));
    if (!answer.response)
        throw BackendError::network(QStringLiteral("deleteAccount response"));
    if (answer.response->statusCode() != 200)
        throw ::mapHTTPError(answer.response->statusCode(), answer.body, ServerMessage::langFrom(answer.response));
    // A 200 means the account is gone, whatever the session store holds by now (the answer itself
    // may have cleared or rotated it): reporting anything but success would be wrong.
}

QCoro::Task<InviteSnapshot> BackendClient::fetchInvites()
{
    URLRequest request = authorizedRequest(QStringLiteral("me/invites"));
    fresh(request);
    request.timeoutInterval = 20;
    co_return co_await fetch<InviteSnapshot>(std::move(request), &InviteSnapshot::decode);
}

// Does not throw: each failure becomes an Outcome. The first member tells whether the report is
// settled and the second holds learned terms from a 200 answer. So 200 gives true with the decoded
// terms, 404 gives true without terms, and 500 gives false, leaving the report for another
// attempt.
QCoro::Task<DictateOutcomeSending::Outcome> BackendClient::reportDictateOutcome(QByteArray body)
{
    try {
        URLRequest request = authorizedRequest(QStringLiteral("me/dictate/outcome"), QByteArrayLiteral("POST"));
        request.timeoutInterval = 15;
        request.setValue(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
        request.httpBody = body;
        const Response answer = co_await perform(std::move(request));
        if (!answer.response)
            co_return Outcome{};
        if (answer.response->statusCode() == 200)
            co_return Outcome{true, DictLearnNotice::decodeTerms(answer.body)};
        // 404: the server does not know the request any more; sending it again would not help.
        co_return Outcome{answer.response->statusCode() == 404, std::nullopt};
    } catch (...) {
        co_return Outcome{}; // kept in the outbox for the next attempt
    }
}

// Reports its result as a Kind instead of throwing. Failing to build or send the request is
// transportFailure, 200 is sent, 429 is rateLimited, and any other status, or an answer without a
// response, is refused.
QCoro::Task<BackendClient::FeedbackResult> BackendClient::submitFeedback(QByteArray body)
{
    using Kind = FeedbackResult::Kind;
    URLRequest request;
    try {
        request = makeRequest(QStringLiteral("feedback"), QByteArrayLiteral("POST"));
    } catch (...) {
        co_return FeedbackResult{Kind::transportFailure, std::nullopt};
    }
    request.timeoutInterval = 60;
    // Authorization has its own try block because having no session must not stop the feedback.
    // The handler sets the locale header itself, then the request continues without a session.
    try {
        authorize(request, sessionToken());
    } catch (...) {
        setLocaleHeader(request); // signed out: the feedback goes out anonymously
    }
    request.setValue(QByteArrayLiteral("X-Velor-Client"), clientHeaderValue().toUtf8());
    request.setValue(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    request.httpBody = body;
    Response answer;
    try {
        answer = co_await perform(std::move(request));
    } catch (...) {
        co_return FeedbackResult{Kind::transportFailure, std::nullopt};
    }
    if (!answer.response)
        co_return FeedbackResult{Kind::refused, std::nullopt};
    switch (answer.response->statusCode()) {
    case 200:
        co_return FeedbackResult{Kind::sent, std::nullopt};
    case 429: {
        // The server's text is optional. If the body is not JSON, or lacks error.message, the
        // result is still rateLimited, with an empty message.
        std::optional<QString> message;
        if (const auto json = Json::parse(answer.body)) {
            if (const auto error = Json::lenient<Json::Value>(*json, "error"))
                message = Json::lenient<QString>(*error, "message");
        }
        co_return FeedbackResult{Kind::rateLimited, message};
    }
    default:
        co_return FeedbackResult{Kind::refused, std::nullopt};
    }
}
