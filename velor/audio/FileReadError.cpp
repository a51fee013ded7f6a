/*
 * Sorts errno values into the failure kinds that have their own message and keeps the raw number
 * alongside; unlisted values become unreadable.
 */
#include "audio/FileReadError.h"

#include <cerrno>

FileReadError FileReadError::fromErrno(int posixError)
{
    switch (posixError) {
    case ENOENT:
    case ENOTDIR:
        return FileReadError(Kind::noSuchFile, posixError);
    case EACCES:
    case EPERM:
        return FileReadError(Kind::noPermission, posixError);
    default:
        return FileReadError(Kind::unreadable, posixError);
    }
}

QString FileReadError::sourceText() const
{
    switch (m_kind) {
    case Kind::noSuchFile:
        return QStringLiteral("未能打开文件，因为它不存在。");
    case Kind::noPermission:
        return QStringLiteral("未能打开文件，因为您没有查看它的权限。");
    case Kind::corruptFile:
        return QStringLiteral("未能打开文件，因为它的格式不正确。");
    // Leaves the switch for the general text, which also ends the function for a value outside the
    // enum.
    case Kind::unreadable:
        break;
    }
    return QStringLiteral("未能读取文件。");
}
