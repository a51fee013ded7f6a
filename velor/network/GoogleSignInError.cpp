/*
 * Maps the kind of a Google sign-in failure to its Chinese text; `failed` takes the closing
 * return.
 */
#include "network/GoogleSignInError.h"

QString GoogleSignInError::sourceText() const
{
    switch (m_kind) {
    case Kind::unreachable:
        return QStringLiteral("连不上 Google，可以改用其他方式登录。");
    case Kind::cancelled:
        return QStringLiteral("已取消");
    case Kind::failed:
        break;
    }
    return QStringLiteral("Google 登录未完成，请重试");
}
