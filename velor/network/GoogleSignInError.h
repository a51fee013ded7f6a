#pragma once

#include "core/VelorError.h"

// Why a Google authorisation did not finish.
class GoogleSignInError final : public VelorError {
public:
    enum class Kind {
        unreachable, // Google cannot be reached from this network
        cancelled,   // the user closed the page
        failed,      // anything else
    };
    explicit GoogleSignInError(Kind kind) : m_kind(kind) {}
    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] QString sourceText() const override;

private:
    Kind m_kind;
};
