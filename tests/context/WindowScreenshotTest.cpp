/*
 * Follows the path from a list of windows to a JPEG file with the picture of one of them. The
 * choice of window and the scaling are checked directly with made-up values, and the capture as a
 * whole first with scripted windows, then on a private X server with a GTK process painted in a
 * known colour. ScriptedWindows notes which windows it was asked to picture, so a test can tell a
 * refused capture from one that failed later. Tests that write a file set up a temporary home
 * first.
 */
#include "context/WindowScreenshot.h"
#include "platform/files/PrivateTemp.h"
#include "platform/screen/linux/X11WindowPictures.h"
#include "platform/windows/linux/X11ScreenCapture.h"

#include "fakes/FakeWorkspace.h"
#include "support/GtkTextHost.h"
#include "support/PrivateXServer.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

using Window = WindowPictures::Window;

// The defaults describe a window that may be chosen, so a row spells out only the property it is
// about. The position stays at the origin, as these tests depend on the size.
Window window(quint32 id, qint32 pid, int width, int height, bool viewable = true, bool normal = true,
              const QString &windowClass = QStringLiteral("Editor"))
{
    return Window{id, pid, windowClass, QRect(0, 0, width, height), viewable, normal};
}

// Scripted windows, each with a picture of its size in one colour.
class ScriptedWindows final : public WindowPictures {
public:
    QList<Window> list;
    // Ids in the order they were asked for; an empty list shows that no picture was taken.
    QList<quint32> pictured;
    QList<Window> windows() override { return list; }
    std::optional<QImage> picture(const Window &window) override
    {
        pictured << window.id;
        QImage image(window.frame.size(), QImage::Format_RGB32);
        image.fill(QColor(0x33, 0x66, 0xcc));
        return image;
    }
};

// Plain numbers to compare, with no processes behind them. The target is the application in front,
// the other stands for Velor itself.
constexpr qint32 kOwn = 100;
constexpr qint32 kTarget = 200;

// A compositing manager owns the selection _NET_WM_CM_S0.
bool compositingManagerRuns(const QByteArray &display)
{
    // xcb_connect returns an object even when it fails, so the error has to be asked for, and
    // xcb_disconnect is due in both cases.
    xcb_connection_t *c = xcb_connect(display.constData(), nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(c)) {
        const char *name = "_NET_WM_CM_S0";
        // The 0 lets the server create the name if it is unknown; the selection then simply has no
        // owner. Replies are allocated by xcb and belong to the caller, hence the free() calls.
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t *owner =
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
            // The reply itself can be null when the request fails, which counts as not owned.
            owned = owner && owner->owner != XCB_NONE;
            free(owner);
        }
        free(atom);
    }
    xcb_disconnect(c);
    return owned;
}

// JPEG changes colours slightly, so each channel may be off by 10: for a red of 0x33, which is 51,
// anything from 41 to 61 passes. Alpha is ignored.
bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 10 && std::abs(qGreen(a) - qGreen(b)) <= 10 && std::abs(qBlue(a) - qBlue(b)) <= 10;
}

} // namespace

Q_DECLARE_METATYPE(WindowPictures::Window)

// The picture of the frontmost application's window for an ask.
class WindowScreenshotTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void candidates_data()
    {
        QTest::addColumn<QList<Window>>("windows");
        QTest::addColumn<int>("chosen"); // id; 0: none
        QTest::newRow("largest") << QList<Window>{window(1, kTarget, 300, 200), window(2, kTarget, 800, 600)} << 2;
        // Both cover 120000 pixels. A later window has to be larger, not just as large, to replace
        // the first.
        QTest::newRow("equal areas: the first") << QList<Window>{window(1, kTarget, 400, 300), window(2, kTarget, 300, 400)} << 1;
        // One is a pixel too narrow, the other a pixel too low. The first has 119400 pixels, far
        // more than the 30000 of the smallest that counts, so width and height are each held to a
        // limit of their own.
        QTest::newRow("too small") << QList<Window>{window(1, kTarget, 199, 600), window(2, kTarget, 800, 149)} << 0;
        QTest::newRow("smallest that counts") << QList<Window>{window(1, kTarget, 200, 150)} << 1;
        QTest::newRow("other process") << QList<Window>{window(1, kTarget + 1, 800, 600)} << 0;
        // The hidden window is the larger one, so it has to be left out before sizes are compared.
        QTest::newRow("not viewable") << QList<Window>{window(1, kTarget, 800, 600, false), window(2, kTarget, 300, 200)} << 2;
        QTest::newRow("dock or notification") << QList<Window>{window(1, kTarget, 800, 600, true, false)} << 0;
        // The process is the target's here, so the class alone rules the window out.
        QTest::newRow("own window class") << QList<Window>{window(1, kTarget, 800, 600, true, true, QStringLiteral("velor"))} << 0;
    }
    void candidates()
    {
        QFETCH(QList<Window>, windows);
        QFETCH(int, chosen);
        const auto window = WindowScreenshot::chooseWindow(windows, kTarget, QStringLiteral("velor"));
        // No row uses id 0, which leaves it free to mean that nothing was chosen.
        QCOMPARE(window ? int(window->id) : 0, chosen);
    }

    void targetAndFile()
    {
        TestHelpers::TemporaryHome home;
        FakeWorkspace workspace;
        workspace.addRunning(RunningApplication{kOwn, QStringLiteral("velor"), QStringLiteral("velor"), {}});
        ScriptedWindows windows;
        // Velor's window is the larger of the two, so choosing by size without looking at the
        // process would show up as id 2.
        windows.list = {window(1, kTarget, 400, 300), window(2, kOwn, 900, 700, true, true, QStringLiteral("velor"))};
        WindowScreenshot screenshot(workspace, windows, kOwn);

        // No frontmost application, or Velor itself in front: nothing is looked at.
        QVERIFY(!TestHelpers::runTask(screenshot.captureFrontmostWindowImage(std::nullopt, 1400, 0.65)));
        workspace.setFrontmost(RunningApplication{kOwn, QStringLiteral("velor"), QStringLiteral("velor"), {}});
        QVERIFY(!TestHelpers::runTask(screenshot.captureFrontmostWindowImage(std::nullopt, 1400, 0.65)));
        QVERIFY(windows.pictured.isEmpty());

        workspace.setFrontmost(RunningApplication{kTarget, QStringLiteral("Editor"), QStringLiteral("editor"), {}});
        // No process is given, so the target comes from the workspace's frontmost application, set
        // just above.
        const auto path = TestHelpers::runTask(screenshot.captureFrontmostWindowImage(std::nullopt, 1400, 0.65));
        QVERIFY(path);
        QCOMPARE(windows.pictured, QList<quint32>{1});
        const QFileInfo file(*path);
        QCOMPARE(file.absolutePath(), QFileInfo(PrivateTemp::folder()).absoluteFilePath());
        // The random part is a UUID in upper case, in groups of 8, 4, 4, 4 and 12 hex digits, so
        // captures do not share a name.
        QVERIFY(QRegularExpression(QStringLiteral("^velor-screen-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.jpg$"))
                    .match(file.fileName())
                    .hasMatch());
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(*path).constData(), &status), 0);
        // The mask keeps the permission bits and drops the file type. The picture may show
        // anything on the screen, so only its owner may read or write it.
        QCOMPARE(int(status.st_mode & 0777), 0600);
        QCOMPARE(QImageReader(*path).size(), QSize(400, 300));
        QFile::remove(*path);
    }

    void scaling_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("written");
        QTest::newRow("within the limit: unscaled") << QSize(1000, 800) << QSize(1000, 800);
        // The longer side is brought to 1400 and the other follows: 2800 is halved, so 1000
        // becomes 500. In the next row the height is the longer side.
        QTest::newRow("wide") << QSize(2800, 1000) << QSize(1400, 500);
        QTest::newRow("tall") << QSize(700, 2800) << QSize(350, 1400);
        // QSize() is invalid and means that no file is written. QSize(0, 0) would not do as the
        // expected value, since Qt counts it as valid.
        QTest::newRow("empty") << QSize(0, 0) << QSize();
    }
    void scaling()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, written);
        TestHelpers::TemporaryHome home;
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        const auto path = WindowScreenshot::writeScreenContextJPEG(image, 1400, 0.65);
        QCOMPARE(path.has_value(), written.isValid());
        if (path) {
            QCOMPARE(QImageReader(*path).size(), written);
            QFile::remove(*path);
        }
    }

    // Under a real X server with a window manager: the GTK host's window, in its colour and at its
    // size, from the screen's pixels and, under a compositing manager, from the window's own
    // pixmap; Velor's own process gives none.
    void anotherProcessWindowOnX11_data()
    {
        QTest::addColumn<bool>("compositing");
        QTest::newRow("screen pixels") << false;
        QTest::newRow("composite pixmap") << true;
    }
    void anotherProcessWindowOnX11()
    {
        QFETCH(bool, compositing);
        // Declared first and so destroyed last: the compositor and the hosts are clients of this
        // server and go before it.
        PrivateXServer x(true);
        if (!x.isRunning())
            QSKIP("no Xvfb / openbox");
        // Stands outside the branch because it has to run until the end of the test, and QProcess
        // ends its process when it is destroyed.
        QProcess compositor;
        if (compositing) {
            if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
                QSKIP("NO XCOMPMGR: the composite pixmap path is not tested");
            QProcessEnvironment display = QProcessEnvironment::systemEnvironment();
            display.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.display()));
            compositor.setProcessEnvironment(display);
            compositor.start(QStringLiteral("xcompmgr"), QStringList{});
            QVERIFY(compositor.waitForStarted(30'000));
            // A started process is not yet a compositing manager. Going on before it owns the
            // selection could test the screen's pixels under the name of the other row.
            QVERIFY(QTest::qWaitFor([&] { return compositingManagerRuns(x.display()); }, 30'000));
        }
        TestHelpers::TemporaryHome home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.display()));
        // This and the removed address keep the GTK host away from the accessibility bus of the
        // desktop the test runs on.
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        GtkTextHost host;
        QVERIFY(host.start(environment, {QStringLiteral("velor-picture-host")}));
        // The host answers with its size, so "ok 600 400" would mean a picture of 600 by 400. The
        // test needs no fixed size, as long as the window stays within the limit of 1400.
        const QStringList painted = host.command(QStringLiteral("paint 3366cc")).split(QLatin1Char(' '));
        QCOMPARE(painted.size(), 3);
        QCOMPARE(painted.at(0), QStringLiteral("ok"));
        const QSize size(painted.at(1).toInt(), painted.at(2).toInt());

        FakeWorkspace workspace;
        X11WindowPictures pictures(x.display());
        // The test's own process counts as Velor here, which makes the host a foreign application.
        // The workspace has nothing in front; the process is passed in the call.
        WindowScreenshot screenshot(workspace, pictures, qint32(QCoreApplication::applicationPid()));
        const auto path = TestHelpers::runTask(screenshot.captureFrontmostWindowImage(host.pid, 1400, 0.65),
                                               std::chrono::seconds(30));
        QVERIFY(path);
        // QImage reads the whole file at once, so the file can go before the comparisons, which
        // leave the function when they fail.
        const QImage image(*path);
        QFile::remove(*path);
        QCOMPARE(image.size(), size);
        QVERIFY2(near(image.pixel(size.width() / 2, size.height() / 2), qRgb(0x33, 0x66, 0xcc)),
                 qPrintable(QString::number(image.pixel(size.width() / 2, size.height() / 2), 16)));

        // The same window and process as before; only the idea of which process is Velor's has
        // changed, so that is what refuses the picture.
        WindowScreenshot asHost(workspace, pictures, host.pid);
        QVERIFY(!TestHelpers::runTask(asHost.captureFrontmostWindowImage(host.pid, 1400, 0.65)));
        if (compositing) {
            // Under another window the picture is still the host's own, not what the screen shows.
            std::optional<Window> hosted;
            // The listed window is needed twice: its frame tells where to put the cover, and
            // picture() takes it directly further down.
            for (const Window &listed : pictures.windows()) {
                if (listed.processIdentifier == host.pid)
                    hosted = listed;
            }
            QVERIFY(hosted);
            GtkTextHost cover;
            QVERIFY(cover.start(environment, {QStringLiteral("velor-cover-host")}));
            QCOMPARE(cover.command(QStringLiteral("paint cc3333")).section(QLatin1Char(' '), 0, 0), QStringLiteral("ok"));
            // One chain of xdotool commands: wait until the cover exists, move it to 10 pixels
            // left of and above the host's window, wait for the move and raise it.
            QVERIFY(x.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--class"), QStringLiteral("velor-cover-host"),
                               QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(hosted->frame.x() - 10),
                               QString::number(hosted->frame.y() - 10), QStringLiteral("windowraise")}));
            // A single pixel in the middle of the host's window is enough to see which of the two
            // is on top.
            const QRect middle(hosted->frame.center(), QSize(1, 1));
            // Raising and repainting happen in other processes, so the screen is polled. Without
            // this the next picture might be taken while the host is still visible, and prove
            // nothing.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const ScreenCapture::Picture shown = X11ScreenCapture::grab(x.display(), {middle, {}, {}});
                    return shown && near(shown->pixel(0, 0), qRgb(0xcc, 0x33, 0x33));
                },
                30'000));
            const std::optional<QImage> own = pictures.picture(*hosted);
            QVERIFY(own);
            QCOMPARE(own->size(), size);
            QVERIFY2(near(own->pixel(size.width() / 2, size.height() / 2), qRgb(0x33, 0x66, 0xcc)),
                     qPrintable(QString::number(own->pixel(size.width() / 2, size.height() / 2), 16)));
            // Ended while the server is still up, with a bounded wait so that a stuck compositor
            // cannot hold the test.
            compositor.terminate();
            compositor.waitForFinished(10'000);
        }
    }
};

VELOR_TEST(WindowScreenshotTest)
#include "WindowScreenshotTest.moc"
