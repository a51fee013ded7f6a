#pragma once

#include "backend/BackendError.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The error of a backend answer whose status is not a success, from its status, its body and the
// language the server wrote its message in ("X-Velor-Message-Lang", ServerMessage::langFrom).
// In this order:
//  1. 423: the quota body ("scope", "resetAt", "message") gives quotaExceeded; a body that does not
//     read gives quotaExceeded("daily", now, "今日额度已用完，请稍后再试").
//  2. A knowledge-limit body ({"error": {"code": "knowledge_limit", ...}}) gives knowledgeLimit,
//     whatever the status.
//  3. Otherwise the body {"error": {"code": String, "message": String}}. When it does not read:
//     401 unauthorized, anything else other(status, busy text). When it reads: 400 badRequest,
//     401 unauthorized, 502 with "stt_failed" sttFailed, with "llm_failed" llmFailed, anything
//     else other(status, the server's message).
// 429 has no rule of its own: the operations that treat it specially do so before mapping. The
// mapping clears nothing: a 401 has already cleared the stored session in the response hook.
// Never fails.
[[nodiscard]] BackendError mapHTTPError(int status, const QByteArray &body, const std::optional<QString> &lang);

// The mapping as the event-stream collectors keep it (see BackendClient::httpErrorMapper).
using HTTPErrorMapper = std::function<BackendError(int status, const QByteArray &body, const std::optional<QString> &lang)>;
