#include "platform/desktop/linux/XdgUrlOpener.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

namespace {
Q_LOGGING_CATEGORY(lcUrlOpener, "ai.velor.mac.desktop")
}

bool XdgUrlOpener::open(const QUrl &url)
{
    // The address itself is never logged: it may carry a sign-in state or a personal link.
    if (!isOpenable(url)) {
        qCWarning(lcUrlOpener).noquote() << "OPEN-URL refused scheme=" + url.scheme().toLower().left(16);
        return false;
    }
    const QString program =
        m_program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("xdg-open")) : m_program;
    if (program.isEmpty()) {
        qCWarning(lcUrlOpener).noquote() << "OPEN-URL failed reason=noXdgOpen";
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments({url.toString(QUrl::FullyEncoded)});
    process.setStandardInputFile(QProcess::nullDevice());
    // xdg-open repeats the address in its complaints; they must not reach Velor's log.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        qCWarning(lcUrlOpener).noquote() << "OPEN-URL failed reason=notStarted";
        return false;
    }
    qCInfo(lcUrlOpener).noquote() << "OPEN-URL started";
    return true;
}
