#pragma once

#include <QString>

#include <optional>

class HTTPResponse;

// A text for the user that the server wrote, with the language it wrote it in (absent for texts
// the client made itself).
struct ServerMessage {
    QString text;
    std::optional<QString> lang;

    ServerMessage() = default;
    // Keeps the text as given; `lang` is trimmed of white space and line breaks, absent when empty.
    explicit ServerMessage(QString text, const std::optional<QString> &lang = std::nullopt);

    // The "X-Velor-Message-Lang" header of a response, trimmed; none without an HTTP response, the
    // header or a value.
    [[nodiscard]] static std::optional<QString> langFrom(const std::optional<HTTPResponse> &response);

    // The trimmed text when it is not empty and either its language is known or it holds a CJK
    // ideograph (U+4E00...U+9FFF); otherwise `fallback` unchanged.
    [[nodiscard]] QString displayText(const QString &fallback) const;

    friend bool operator==(const ServerMessage &, const ServerMessage &) = default;
};
