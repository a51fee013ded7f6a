// The sign-in and profile endpoints of the backend client.
#include "backend/BackendClient.h"

#include <algorithm>

namespace {

// Says which sign-in route a failure came from, so that one mapping can serve both and still pick
// the matching text.
enum class Channel { email, sms };

// The error body of the e-mail and SMS operations; none when the body is not such an object.
struct CodeErrorBody {
    std::optional<QString> error;
    std::optional<QString> reason;
    std::optional<qint64> retryAfter;
};

// Reads leniently as a whole: invalid JSON, a JSON value that is not an object, or a decoding
// error in one member gives no body at all. The mapping then relies on the status code alone.
std::optional<CodeErrorBody> readCodeErrorBody(const QByteArray &data)
{
    try {
        const Json::Value json = Json::parseOrThrow(data);
        // An array or a bare number is valid JSON but has no members to read, so it is turned away
        // before the lookups.
        if (!json.is_object())
            return std::nullopt;
        return CodeErrorBody{Json::optional<QString>(json, "error"), Json::optional<QString>(json, "reason"),
                             Json::optional<qint64>(json, "retryAfter")};
    } catch (const Json::DecodingError &) {
        return std::nullopt;
    }
}

// A text of the client's own, shown as it is (and translated).
BackendError badRequest(const QString &text)
{
    return BackendError::badRequest(ServerMessage(text));
}

// Turns a failed code request, verification or bind into the error to show. The status decides
// first; the body's error and reason only refine 429 and 400. With no readable body both are
// empty, match none of the comparisons, and the fallback of each status applies.
BackendError mapCodeError(int status, const QByteArray &data, Channel channel)
{
    const std::optional<CodeErrorBody> body = readCodeErrorBody(data);
    const auto error = [&body] { return body ? body->error : std::nullopt; };
    const auto reason = [&body] { return body ? body->reason : std::nullopt; };
    switch (status) {
    case 429:
        // A 429 has two meanings. With the reason "locked" too many wrong codes were entered, so
        // waiting would not help and the user is told to request a new code. Otherwise it is a
        // plain rate limit.
        if (reason() == QStringLiteral("locked"))
            return badRequest(QStringLiteral("验证码错误次数过多，请重新获取"));
        // The wait is at least 1: a retryAfter of 45 stays 45, 0 or a negative value becomes 1,
        // and a missing one becomes 60.
        return BackendError::rateLimited(std::max<qint64>(1, body && body->retryAfter ? *body->retryAfter : 60));
    case 503:
        return badRequest(channel == Channel::email ? QStringLiteral("邮箱登录暂未开放，请用 Apple 登录")
                                                    : QStringLiteral("手机号登录暂未开放，请用 Apple 登录"));
    case 502:
        return BackendError::network(QStringLiteral("验证码发送失败，请稍后重试"));
    case 400:
        // The format errors count only on their own channel. An "invalid_phone" on the e-mail
        // channel matches nothing below and ends in the wrong-code text.
        if (channel == Channel::email && error() == QStringLiteral("invalid_email"))
            return badRequest(QStringLiteral("邮箱格式不正确"));
        if (channel == Channel::sms && error() == QStringLiteral("invalid_phone"))
            return badRequest(QStringLiteral("手机号格式不正确"));
        if (error() == QStringLiteral("invalid_code"))
            return badRequest(QStringLiteral("请输入 6 位数字验证码"));
        // Only a rejection with the reason "expired" gets the expiry text. Other reasons, and
        // unknown errors, fall through to the wrong-code text that closes this case.
        if (error() == QStringLiteral("code_rejected") && reason() == QStringLiteral("expired"))
            return badRequest(QStringLiteral("验证码已过期，请重新获取"));
        return badRequest(QStringLiteral("验证码错误，请重新输入"));
    default:
        return BackendError::other(status, ServerMessage(QStringLiteral("登录失败，请稍后重试")));
    }
}

using StatusMapping = std::function<BackendError(const BackendClient::Response &)>;

// Binds the channel into a mapping that exchange and bind can call with just the answer. The
// channel is captured by value because the lambda outlives this call. The mapping dereferences
// answer.response, so it may run only after the caller has checked that there is one.
StatusMapping codeMapping(Channel channel)
{
    return [channel](const BackendClient::Response &answer) {
        return mapCodeError(answer.response->statusCode(), answer.body, channel);
    };
}

// The mapping for the Google and Apple routes, which have no code to get wrong. Like the code
// mapping it needs an answer with a response.
BackendError generalMapping(const BackendClient::Response &answer)
{
    return mapHTTPError(answer.response->statusCode(), answer.body, ServerMessage::langFrom(answer.response));
}

// An unauthenticated sign-in request: the locale header and a JSON body, nothing that names the
// device or a session.
URLRequest signInRequest(const BackendClient &client, const QString &path, const Json::Value &body)
{
    // Uses makeRequest, not authorizedRequest, so that signing in works without a session.
    URLRequest request = client.makeRequest(path, QByteArrayLiteral("POST"));
    BackendClient::setLocaleHeader(request);
    request.timeoutInterval = 30;
    BackendClient::setJSONBody(request, body);
    return request;
}

// Sends the request and returns the body of a 200 answer; any other status goes to `mapping`.
QCoro::Task<QByteArray> exchange(BackendClient &client, URLRequest request, StatusMapping mapping)
{
    const BackendClient::Response answer = co_await client.performNormalized(std::move(request));
    if (!answer.response)
        throw BackendError::network(BackendError::kBadResponseText);
    if (answer.response->statusCode() != 200)
        throw mapping(answer);
    co_return answer.body;
}

} // namespace

BackendError BackendClient::mapEmailCodeError(int status, const QByteArray &data)
{
    return mapCodeError(status, data, Channel::email);
}

BackendError BackendClient::mapPhoneCodeError(int status, const QByteArray &data)
{
    return mapCodeError(status, data, Channel::sms);
}

// Reads the body of a 409 answer to a bind. It either returns the preview or throws, so a caller
// never gets an empty preview to show.
MergePreview BackendClient::mapBindConflict(const QByteArray &data)
{
    std::optional<QString> error;
    std::optional<MergePreview> preview;
    try {
        const Json::Value json = Json::parseOrThrow(data);
        // The error member is required while the preview may be absent; a missing preview is
        // judged separately below, with a text of its own.
        error = Json::require<QString>(json, "error");
        if (const auto value = Json::optional<Json::Value>(json, "preview"))
            preview = MergePreview::decode(*value);
    } catch (const Json::DecodingError &) {
        throw badRequest(QStringLiteral("绑定冲突，请稍后重试"));
    }
    // Tested before the preview, so that a 409 for some other reason gets the general text and not
    // the complaint about a missing preview.
    if (error != QStringLiteral("conflict"))
        throw badRequest(QStringLiteral("绑定冲突，请稍后重试"));
    if (!preview)
        throw badRequest(QStringLiteral("服务端 conflict 响应缺少 preview 字段"));
    return *preview;
}

QCoro::Task<> BackendClient::requestEmailCode(QString email)
{
    URLRequest request = signInRequest(*this, QStringLiteral("auth/email/request-code"), {{"email", Json::utf8(email)}});
    (void)co_await exchange(*this, std::move(request), codeMapping(Channel::email));
}

// The body is decoded after exchange has accepted the status, so a failure with an error body is
// mapped by the channel's rules and never reaches the token decoder. The phone and Google variants
// work the same way.
QCoro::Task<SessionTokenResponse> BackendClient::verifyEmailCode(QString email, QString code)
{
    URLRequest request = signInRequest(*this, QStringLiteral("auth/email/verify"),
                                       {{"email", Json::utf8(email)}, {"code", Json::utf8(code)}});
    const QByteArray body = co_await exchange(*this, std::move(request), codeMapping(Channel::email));
    co_return decodeBody<SessionTokenResponse>(body, &SessionTokenResponse::decode);
}

QCoro::Task<> BackendClient::requestPhoneCode(QString phone)
{
    URLRequest request = signInRequest(*this, QStringLiteral("auth/sms/request-code"), {{"phone", Json::utf8(phone)}});
    (void)co_await exchange(*this, std::move(request), codeMapping(Channel::sms));
}

QCoro::Task<SessionTokenResponse> BackendClient::verifyPhoneCode(QString phone, QString code)
{
    URLRequest request = signInRequest(*this, QStringLiteral("auth/sms/verify"),
                                       {{"phone", Json::utf8(phone)}, {"code", Json::utf8(code)}});
    const QByteArray body = co_await exchange(*this, std::move(request), codeMapping(Channel::sms));
    co_return decodeBody<SessionTokenResponse>(body, &SessionTokenResponse::decode);
}

// Trades the ticket and its verifier for a session. Both go out in one request, and failures use
// the general mapping since no typed code is involved.
QCoro::Task<SessionTokenResponse> BackendClient::exchangeGoogleTicket(QString ticket, QString verifier)
{
    URLRequest request = signInRequest(*this, QStringLiteral("auth/google/exchange"),
                                       {{"ticket", Json::utf8(ticket)}, {"verifier", Json::utf8(verifier)}});
    const QByteArray body = co_await exchange(*this, std::move(request), generalMapping);
    co_return decodeBody<SessionTokenResponse>(body, &SessionTokenResponse::decode);
}

// Asks the server for the page on which the user signs in with Google. With authenticated set the
// request carries the current session, otherwise it goes out without one; the rest of the path is
// the same.
QCoro::Task<QUrl> BackendClient::startGoogleSignIn(GoogleSignInRules::StartRequest start, bool authenticated)
{
    URLRequest request = authenticated ? authorizedRequest(QStringLiteral("auth/google/start"), QByteArrayLiteral("POST"))
                                       : makeRequest(QStringLiteral("auth/google/start"), QByteArrayLiteral("POST"));
    setLocaleHeader(request);
    request.timeoutInterval = 20;
    // StartRequest encodes itself to bytes, so setJSONBody is not used and the content type has to
    // be set by hand.
    request.setValue(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    request.httpBody = start.encode();
    const QByteArray body = co_await exchange(*this, std::move(request), generalMapping);
    // Only an https page may receive the user for sign-in.
    std::optional<QUrl> url;
    try {
        // StrictMode makes a malformed address invalid instead of letting QUrl repair it. A
        // decoding error leaves url empty, so a missing member and a bad address end in the same
        // check and the same message.
        url = QUrl(Json::require<QString>(Json::parseOrThrow(body), "authorizeUrl"), QUrl::StrictMode);
    } catch (const Json::DecodingError &) {
    }
    if (!url || !url->isValid() || url->scheme().toLower() != QStringLiteral("https"))
        throw badRequest(QStringLiteral("Google 登录未完成，请重试"));
    co_return *url;
}

namespace {

// The common path of the four bind calls. An empty result means the server answered 200; a preview
// means it answered 409 and describes the conflict. Every other status is thrown through the
// mapping.
QCoro::Task<std::optional<MergePreview>> bind(BackendClient &client, QString path, Json::Value body, StatusMapping mapping)
{
    URLRequest request = client.authorizedRequest(path, QByteArrayLiteral("POST"));
    request.timeoutInterval = 30;
    // The body includes confirmMerge as the caller gave it. It is not interpreted here, so a 409
    // is handled alike whether it was true or false.
    BackendClient::setJSONBody(request, body);
    const BackendClient::Response answer = co_await client.performNormalized(std::move(request));
    if (!answer.response)
        throw BackendError::network(BackendError::kBadResponseText);
    const int status = answer.response->statusCode();
    if (status == 200)
        co_return std::nullopt;
    // Must come before the mapping: a conflict is a result for the caller, not an error.
    // mapBindConflict can still throw when the body is not a proper conflict answer.
    if (status == 409)
        co_return BackendClient::mapBindConflict(answer.body);
    throw mapping(answer);
}

} // namespace

// Unlike sign-in, binding needs a session, since the address is added to the signed-in account.
// The code errors share the sign-in texts of this channel.
QCoro::Task<std::optional<MergePreview>> BackendClient::bindEmail(QString email, QString code, bool confirmMerge)
{
    co_return co_await bind(*this, QStringLiteral("auth/email/bind"),
                            {{"email", Json::utf8(email)}, {"code", Json::utf8(code)}, {"confirmMerge", confirmMerge}},
                            codeMapping(Channel::email));
}

QCoro::Task<std::optional<MergePreview>> BackendClient::bindPhone(QString phone, QString code, bool confirmMerge)
{
    co_return co_await bind(*this, QStringLiteral("auth/sms/bind"),
                            {{"phone", Json::utf8(phone)}, {"code", Json::utf8(code)}, {"confirmMerge", confirmMerge}},
                            codeMapping(Channel::sms));
}

QCoro::Task<std::optional<MergePreview>> BackendClient::bindGoogle(QString ticket, QString verifier, bool confirmMerge)
{
    co_return co_await bind(*this, QStringLiteral("auth/google/bind"),
                            {{"ticket", Json::utf8(ticket)}, {"verifier", Json::utf8(verifier)}, {"confirmMerge", confirmMerge}},
                            generalMapping);
}

// Sends the identity token alone; there is no verifier as with Google and no code as with e-mail
// or SMS.
QCoro::Task<std::optional<MergePreview>> BackendClient::bindApple(QString identityToken, bool confirmMerge)
{
    co_return co_await bind(*this, QStringLiteral("auth/apple/bind"),
                            {{"appleIdentityToken", Json::utf8(identityToken)}, {"confirmMerge", confirmMerge}},
                            generalMapping);
}

// Returns the name found in the answer, not the argument, so callers should show the result: the
// server has the last word on what was stored. An answer without displayName is a failure.
QCoro::Task<QString> BackendClient::updateDisplayName(QString displayName)
{
    URLRequest request = authorizedRequest(QStringLiteral("me"), QByteArrayLiteral("PATCH"));
    request.timeoutInterval = 20;
    setJSONBody(request, Json::Value{{"displayName", Json::utf8(displayName)}});
    co_return co_await fetch<QString>(std::move(request),
                                      [](const Json::Value &json) { return Json::require<QString>(json, "displayName"); });
}
