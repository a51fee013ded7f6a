/*
 * Keeps the login item as a desktop entry file in an autostart folder. The file itself is the
 * state: registerItem() writes it, unregisterItem() removes it, and status() reads it again on
 * each call, so changes made by other programs are seen. Values pass through the escaping helpers
 * on their way into the entry, and execValue() also serves the URL scheme's launcher entry.
 */
#include "platform/desktop/linux/XdgAutostart.h"

#include "platform/files/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

namespace {

// The value of `key` in the [Desktop Entry] group of an entry's text; none when absent.
std::optional<QString> entryValue(const QString &text, const QString &key)
{
    // Keys count only inside the main group, since other groups, such as those for actions, may
    // repeat them. The first match wins.
    bool inMainGroup = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        // Splits at the first '=', so a value may contain more of them. "Hidden=" gives an empty
        // string, which differs from an absent key.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

// Desktop-entry string escapes.
QString escapeString(const QString &value)
{
    // One pass over the input, so the backslash added for a newline is not itself doubled.
    QString out;
    for (QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

} // namespace

XdgAutostart::XdgAutostart(QString desktopId, QString applicationName, QString executablePath, QString autostartFolder)
    : m_desktopId(std::move(desktopId))
    , m_applicationName(std::move(applicationName))
    , m_executablePath(std::move(executablePath))
    , m_folder(std::move(autostartFolder))
{
}

QString XdgAutostart::userAutostartFolder()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG base-directory rules ignore a relative path.
    const QString base = !configured.isEmpty() && QDir::isAbsolutePath(configured)
        ? configured
        : QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

QString XdgAutostart::entryPath() const
{
    return m_folder + QLatin1Char('/') + m_desktopId + QStringLiteral(".desktop");
}

QString XdgAutostart::execValue(const QString &executablePath)
{
    // Exec rules: an argument holding a reserved character is quoted, and inside the quotes
    // '"', '`', '$' and '\' take a backslash; '%' is always doubled. The whole value then follows
    // the string rules, which double every backslash again.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // Escaped as if it will be quoted; whether it needs quotes is known only after the last
    // character.
    QString argument;
    bool needsQuotes = false;
    for (QChar c : executablePath) {
        if (reserved.contains(c))
            needsQuotes = true;
        if (c == QLatin1Char('%')) {
            argument += QLatin1String("%%");
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            argument += QLatin1Char('\\');
        argument += c;
    }
    if (needsQuotes)
        argument = QLatin1Char('"') + argument + QLatin1Char('"');
    else
        argument = QString(executablePath).replace(QLatin1String("%"), QLatin1String("%%"));
    // For /opt/a$b the quoted argument is "/opt/a\$b", and this step makes it "/opt/a\\$b". A path
    // like /opt/100% has no reserved character and becomes /opt/100%% without quotes.
    return escapeString(argument);
}

QString XdgAutostart::desktopEntry() const
{
    // Both values are filled in by a single arg() call, so a "%2" inside the application's name is
    // not taken for a placeholder.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(escapeString(m_applicationName), execValue(m_executablePath));
}

LaunchAtLogin::Status XdgAutostart::status() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return Status::notRegistered;
    const QString text = QString::fromUtf8(file.readAll());
    // An entry can be present and still switched off by either key. An absent key compares unequal
    // to both texts, so a plain entry counts as enabled.
    if (entryValue(text, QStringLiteral("Hidden")) == QStringLiteral("true")
        || entryValue(text, QStringLiteral("X-GNOME-Autostart-enabled")) == QStringLiteral("false"))
        return Status::notRegistered;
    return Status::enabled;
}

void XdgAutostart::registerItem()
{
    // Filled in by the failed write and passed on as the exception's message.
    QString error;
    if (!AtomicFile::write(entryPath(), desktopEntry().toUtf8(), AtomicFile::Mode::Private, &error))
        throw Error(error);
}

void XdgAutostart::unregisterItem()
{
    QFile file(entryPath());
    // An entry that is already gone counts as success, so calling this twice does not throw.
    if (file.exists() && !file.remove())
        throw Error(file.errorString());
}
