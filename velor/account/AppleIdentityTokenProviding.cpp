#include "account/AppleIdentityTokenProviding.h"

#include "account/MacAuthError.h"

QCoro::Task<QString> UnsupportedAppleIdentityToken::requestIdentityToken()
{
    throw MacAuthError::failed(QStringLiteral("这台电脑无法绑定 Apple ID"));
    co_return QString();
}
