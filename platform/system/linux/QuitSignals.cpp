/*
 * Turns SIGTERM, SIGINT and SIGHUP into an orderly quit. The handler arms the quit deadline and
 * writes a byte to a socket pair; the notifier on the other end then calls
 * QCoreApplication::quit() from the event loop, where ordinary code may run.
 */
#include "platform/system/QuitSignals.h"

#include "platform/system/QuitDeadline.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace QuitSignals {

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    // Only async-signal-safe calls here.
    const bool quitting = QuitDeadline::armFromSignal();
    // A repeated SIGHUP is left out: it only writes another byte, and the quit under way
    // continues.
    if (quitting && (number == SIGTERM || number == SIGINT)) {
        // Asked again while the quit runs: the signal's own ending, once this handler returns.
        struct sigaction ending {};
        ending.sa_handler = SIG_DFL;
        sigemptyset(&ending.sa_mask);
        ::sigaction(number, &ending, nullptr);
        ::raise(number);
        return;
    }
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}
} // namespace

void install(QObject *application)
{
    // A second install stops here. The pair has to exist before the handlers below are set, since
    // onSignal writes to it.
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, application);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[1], &byte, 1);
        // One byte is enough to quit; later ones stay unread and would otherwise keep waking the
        // notifier.
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

} // namespace QuitSignals
