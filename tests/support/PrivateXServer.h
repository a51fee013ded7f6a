#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <memory>

// An X server of the test's own (Xvfb, with XInput 2 and XTest, and a window manager when asked).
// Key tests watch every key of their display: on a display of their own no other test's typing can
// reach them, and theirs reaches no one else. isRunning() is false when Xvfb is missing or would
// not start; such tests skip.
class PrivateXServer {
public:
    explicit PrivateXServer(bool windowManager = false);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    [[nodiscard]] bool isRunning() const { return !m_display.isEmpty(); }
    // ":N"
    [[nodiscard]] QByteArray display() const { return m_display; }
    // The server's process (a test may stop it, as a display that no longer answers); 0 when none.
    [[nodiscard]] qint64 serverProcessId() const { return m_server ? m_server->processId() : 0; }
    // Runs xdotool on this display and waits for it; true when it succeeded. Key names or X key
    // codes (105 is Right Ctrl) as xdotool takes them.
    bool xdotool(const QStringList &arguments) const;
    // The output of xdotool on this display, one entry a line.
    [[nodiscard]] QStringList xdotoolLines(const QStringList &arguments) const;

private:
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    QByteArray m_display;
};
