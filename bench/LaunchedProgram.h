#pragma once

// A program a benchmark starts on a display of its own (Velor, the floor), with its output read as
// it comes; ended when it goes.
#include "support/PrivateXServer.h"

#include "platform/system/linux/XcbDisplay.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <memory>

struct LaunchedProgram {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray output;
    QElapsedTimer sinceStart;
    int timeoutMs = 30'000;

    // Starts `program` with its standard output and error merged.
    static std::unique_ptr<LaunchedProgram> start(const QString &program, const QProcessEnvironment &environment,
                                                  int timeoutMs = 30'000)
    {
        auto launched = std::make_unique<LaunchedProgram>();
        launched->timeoutMs = timeoutMs;
        launched->process->setProcessEnvironment(environment);
        launched->process->setProcessChannelMode(QProcess::MergedChannels);
        launched->sinceStart.start();
        launched->process->start(program, {});
        return launched;
    }

    // Reads the output until `line` is in it; the milliseconds since the start, or -1 after the
    // time-out or the program's end.
    double waitFor(const QByteArray &line)
    {
        while (!output.contains(line)) {
            if (process->state() == QProcess::NotRunning || sinceStart.elapsed() > timeoutMs)
                return -1;
            process->waitForReadyRead(100);
            output += process->readAll();
        }
        return double(sinceStart.nsecsElapsed()) / 1e6;
    }

    ~LaunchedProgram()
    {
        process->terminate();
        if (!process->waitForFinished(10'000)) {
            process->kill();
            process->waitForFinished();
        }
    }
};

// Whether `x`, a display of the benchmark's own, runs; when it does not, the benchmark is marked
// skipped.
inline bool displayRuns(const PrivateXServer &x, benchmark::State &state)
{
    if (x.isRunning())
        return true;
    state.SkipWithError("no Xvfb for a display of the benchmark's own");
    return false;
}

// A first start on `x` in a fresh home: the home's XDG folders, no session bus (nothing of a real
// desktop is reached), the leak checker quiet about a process ended from outside, and no scene graph
// or graphics interface chosen by the environment.
inline QProcessEnvironment freshHomeEnvironment(const PrivateXServer &x, const QTemporaryDir &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.display()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    environment.remove(QStringLiteral("QSG_RHI_BACKEND"));
    return environment;
}

// Asks every shown window named `name` on `x` to close, as a window manager does when the user
// presses its close key (WM_DELETE_WINDOW): a key sent through the window manager depends on which
// window it lets have the focus, which a display that has seen many windows come and go (with
// their ids given out again) does not always give the newest. True when a window was asked.
inline bool closeWindowsNamed(const PrivateXServer &x, const QString &name)
{
    const QStringList windows = x.xdotoolLines({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name});
    const XcbDisplay display = XcbDisplay::open(x.display());
    if (!display.connection)
        return false;
    const XcbConnection connection(display.connection);
    const xcb_atom_t protocols = xcbAtom(display.connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = xcbAtom(display.connection, "WM_DELETE_WINDOW");
    bool asked = false;
    for (const QString &window : windows) {
        bool ok = false;
        const xcb_window_t id = window.toUInt(&ok);
        if (!ok)
            continue;
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(display.connection, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        asked = true;
    }
    std::free(xcb_get_input_focus_reply(display.connection, xcb_get_input_focus(display.connection), nullptr));
    return asked;
}
