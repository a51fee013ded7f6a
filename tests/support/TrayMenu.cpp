#include "support/TrayMenu.h"

#include "support/DisplayProbe.h"
#include "support/PrivateXServer.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>

namespace {

// Asks `done` until it holds or `timeoutMs` passes, running `meanwhile` (or a short wait) between.
bool waitFor(const std::function<bool()> &done, int timeoutMs, const std::function<void()> &meanwhile)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        if (meanwhile)
            meanwhile();
        else
            QTest::qWait(50);
    }
    return true;
}

} // namespace

QString TrayMenu::iconWindow(const PrivateXServer &x, const QString &classname, int timeoutMs, const std::function<void()> &meanwhile)
{
    QString icon;
    (void)waitFor(
        [&] {
            for (const QString &window : x.xdotoolLines({QStringLiteral("search"), QStringLiteral("--classname"), classname})) {
                const auto match = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)"))
                                       .match(x.xdotoolLines({QStringLiteral("getwindowgeometry"), window}).join(QLatin1Char(' ')));
                if (match.hasMatch() && match.captured(1).toInt() <= 64 && match.captured(2).toInt() <= 64) {
                    icon = window;
                    return true;
                }
            }
            return false;
        },
        timeoutMs, meanwhile);
    return icon;
}

QStringList TrayMenu::shownWindows(const PrivateXServer &x, const QString &classname)
{
    return DisplayProbe(x.display()).shownWindows(classname.toUtf8());
}

bool TrayMenu::open(const PrivateXServer &x, const QString &classname, const QString &icon, int opening, int timeoutMs,
                    const std::function<void()> &meanwhile)
{
    DisplayProbe probe(x.display());
    if (!probe.isConnected())
        return false;
    const QStringList before = probe.shownWindows(classname.toUtf8());
    probe.watchKeyboardGrab();
    const QString spot = QString::number(3 + 6 * (opening % 3));
    if (!x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), icon, spot, spot, QStringLiteral("click"), QStringLiteral("3")}))
        return false;
    // The menu's window is on screen a moment before the menu grabs the keyboard (only a window on
    // screen can take it). No other program on a test's display grabs the keyboard while nobody
    // types. Both, so that a caller looking at the program's windows from here finds the menu.
    return waitFor(
        [&] {
            if (!probe.keyboardGrabbed())
                return false;
            const QStringList now = probe.shownWindows(classname.toUtf8());
            return std::any_of(now.begin(), now.end(), [&](const QString &window) { return !before.contains(window); });
        },
        timeoutMs, meanwhile);
}
