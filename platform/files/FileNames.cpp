/*
 * Checks names and picks free ones by looking at the disk; nothing is created or moved.
 * resolveInside() first refuses names with a folder part, then asks isInside(), which compares
 * both paths after resolved() has followed their links. The answers hold for the moment of the
 * call, as they depend on what exists then.
 */
#include "platform/files/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace FileNames {
namespace {

// The canonical form of the longest existing prefix of `path`, plus the rest as written.
QString resolved(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    QString existing = clean;
    QString rest;
    // With only "/data" present, "/data/a/b" is cut to "/data/a" and then "/data", while the rest,
    // taken from the full path each time, grows from "b" to "a/b".
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            existing = QStringLiteral("/");
            rest = clean.mid(1);
            break;
        }
        rest = clean.mid(slash + 1);
        existing = existing.left(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return clean;
    if (rest.isEmpty() || existing == clean)
        return canonical;
    return QDir::cleanPath(canonical + QLatin1Char('/') + rest);
}

} // namespace

bool isBareName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            return false;
    }
    return true;
}

bool isInside(const QString &folder, const QString &path)
{
    const QString base = resolved(folder);
    const QString target = resolved(path);
    // The closing slash keeps "/data/files2/x" from counting as inside "/data/files".
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    return target.startsWith(prefix) && target.size() > prefix.size();
}

std::optional<QString> resolveInside(const QString &folder, const QString &name)
{
    if (!isBareName(name))
        return std::nullopt;
    const QString path = QDir::cleanPath(folder) + QLatin1Char('/') + name;
    if (!isInside(folder, path))
        return std::nullopt;
    // Returned with links unresolved; the resolved form serves only the check.
    return path;
}

QString setAsideName(const QString &path, const QDateTime &now)
{
    const QString stamped = path + QStringLiteral(".corrupt-") + now.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const auto taken = [](const QString &name) {
        return QFileInfo::exists(name) || QFileInfo::exists(name + QStringLiteral("-wal"))
               || QFileInfo::exists(name + QStringLiteral("-shm"));
    };
    QString name = stamped;
    // If "s.db.corrupt-20260301-140700" or its "-wal" is there, the next try ends in "-140700-2".
    for (int n = 2; taken(name); ++n)
        name = stamped + QLatin1Char('-') + QString::number(n);
    return name;
}

} // namespace FileNames
