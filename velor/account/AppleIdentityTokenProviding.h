#pragma once

#include <QCoroTask>
#include <QString>

// The platform's own Apple ID authorisation, which gives an identity token for binding an Apple
// ID to the signed-in account.
class AppleIdentityTokenProviding {
public:
    virtual ~AppleIdentityTokenProviding() = default;

    // A fresh identity token. Throws only AuthError; each call resumes its caller once.
    virtual QCoro::Task<QString> requestIdentityToken() = 0;
};

// This desktop has no Apple ID authorisation: every request fails at once.
class UnsupportedAppleIdentityToken final : public AppleIdentityTokenProviding {
public:
    QCoro::Task<QString> requestIdentityToken() override;
};
