#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// xclip as another application's clipboard on the display of `environment`.
namespace ClipboardXclip {

// Takes the clipboard with `text`, as a user of a terminal does. xclip forks to serve it: the
// clipboard may become xclip's a moment after the process started here ended.
inline bool copies(const QProcessEnvironment &environment, const QString &text)
{
    QProcess xclip;
    xclip.setProcessEnvironment(environment);
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    if (!xclip.waitForStarted(10'000))
        return false;
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    return xclip.waitForFinished(30'000) && xclip.exitCode() == 0;
}

// What the clipboard holds as text.
inline QString pastes(const QProcessEnvironment &environment)
{
    QProcess xclip;
    xclip.setProcessEnvironment(environment);
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    xclip.waitForFinished(30'000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

} // namespace ClipboardXclip
