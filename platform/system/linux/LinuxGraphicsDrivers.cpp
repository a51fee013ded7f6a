/*
 * Builds a text key for the graphics setup and finds the renderer's name, either through a child
 * process or in this one. The key joins the platform and display identity, the driver variables
 * that are set and one line per driver folder, in a fixed order, so equal setups give equal texts.
 * rendererFromChild() expects a program that prints one line, which can be the result of
 * rendererInProcess(). Nothing is stored here; comparing keys is left to the caller.
 */
#include "platform/system/GraphicsDrivers.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace GraphicsDrivers {

namespace {

// What picks a driver or a rendering path besides the files themselves.
constexpr const char *kEnvironment[] = {
    "DISPLAY", "QT_QPA_PLATFORM", "QT_XCB_GL_INTEGRATION", "QT_OPENGL", "LD_LIBRARY_PATH", "LIBGL_ALWAYS_SOFTWARE",
    "LIBGL_ALWAYS_INDIRECT", "LIBGL_DRIVERS_PATH", "GALLIUM_DRIVER", "MESA_LOADER_DRIVER_OVERRIDE", "DRI_PRIME",
    "__GLX_VENDOR_LIBRARY_NAME", "__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS",
};

// The server's identity and whether it offers direct and indirect rendering: an X server on the
// same display name (a virtual one, then the desktop's) may well draw differently.
QString displayIdentity()
{
    const auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    // Without an X11 connection, as on another Qt platform or with no application, the identity is
    // a fixed text and no xcb call is made.
    if (!connection)
        return QStringLiteral("no X11");
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // The vendor text in the setup data has no terminating zero, so its length must be passed
    // along.
    QString identity = QString::fromLatin1(xcb_setup_vendor(setup), xcb_setup_vendor_length(setup)) + QLatin1Char(' ')
                       + QString::number(setup->release_number);
    const char *extensions[] = {"GLX", "DRI2", "DRI3"};
    xcb_query_extension_cookie_t cookies[std::size(extensions)];
    // All the queries are sent before the first reply is awaited, so the three share one round
    // trip to the server instead of taking three.
    for (std::size_t i = 0; i < std::size(extensions); ++i)
        cookies[i] = xcb_query_extension(connection, std::uint16_t(std::strlen(extensions[i])), extensions[i]);
    for (std::size_t i = 0; i < std::size(extensions); ++i) {
        xcb_query_extension_reply_t *reply = xcb_query_extension_reply(connection, cookies[i], nullptr);
        // A null reply (a failed query or a lost connection) counts as an absent extension; the
        // reply belongs to the caller, and free() accepts null.
        if (reply && reply->present)
            identity += QLatin1Char(' ') + QLatin1String(extensions[i]);
        std::free(reply);
    }
    return identity;
}

// One line of the key. "/x|a*,b*" lists the files in /x that match a* or b*; without a bar every
// file is listed. A missing folder gives just its name and a colon, so a driver that appears there
// later changes the key.
QString filesIn(const QString &entry)
{
    const qsizetype bar = entry.indexOf(QLatin1Char('|'));
    const QString folder = bar < 0 ? entry : entry.left(bar);
    const QStringList patterns = bar < 0 ? QStringList() : entry.mid(bar + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QString text = folder + QLatin1Char(':');
    const QDir dir(folder);
    // QDir::System lets device nodes and broken links into the list, which QDir::Files alone
    // leaves out; sorting by name keeps the text independent of the order on disk.
    for (const QFileInfo &file : dir.entryInfoList(patterns, QDir::Files | QDir::System, QDir::Name)) {
        text += QLatin1Char(' ') + file.fileName();
        // A device node counts by its name (its times follow its use); a file by its size and
        // time, those of a link's target: an upgrade replaces the file a versioned name points to.
        if (file.isFile()) {
            text += QLatin1Char('=') + QString::number(file.size()) + QLatin1Char('@')
                    + QString::number(file.lastModified().toMSecsSinceEpoch());
        }
    }
    return text;
}

QStringList defaultDriverFolders()
{
    const QString libraries = QLibraryInfo::path(QLibraryInfo::LibrariesPath);
    return {
        libraries + QStringLiteral("|libGLX_*.so.0,libEGL_*.so.0,libGL.so.1,libgallium*"),
        libraries + QStringLiteral("/dri"),
        QStringLiteral("/usr/lib/dri"),
        QStringLiteral("/usr/share/glvnd/egl_vendor.d"),
        QStringLiteral("/etc/glvnd/egl_vendor.d"),
        QStringLiteral("/dev/dri"),
    };
}

} // namespace

QString configurationKey(const QProcessEnvironment &environment)
{
    return configurationKey(environment, defaultDriverFolders());
}

QString configurationKey(const QProcessEnvironment &environment, const QStringList &driverFolders)
{
    QStringList parts;
    parts.append(QGuiApplication::platformName() + QLatin1Char(' ') + displayIdentity());
    for (const char *name : kEnvironment) {
        const QString variable = QString::fromLatin1(name);
        // A variable set to an empty value still adds "NAME=", so it differs from one that is not
        // set.
        if (environment.contains(variable))
            parts.append(variable + QLatin1Char('=') + environment.value(variable));
    }
    for (const QString &folder : driverFolders)
        parts.append(filesIn(folder));
    return parts.join(QLatin1Char('\n'));
}

std::optional<QByteArray> rendererFromChild(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess child;
    // A driver's complaints are of no use here.
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(program, arguments);
    // Also false when the program could not be started; the kill then has nothing to do. The
    // second wait reaps the killed child and is bounded too, so the call can outlast `timeoutMs`
    // by about a second.
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished(1000);
        return std::nullopt;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    const QByteArray output = child.readAllStandardOutput();
    // The closing newline shows that the output was written to its end; with none, even for empty
    // output, the result is none. A lone newline passes and yields the empty text that stands for
    // no OpenGL.
    if (!output.endsWith('\n'))
        return std::nullopt;
    return output.left(output.indexOf('\n')).trimmed();
}

QByteArray rendererInProcess()
{
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    // The surface takes the format the context really got, which may differ from the one
    // requested; makeCurrent() needs the two to be compatible.
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    const auto *renderer = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    // Copied while the context is current, because the string belongs to the driver; a null result
    // becomes an empty text.
    QByteArray text(renderer ? renderer : "");
    context.doneCurrent();
    return text;
}

} // namespace GraphicsDrivers
