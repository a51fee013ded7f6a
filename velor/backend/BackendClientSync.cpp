// The dictionary, settings and phrase endpoints of the backend client.
#include "backend/BackendClient.h"

#include "core/VelorError.h"
#include "backend/TransportError.h"
#include "network/WireList.h"

namespace {

// Makes Qt load from the network rather than from its cache, so a read that follows a push, from
// here or from another device, does not return an older answer.
void fresh(URLRequest &request)
{
    request.networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
}

// Starts from an explicit array, so an empty list goes out as [] and not as null, which a receiver
// could take for a missing value.
Json::Value textArray(const QStringList &texts)
{
    Json::Value array = Json::Value::array();
    for (const QString &text : texts)
        array.push_back(Json::utf8(text));
    return array;
}

} // namespace

QCoro::Task<QStringList> BackendClient::fetchDictionary()
{
    URLRequest request = authorizedRequest(QStringLiteral("me/dictionary"));
    fresh(request);
    request.timeoutInterval = 20;
    co_return co_await fetch<QStringList>(std::move(request),
                                          [](const Json::Value &json) { return Json::require<QStringList>(json, "terms"); });
}

QCoro::Task<QList<DictionaryTerm>> BackendClient::fetchDictionaryDetail()
{
    URLRequest request = authorizedRequest(QStringLiteral("me/dictionary/detail"));
    fresh(request);
    request.timeoutInterval = 20;
    co_return co_await fetch<QList<DictionaryTerm>>(std::move(request), [](const Json::Value &json) {
        const Json::Value &items = Json::require<Json::Value>(json, "terms");
        // An object would be walked by its values and a null would loop zero times, so without
        // this check a malformed answer could pass for an empty dictionary.
        if (!items.is_array())
            throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "terms");
        QList<DictionaryTerm> terms;
        for (const Json::Value &item : items) {
            // An item without "term" fails the whole read rather than being skipped, so a
            // shortened list is never returned as if it were complete.
            const QString term = Json::require<QString>(item, "term");
            // Only exactly "auto" is a learned word; anything else counts as added by hand.
            const bool learned = Json::optional<QString>(item, "source") == QStringLiteral("auto");
            terms.append({term, learned ? DictionaryTermSource::autoLearned : DictionaryTermSource::manual});
        }
        return terms;
    });
}

// Works in two forms. With a mutation it posts the added and deleted words and the mutation's id;
// without one it puts the list alone. The full list goes along in both. The result is the server's
// list, which may differ from the terms passed in.
QCoro::Task<QStringList> BackendClient::pushDictionaryMutation(QStringList terms, std::optional<QStringList> baseTerms,
                                                                  std::optional<DictionaryMutation> mutation)
{
    URLRequest request = mutation ? authorizedRequest(QStringLiteral("me/dictionary/mutations"), QByteArrayLiteral("POST"))
                                  : authorizedRequest(QStringLiteral("me/dictionary"), QByteArrayLiteral("PUT"));
    request.timeoutInterval = 20;
    Json::Value body{{"terms", textArray(terms)}};
    // Without base terms the key is left out altogether. An empty base is something else and goes
    // out as [].
    if (baseTerms)
        body["baseTerms"] = textArray(*baseTerms);
    if (mutation) {
        body["addedTerms"] = textArray(mutation->addedTerms);
        body["deletedTerms"] = textArray(mutation->deletedTerms);
        body["mutationId"] = Json::utf8(mutation->mutationId);
    }
    setJSONBody(request, body);
    const Response answer = co_await fetchChecked(std::move(request));
    struct Envelope {
        QStringList terms;
        // Optional because the plain PUT has no id to confirm. For a mutation, a missing id
        // compares unequal to the one sent, so an answer with valid terms but no id still ends in
        // the throw below.
        std::optional<QString> mutationId;
    };
    const Envelope envelope = decodeBody<Envelope>(answer.body, [](const Json::Value &json) {
        return Envelope{Json::require<QStringList>(json, "terms"), Json::optional<QString>(json, "mutationId")};
    });
    // A journal entry may only be dropped once the server has taken exactly this mutation.
    if (mutation && envelope.mutationId != mutation->mutationId)
        throw BackendError::network(QStringLiteral("dictionary mutation was not acknowledged"));
    co_return envelope.terms;
}

namespace {

// The settings endpoints' request: their own error type from the start.
URLRequest settingsRequest(const BackendClient &client, const QByteArray &method)
{
    // The token is read in its own try block so that a missing session surfaces as the settings
    // error for an unauthorized call, not as whatever sessionToken throws. This is also why
    // authorizedRequest is not used here.
    QString token;
    try {
        token = client.sessionToken();
    } catch (...) {
        throw SettingsSyncTransportError::unauthorized();
    }
    URLRequest request = client.makeRequest(QStringLiteral("me/settings"), method);
    request.timeoutInterval = 20;
    BackendClient::authorize(request, token);
    request.setValue(QByteArrayLiteral("X-Velor-Client"), BackendClient::clientHeaderValue().toUtf8());
    return request;
}

// The body of a 200 answer, every failure as a SettingsSyncTransportError.
QCoro::Task<QByteArray> sendSettingsRequest(BackendClient &client, URLRequest request)
{
    BackendClient::Response answer;
    try {
        // Uses perform and not fetchChecked, because perform hands back an answer whatever its
        // status. The checks below then turn the status and body into the settings error type.
        answer = co_await client.perform(std::move(request));
    } catch (...) {
        throw SettingsSyncTransportError::failed(describeError(std::current_exception()));
    }
    // Has to come before the status checks, which dereference the response.
    if (!answer.response)
        throw SettingsSyncTransportError::failed(QStringLiteral("unexpected response"));
    // Only 200 passes. Another success code, such as 204, also becomes an error here.
    if (answer.response->statusCode() != 200)
        throw SettingsSyncTransportError::from(answer.response->statusCode(), answer.body);
    co_return answer.body;
}


} // namespace

QCoro::Task<SettingsServerList> BackendClient::fetchSettings()
{
    URLRequest request = settingsRequest(*this, QByteArrayLiteral("GET"));
    fresh(request);
    const QByteArray body = co_await sendSettingsRequest(*this, std::move(request));
    // A decoding failure is folded into the same type as a transport failure, with the fixed text
    // "decode", so the sync code has one type to catch for both.
    try {
        co_return SettingsServerList::decode(body);
    } catch (...) {
        throw SettingsSyncTransportError::failed(QStringLiteral("decode"));
    }
}

QCoro::Task<SettingsPushResult> BackendClient::pushSettings(SettingsMutation mutation)
{
    URLRequest request = settingsRequest(*this, QByteArrayLiteral("POST"));
    request.setValue(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    // The mutation supplies finished JSON text, so setJSONBody is bypassed and the content type is
    // set by hand above.
    request.httpBody = mutation.toJsonText();
    const QByteArray body = co_await sendSettingsRequest(*this, std::move(request));
    try {
        co_return SettingsPushResult::decode(body);
    } catch (...) {
        throw SettingsSyncTransportError::failed(QStringLiteral("decode"));
    }
}

QCoro::Task<PhraseServerList> BackendClient::fetchPhrases()
{
    URLRequest request = authorizedRequest(QStringLiteral("me/phrases"));
    fresh(request);
    request.timeoutInterval = 20;
    co_return co_await fetch<PhraseServerList>(std::move(request),
                                               [](const Json::Value &json) { return PhraseServerList::decode(json); });
}

// Follows the steps of the settings calls, but with PhrasePushError: a missing session, a failed
// transfer, an absent response, a status other than 200 and an unreadable body each become that
// type.
QCoro::Task<PhraseServerList> BackendClient::pushPhraseMutation(PhraseMutation mutation)
{
    QString token;
    try {
        token = sessionToken();
    } catch (...) {
        throw PhrasePushError::failed(QStringLiteral("unauthorized"));
    }
    URLRequest request = makeRequest(QStringLiteral("me/phrases/mutations"), QByteArrayLiteral("POST"));
    authorize(request, token);
    request.timeoutInterval = 20;
    request.setValue(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    request.httpBody = mutation.jsonBody();
    Response answer;
    try {
        answer = co_await perform(std::move(request));
    } catch (...) {
        throw PhrasePushError::failed(describeError(std::current_exception()));
    }
    if (!answer.response)
        throw PhrasePushError::failed(QStringLiteral("unexpected response"));
    if (answer.response->statusCode() != 200)
        throw PhrasePushError::from(answer.response->statusCode(), answer.body);
    // An unreadable body is an error here even after a 200, unlike in putPhrases: the caller gets
    // the server's list or an exception, never its own input back.
    try {
        co_return PhraseServerList::decode(answer.body);
    } catch (...) {
        throw PhrasePushError::failed(QStringLiteral("decode"));
    }
}

// Sends the complete list and returns the server's version of it. An empty list goes out as [],
// since the array is created before the loop.
QCoro::Task<QList<ServerPhrase>> BackendClient::putPhrases(QList<ServerPhrase> phrases)
{
    URLRequest request = authorizedRequest(QStringLiteral("me/phrases"), QByteArrayLiteral("PUT"));
    request.timeoutInterval = 20;
    Json::Value list = Json::Value::array();
    for (const ServerPhrase &phrase : phrases)
        list.push_back(phrase.encode());
    setJSONBody(request, Json::Value{{"phrases", list}});
    // Stays outside the try block below: a refused or failed request must still throw, and only
    // the reading of the answer is forgiving.
    const Response answer = co_await fetchChecked(std::move(request));
    try {
        co_return WireList::require<ServerPhrase>(Json::parseOrThrow(answer.body), "phrases");
    } catch (const Json::DecodingError &) {
        // The server took the list; an answer it wrote oddly does not undo that.
        co_return phrases;
    }
}
