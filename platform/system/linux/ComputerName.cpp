#include "platform/system/ComputerName.h"

#include <QFile>
#include <QSysInfo>

namespace ComputerName {

namespace {

// A value of an environment-style assignment: unquoted, "double-quoted" (with backslash escapes)
// or 'single-quoted'.
QString unquote(QStringView value)
{
    value = value.trimmed();
    if (value.size() >= 2 && value.front() == u'\'' && value.back() == u'\'')
        return value.sliced(1, value.size() - 2).toString();
    const bool doubleQuoted = value.size() >= 2 && value.front() == u'"' && value.back() == u'"';
    if (doubleQuoted)
        value = value.sliced(1, value.size() - 2);
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            ++i;
        }
        result += value[i];
    }
    return result;
}

} // namespace

std::optional<QString> prettyHostName(const QString &machineInfoPath)
{
    QFile file(machineInfoPath);
    // machine-info is a few lines; anything large is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return std::nullopt;
    std::optional<QString> found;
    const QString text = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (!line.startsWith(u"PRETTY_HOSTNAME="))
            continue;
        const QString value = unquote(line.sliced(16)).trimmed();
        found = value.isEmpty() ? std::nullopt : std::optional<QString>(value); // the last one counts
    }
    return found;
}

std::optional<QString> current()
{
    if (auto pretty = prettyHostName(QStringLiteral("/etc/machine-info")))
        return pretty;
    const QString host = QSysInfo::machineHostName().trimmed();
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

} // namespace ComputerName
