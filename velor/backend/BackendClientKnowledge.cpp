// The knowledge endpoints of the backend client.
#include "backend/BackendClient.h"

#include "app/L10n.h"
#include "backend/TransportError.h"
#include "core/Text.h"

namespace {

// Strict as a whole: a missing or non-array "items", or one item whose decoding throws, fails the
// entire list instead of giving a shortened one.
QList<KnowledgeItem> knowledgeItems(const Json::Value &json)
{
    const Json::Value &items = Json::require<Json::Value>(json, "items");
    if (!items.is_array())
        throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "items");
    QList<KnowledgeItem> list;
    for (const Json::Value &item : items)
        list.append(KnowledgeItem::decode(item, KnowledgeItem::DateRule::knowledgeTimestamp));
    return list;
}

QString itemPath(const QUuid &id)
{
    // An upper-case UUID text is a safe path segment as it stands.
    return QStringLiteral("me/knowledge/") + id.toString(QUuid::WithoutBraces).toUpper();
}

// The switch and the refetch: the body of a 200 answer, every failure as a
// KnowledgeRequestFailure with the text to show.
QCoro::Task<QByteArray> sendKnowledgeRequest(BackendClient &client, URLRequest request)
{
    BackendClient::Response answer;
    // Only the sending is inside the try. The failures thrown below already carry their text and
    // must not be caught here and replaced by a network message.
    try {
        // TransportError is caught first because it knows what kind of failure occurred and so
        // gives a more exact message; everything else is shown as the kind "other". Errors from
        // building the request arise in the callers, before this function, and are not converted.
        answer = co_await client.perform(std::move(request));
    } catch (const TransportError &error) {
        throw KnowledgeRequestFailure(KnowledgeRequestFailure::networkMessage(error.failure()));
    } catch (...) {
        throw KnowledgeRequestFailure(KnowledgeRequestFailure::networkMessage(NetworkRetryPolicy::Failure::other));
    }
    // No response means there is no status and no server text to show, so a fixed text is used.
    if (!answer.response)
        throw KnowledgeRequestFailure(L10n::format(BackendError::kBusyText));
    if (answer.response->statusCode() != 200)
        throw KnowledgeRequestFailure(KnowledgeRequestFailure::message(answer.body, ServerMessage::langFrom(answer.response)));
    co_return answer.body;
}

} // namespace

// Reads the same body twice: once for the items and once for their statuses, which form separate
// lists. If the items cannot be decoded the call fails before the statuses are read.
QCoro::Task<BackendClient::KnowledgeList> BackendClient::fetchKnowledge()
{
    URLRequest request = authorizedRequest(QStringLiteral("me/knowledge"));
    // Statuses can change on the server without an edit here, so a cached answer must not be used.
    request.networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.timeoutInterval = 20;
    const Response answer = co_await fetchChecked(std::move(request));
    KnowledgeList list;
    list.items = decodeBody<QList<KnowledgeItem>>(answer.body, &knowledgeItems);
    list.statuses = KnowledgeItemStatus::parseItemsResponse(answer.body);
    co_return list;
}

// The result is the status parsed from the answer and may be empty, so callers have to handle a
// switch that succeeded without a status.
QCoro::Task<std::optional<KnowledgeItemStatus>> BackendClient::setKnowledgeEnabled(QUuid id, bool enabled)
{
    URLRequest request = authorizedRequest(itemPath(id), QByteArrayLiteral("PATCH"));
    request.timeoutInterval = 20;
    // A new operation id for every switch: the server applies each one once, in order.
    setJSONBody(request, Json::Value{{"opId", Json::utf8(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())},
                                     {"enabled", enabled}});
    const QByteArray body = co_await sendKnowledgeRequest(*this, std::move(request));
    co_return KnowledgeItemStatus::parseItemResponse(body);
}

QCoro::Task<> BackendClient::refetchKnowledge(QUuid id)
{
    URLRequest request = authorizedRequest(itemPath(id) + QStringLiteral("/refetch"), QByteArrayLiteral("POST"));
    request.timeoutInterval = 30;
    request.setValue(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    // The endpoint takes no options, so the body is an empty JSON object, set together with its
    // content type.
    request.httpBody = QByteArrayLiteral("{}");
    (void)co_await sendKnowledgeRequest(*this, std::move(request));
}

// Sends the items together with the ids to delete, and returns the list from the server's answer.
// If that answer cannot be decoded, the items that were sent are returned instead, so the result
// may lack what the server changed.
QCoro::Task<QList<KnowledgeItem>> BackendClient::putKnowledge(QList<KnowledgeItem> items, QStringList deletedIds)
{
    URLRequest request = authorizedRequest(QStringLiteral("me/knowledge"), QByteArrayLiteral("PUT"));
    request.timeoutInterval = 20;
    // Created as arrays from the start, so that an empty list is sent as [] and not as null.
    Json::Ordered list = Json::Ordered::array();
    for (const KnowledgeItem &item : items)
        list.push_back(item.encode());
    Json::Ordered deleted = Json::Ordered::array();
    for (const QString &id : deletedIds)
        deleted.push_back(Json::utf8(id));
    Json::Ordered body = Json::Ordered::object();
    body["items"] = std::move(list);
    body["deletedIds"] = std::move(deleted);
    setJSONBody(request, body);
    const Response answer = co_await fetchChecked(std::move(request));
    try {
        // Parsing and decoding are both inside the try, while fetchChecked stays outside: a
        // refused upload still reaches the caller as an error. The items were only read while
        // encoding, so they are still whole for the fallback.
        co_return knowledgeItems(Json::parseOrThrow(answer.body));
    } catch (const Json::DecodingError &) {
        co_return items; // the server took the list; an odd answer does not undo that
    }
}

// Has the server summarize either a text or a page. Sending, status check and decoding are
// separate steps here because a 422 needs its body read before the general error mapping.
QCoro::Task<BackendClient::KnowledgeExtraction> BackendClient::summarizeKnowledge(QString title, std::optional<QString> text,
                                                                                      std::optional<QString> url)
{
    URLRequest request = authorizedRequest(QStringLiteral("me/knowledge/summarize"), QByteArrayLiteral("POST"));
    request.timeoutInterval = 30;
    Json::Value body{{"title", Json::utf8(title)}};
    // The text wins when both are given: with a text "abc" and an address, only the text is sent.
    // An empty text counts as none, so the address is used. With neither, the body holds just the
    // title.
    if (text && !text->isEmpty())
        body["text"] = Json::utf8(*text);
    else if (url && !url->isEmpty())
        body["url"] = Json::utf8(*url);
    setJSONBody(request, body);
    const Response answer = co_await performNormalized(std::move(request));
    if (!answer.response)
        throw BackendError::network(BackendError::kBadResponseText);
    const int status = answer.response->statusCode();
    if (status == 422) {
        // The server could not read the page or the text and says why in words of its own.
        if (const auto json = Json::parse(answer.body)) {
            if (const auto error = Json::lenient<Json::Value>(*json, "error")) {
                // Only a message that is not blank is thrown. When the body is not JSON or a
                // member is missing, control leaves this block and the 422 is mapped below like
                // any other status that is not 200.
                if (const auto message = Json::lenient<QString>(*error, "message"); message && !Text::isBlank(*message))
                    throw BackendError::network(*message);
            }
        }
    }
    if (status != 200)
        throw ::mapHTTPError(status, answer.body, ServerMessage::langFrom(answer.response));
    // The summary is required and its absence fails the call. The extracted text, its byte count
    // and the title may be missing and then stay empty.
    co_return decodeBody<KnowledgeExtraction>(answer.body, [](const Json::Value &json) {
        return KnowledgeExtraction{Json::require<QString>(json, "summary"), Json::optional<QString>(json, "extractedText"),
                                   Json::optional<qint64>(json, "extractedByteCount"), Json::optional<QString>(json, "title")};
    });
}
