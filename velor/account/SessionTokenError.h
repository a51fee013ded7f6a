#pragma once

#include "core/VelorError.h"

#include <QtGlobal>

// Why the stored session cannot be used. Every keychain status shows the same text; the status is
// kept for diagnostics.
class SessionTokenError final : public VelorError {
public:
    enum class Kind { keychain, missing, expired, unreadable };

    [[nodiscard]] static SessionTokenError keychain(qint32 status) { return {Kind::keychain, status}; }
    [[nodiscard]] static SessionTokenError missing() { return {Kind::missing, 0}; }
    [[nodiscard]] static SessionTokenError expired() { return {Kind::expired, 0}; }
    [[nodiscard]] static SessionTokenError unreadable() { return {Kind::unreadable, 0}; }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The keychain status of a `keychain` error, 0 otherwise.
    [[nodiscard]] qint32 status() const { return m_status; }

    [[nodiscard]] QString sourceText() const override;

    friend bool operator==(const SessionTokenError &a, const SessionTokenError &b)
    {
        return a.m_kind == b.m_kind && a.m_status == b.m_status;
    }

private:
    SessionTokenError(Kind kind, qint32 status) : m_kind(kind), m_status(status) {}
    Kind m_kind;
    qint32 m_status;
};
