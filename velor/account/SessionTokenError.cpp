#include "account/SessionTokenError.h"

QString SessionTokenError::sourceText() const
{
    switch (m_kind) {
    case Kind::keychain:
        return QStringLiteral("无法读取登录状态");
    case Kind::missing:
        return QStringLiteral("请先登录 Velor");
    case Kind::expired:
        return QStringLiteral("登录已过期,请重新登录"); // ASCII comma, as the string tables key it
    case Kind::unreadable:
        return QStringLiteral("登录状态格式异常");
    }
    return {};
}
