#pragma once

#include "core/VelorError.h"
#include "network/NetworkRetryPolicy.h"
#include "network/ServerMessage.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The failure of switching a knowledge item or fetching its page again: the complete text to show.
class KnowledgeRequestFailure final : public VelorError {
public:
    explicit KnowledgeRequestFailure(QString message) : m_message(std::move(message)) {}

    // The text to show, already in the interface language.
    [[nodiscard]] QString message() const override { return m_message; }
    [[nodiscard]] QString sourceText() const override { return m_message; }

    // The server's message in an error body: "error"."message", else a top-level "message"; none
    // when the body holds neither string.
    [[nodiscard]] static std::optional<ServerMessage> serverMessage(const QByteArray &body, const std::optional<QString> &lang);
    // The text for a failed status: the server's message when it can be shown and is not the busy
    // text itself, else the busy text "现在使用的人比较多，请稍等几秒再试" in the interface language.
    [[nodiscard]] static QString message(const QByteArray &body, const std::optional<QString> &lang);
    // The text for a transport failure: the busy text for a time-out, else "网络异常,请稍后再试".
    [[nodiscard]] static QString networkMessage(NetworkRetryPolicy::Failure failure);

    friend bool operator==(const KnowledgeRequestFailure &a, const KnowledgeRequestFailure &b)
    {
        return a.m_message == b.m_message;
    }

private:
    QString m_message;
};
