#include "platform/desktop/linux/XdgUrlOpener.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

#include <memory>
#include <utility>

#include <unistd.h>

namespace {
Q_LOGGING_CATEGORY(lcUrlOpener, "ai.velor.mac.desktop", QtWarningMsg)
}

QString XdgUrlOpener::program() const
{
    if (m_program.isEmpty())
        return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    return QFileInfo(m_program).isExecutable() ? m_program : QString();
}

bool XdgUrlOpener::open(const QUrl &url)
{
    // Refusals and a missing opener are known at once; what the desktop then does is not (its
    // answer may come after this returns).
    const auto unopened = std::make_shared<bool>(false);
    openWatched(url, [unopened] { *unopened = true; });
    return !*unopened;
}

void XdgUrlOpener::openWatched(const QUrl &url, std::function<void()> unopened)
{
    const auto fail = [&unopened] {
        if (unopened)
            unopened();
    };
    // The address itself is never logged: it may carry a sign-in state or a personal link.
    if (!isOpenable(url)) {
        qCWarning(lcUrlOpener).noquote() << "OPEN-URL refused scheme=" + url.scheme().toLower().left(16);
        fail();
        return;
    }
    const QString program = this->program();
    if (program.isEmpty()) {
        qCWarning(lcUrlOpener).noquote() << "OPEN-URL failed reason=noXdgOpen";
        fail();
        return;
    }
    // Owned by the application until it ends: xdg-open may stay while the browser it started runs.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    // xdg-open repeats the address in its complaints; they must not reach Velor's log.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Its own session: a Ctrl+C in Velor's terminal is not the browser's.
    process->setChildProcessModifier([] { ::setsid(); });
    auto reported = std::make_shared<bool>(false);
    const auto report = [reported, unopened = std::move(unopened)](const char *reason) {
        qCWarning(lcUrlOpener).noquote() << "OPEN-URL failed reason=" + QString::fromLatin1(reason);
        if (!std::exchange(*reported, true) && unopened)
            unopened();
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            report("notStarted");
            process->deleteLater();
        }
    });
    QObject::connect(process, &QProcess::finished, process, [process, report](int code, QProcess::ExitStatus status) {
        // xdg-open's own failures: 3 no program for the address (no browser), 4 the action failed.
        if (status == QProcess::NormalExit && code != 0)
            report(code == 3 ? "noBrowser" : "openerFailed");
        process->deleteLater();
    });
    process->start();
    qCInfo(lcUrlOpener).noquote() << "OPEN-URL started";
}
