/*
 * Picks the text for an AuthError by its kind; only failed carries its own.
 */
#include "account/AuthError.h"

QString AuthError::sourceText() const
{
    switch (m_kind) {
    case Kind::failed:
        return m_text;
    case Kind::cancelled:
        return QStringLiteral("已取消登录");
    case Kind::missingIdentityToken:
        break;
    }
    return QStringLiteral("未获取到 Apple 身份令牌");
}
