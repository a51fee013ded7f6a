/*
 * Turns uname fields and os-release text into short display strings. The versionSummary() without
 * arguments reads a file, passes its text through parseOSRelease() and gives the map to the other
 * overload, which composes the line. No state is kept between calls.
 */
#include "platform/system/OperatingSystem.h"

#include <QFile>

#include <sys/utsname.h>

namespace OperatingSystem {

QString nameField(const char *field, qsizetype size)
{
    qsizetype length = 0;
    // The size is tested before the byte is read, so a field filled to its end is never read past.
    while (length < size && field[length] != '\0')
        ++length;
    return QString::fromUtf8(field, length);
}

QString machineName()
{
    struct utsname name {};
    if (uname(&name) != 0)
        return QStringLiteral("?");
    return nameField(name.machine, qsizetype(sizeof name.machine));
}

std::map<QString, QString> parseOSRelease(const QByteArray &text)
{
    std::map<QString, QString> values;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype equals = line.indexOf('=');
        // Skips lines without "=" and lines with an empty key.
        if (equals <= 0)
            continue;
        const QByteArray key = line.left(equals);
        QByteArray value = line.mid(equals + 1);
        // At least two characters are needed, so a lone quote is kept as a value instead of
        // counting as both its own opening and closing.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            const char quote = value.front();
            value = value.mid(1, value.size() - 2);
            if (quote == '"') {
                // Shell double quotes: a backslash keeps the next character literally.
                QByteArray unescaped;
                for (qsizetype i = 0; i < value.size(); ++i) {
                    // The inner text a\"b becomes a"b; a backslash at the very end has nothing to
                    // escape and is kept.
                    if (value[i] == '\\' && i + 1 < value.size())
                        ++i;
                    unescaped.append(value[i]);
                }
                value = unescaped;
            }
        }
        // A repeated key overwrites the earlier value.
        values[QString::fromUtf8(key)] = QString::fromUtf8(value);
    }
    return values;
}

QString versionSummary(const std::map<QString, QString> &osRelease)
{
    const auto get = [&](const char *key) {
        const auto it = osRelease.find(QString::fromLatin1(key));
        return it == osRelease.end() ? QString() : it->second.trimmed();
    };
    QString version = get("VERSION_ID");
    if (version.isEmpty())
        version = get("VERSION");
    QString summary = get("PRETTY_NAME");
    if (summary.isEmpty()) {
        summary = get("NAME");
        if (summary.isEmpty())
            summary = QStringLiteral("Linux");
    }
    // "Debian GNU/Linux 12 (bookworm)" already contains "12" and stays as it is; "Alpine Linux"
    // with "3.19" becomes "Alpine Linux 3.19".
    if (!version.isEmpty() && !summary.contains(version))
        summary += QLatin1Char(' ') + version;
    return summary;
}

QString versionSummary()
{
    // The distribution's own file first, the vendor default second (os-release(5)).
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        // The first file that opens decides, even if it is empty; the second is not consulted to
        // fill in missing keys.
        if (file.open(QIODevice::ReadOnly))
            return versionSummary(parseOSRelease(file.read(64 * 1024)));
    }
    return QStringLiteral("Linux");
}

} // namespace OperatingSystem
