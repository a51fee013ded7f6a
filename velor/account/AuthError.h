#pragma once

#include "core/VelorError.h"

#include <QString>

// Why a sign-in with Apple did not finish.
class AuthError final : public VelorError {
public:
    enum class Kind { failed, cancelled, missingIdentityToken };

    // `text`: the simplified-Chinese text to show (translated for display), or a text the sign-in
    // page sent, shown as it is.
    [[nodiscard]] static AuthError failed(QString text) { return {Kind::failed, std::move(text)}; }
    [[nodiscard]] static AuthError cancelled() { return {Kind::cancelled, {}}; }
    [[nodiscard]] static AuthError missingIdentityToken() { return {Kind::missingIdentityToken, {}}; }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] QString sourceText() const override;

    friend bool operator==(const AuthError &a, const AuthError &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text;
    }

private:
    AuthError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}
    Kind m_kind;
    QString m_text;
};
