/*
 * Builds the report's JSON by assigning one key after another, so the order of the statements in
 * encode sets the order of the keys.
 */
#include "delivery/DictateOutcomePayload.h"

#include "core/Json.h"

QByteArray DictateOutcomePayload::encode() const
{
    Json::Ordered object = Json::Ordered::object();
    object["requestId"] = Json::utf8(requestId);
    object["captureReason"] = Json::utf8(captureReason);
    object["windowComplete"] = windowComplete;
    if (finalText)
        object["finalText"] = Json::utf8(*finalText);
    if (rewrite)
        object["rewrite"] = *rewrite;
    return Json::encode(object);
}
