/*
 * Turns one JSON record into a typed value field by field. The first field that fails throws out
 * of the function, so a caller gets a complete record or none.
 */
#include "history/ServerInteractionLog.h"

ServerInteractionLog ServerInteractionLog::decode(const Json::Value &json)
{
    ServerInteractionLog log;
    log.kind = Json::require<QString>(json, "kind");
    log.clientRequestId = Json::optional<QString>(json, "clientRequestId");
    log.historyEntry = Json::optional<bool>(json, "historyEntry");
    log.inputText = Json::optional<QString>(json, "inputText");
    log.outputText = Json::optional<QString>(json, "outputText");
    // A double holds whole milliseconds exactly up to 2^53, far beyond present-day times.
    log.createdAt = Json::require<double>(json, "createdAt");
    log.deviceId = Json::optional<QString>(json, "deviceId");
    log.platform = Json::optional<QString>(json, "platform");
    log.sourceVerb = Json::optional<QString>(json, "sourceVerb");
    log.taskLabel = Json::optional<QString>(json, "taskLabel");
    return log;
}
