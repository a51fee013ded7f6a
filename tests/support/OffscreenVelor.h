#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

// The built program started headless (offscreen, no session bus, no display) in a home of its own,
// for tests of what a start does on its own.
namespace OffscreenVelor {

inline const QString kProgram = QStringLiteral(VELOR_BINARY_DIR "/bin/velor");

// What such a start runs with: its files under `home`, its runtime folder `home` itself.
inline QProcessEnvironment environmentIn(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    // The leak checker has nothing to say about a process ended from outside.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    environment.remove(QStringLiteral("DISPLAY"));
    return environment;
}
inline QProcessEnvironment environmentIn(const QTemporaryDir &home) { return environmentIn(home.path()); }

// Starts `velor` with its files under `home` and reads its output until the start's deferred work
// is done, the program ends or `timeoutMs` pass; the output read.
inline QByteArray startUntilDeferredDone(QProcess &velor, const QTemporaryDir &home, int timeoutMs)
{
    const QProcessEnvironment environment = environmentIn(home);
    velor.setProcessEnvironment(environment);
    velor.setProcessChannelMode(QProcess::MergedChannels);
    velor.start(kProgram);
    QByteArray output;
    QElapsedTimer elapsed;
    elapsed.start();
    while (!output.contains("MAC-START deferred=done") && velor.state() != QProcess::NotRunning
           && elapsed.elapsed() < timeoutMs) {
        velor.waitForReadyRead(100);
        output += velor.readAll();
    }
    return output;
}

// Ends a program started above: asked first, killed when it does not end.
inline void end(QProcess &velor)
{
    velor.terminate();
    if (!velor.waitForFinished(15'000)) {
        velor.kill();
        velor.waitForFinished();
    }
}

} // namespace OffscreenVelor
