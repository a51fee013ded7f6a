// The capsule in the application as a user starts it: the real `velor` program on a private X
// display with a window manager; signed out, a tap of Right Ctrl shows the sign-in hint at the
// bottom centre of the screen, and the capsule closes by itself 2.8 s later.

#include "support/PrivateXServer.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// VELOR_BINARY_DIR is a string literal set by the build, so both paths are joined at compile time
// and point into the build tree.
const QString kVelor = QStringLiteral(VELOR_BINARY_DIR "/bin/velor");
const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/hud");

// A part of the root window of a display (24-bit ZPixmap).
QImage grabRoot(const QByteArray &display, const QRect &area)
{
    // A connection of its own, since this process need not run on the private display. xcb_connect
    // returns an object even on failure, so the error path has to disconnect too.
    xcb_connection_t *c = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return {};
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The reply is null when the server refuses the request, for instance when the area reaches
    // beyond the root window; the result is then a null image. The plane mask ~0u asks for all bit
    // planes.
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(area.x()), int16_t(area.y()), uint16_t(area.width()),
                         uint16_t(area.height()), ~0u),
        nullptr);
    QImage image;
    if (reply && reply->depth == 24) {
        const auto *data = xcb_get_image_data(reply);
        // QImage only wraps the reply's memory here, at 4 bytes a pixel, so copy() must take the
        // pixels before the reply is freed below.
        image = QImage(data, area.width(), area.height(), area.width() * 4, QImage::Format_RGB32).copy();
    }
    free(reply);
    xcb_disconnect(c);
    return image;
}

// "_NET_WORKAREA(CARDINAL) = 0, 0, 1280, 720, ..." → the first rectangle.
QRect workArea(const QByteArray &display)
{
    QProcess xprop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    xprop.setProcessEnvironment(env);
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
    xprop.waitForFinished(10'000);
    // Without a window manager that sets the property there is no match, and the whole 1280 × 720
    // screen counts as the work area.
    const auto match = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(QString::fromUtf8(xprop.readAll()));
    if (!match.hasMatch())
        return QRect(0, 0, 1280, 720);
    return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
}

// Adds what the process prints to `output` until `text` appears, the time is up or the process
// ends. The output is kept between calls, so a line that arrived during an earlier wait is found
// at once. Reading in slices of 100 ms keeps the deadline checked while the process is silent.
bool waitFor(QProcess &process, QByteArray &output, const QByteArray &text, int timeoutMs = 30'000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!output.contains(text) && !deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        output += process.readAll();
    }
    return output.contains(text);
}

} // namespace

class LaunchedCapsuleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signedOutTapShowsTheSignInHint()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        PrivateXServer x(true);
        if (!x.isRunning())
            QSKIP("no Xvfb");
        QVERIFY(QFile::exists(kVelor));
        // Declared after the X server and before the process: when a check returns early, the
        // QProcess destructor ends the program first, then its home goes, then the display.
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.display()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        QDir().mkpath(home.filePath(QStringLiteral("runtime")));
        // The runtime directory must belong to its owner alone (mode 0700), as the XDG rules
        // demand and Qt checks.
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        // LANGUAGE takes precedence over LANG, so a value inherited from the user's session would
        // win if LANG alone were set.
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("zh_CN"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
        QProcess velor;
        velor.setProcessEnvironment(env);
        // waitFor() reads one channel; merging brings log lines written to standard error into it
        // as well.
        velor.setProcessChannelMode(QProcess::MergedChannels);
        velor.start(kVelor, {});
        QVERIFY(velor.waitForStarted(30'000));
        QByteArray output;
        QVERIFY2(waitFor(velor, output, "MAC-START deferred=done"), output.constData());
        // The shortcut layer is listening once it has installed its tap.
        QVERIFY2(waitFor(velor, output, "eventTap installed"), output.constData());

        // Press and release go in one xdotool call, so the key is not held down while a second
        // process starts.
        QVERIFY(x.xdotool({QStringLiteral("keydown"), QStringLiteral("105"), QStringLiteral("keyup"), QStringLiteral("105")})); // Right Ctrl
        QVERIFY2(waitFor(velor, output, "hud capsule new"), output.constData());
        // Checked without waiting: the routing line has to be printed before the capsule line just
        // found.
        QVERIFY2(output.contains("MAC-ROUTE action=dictate blocked=signedOut"), output.constData());
        const auto frame = QRegularExpression(QStringLiteral("hud capsule new opening=\\d frame=(-?\\d+),(-?\\d+),(\\d+)x(\\d+)"))
                               .match(QString::fromUtf8(output));
        QVERIFY(frame.hasMatch());
        const QRect panel(frame.captured(1).toInt(), frame.captured(2).toInt(), frame.captured(3).toInt(), frame.captured(4).toInt());
        const QRect area = workArea(x.display());
        // QRect::center() rounds to whole pixels, so widths of different parity may differ by one:
        // 1280 wide at 0 gives 639, 201 wide at 540 gives 640.
        QVERIFY2(qAbs(panel.center().x() - area.center().x()) <= 1, qPrintable(QStringLiteral("%1 in %2").arg(panel.x()).arg(area.width())));
        // The panel reaches 22 pixels below the work area: with an area of 720 at y 0 its lower
        // edge is 742. The sum is used because QRect::bottom() is one less than the edge.
        QCOMPARE(panel.y() + panel.height(), area.y() + area.height() + 22);

        // Seen on screen once the capsule has grown in (the +400 ms line reports it exposed).
        QVERIFY2(waitFor(velor, output, "hud capsule +400ms current=1"), output.constData());
        QVERIFY(QDir().mkpath(kShots));
        // Clipped to the screen, as the panel's lower rows lie outside the root window and the
        // server would refuse the whole request.
        const QImage shot = grabRoot(x.display(), panel.intersected(QRect(0, 0, 1280, 720)));
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(kShots + QStringLiteral("/launched-sign-in-hint.png")));

        // It closes by itself (2.8 s, then the 0.2 s collapse).
        QVERIFY2(waitFor(velor, output, "hud dismiss hadPanel=1 processing=0"), output.constData());
        QVERIFY2(waitFor(velor, output, "hud capsule closed current=none"), output.constData());
        velor.terminate();
        velor.waitForFinished(15'000);
    }
};

VELOR_TEST(LaunchedCapsuleTest)
#include "LaunchedCapsuleTest.moc"
