/*
 * Fails every identity token request with an AuthError.
 */
#include "account/AppleIdentityTokenProviding.h"

#include "account/AuthError.h"

QCoro::Task<QString> UnsupportedAppleIdentityToken::requestIdentityToken()
{
    throw AuthError::failed(QStringLiteral("这台电脑无法绑定 Apple ID"));
    // Never reached, but makes this a coroutine, so awaiting rethrows the error.
    co_return QString();
}
