#pragma once

#include "platform/time/Scheduler.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QQmlEngine;
class QQuickWindow;

// What a refused start shows where the desktop has no notification service: a small window of
// Velor's own with the title, the reason in words and OK. It closes when the user closes it, or by
// itself after kCloseBound. GUI thread.
class RefusedStartWindow final : public QObject {
    Q_OBJECT

public:
    // A start nobody attends (at login before anyone is at the desk, a link opened by a script)
    // would otherwise keep its process and window for good; a minute is long enough to read two
    // sentences and come back to the desk after a glance elsewhere.
    static constexpr std::chrono::seconds kCloseBound { 60 };

    RefusedStartWindow(QString title, QString reason, QObject *parent = nullptr);
    ~RefusedStartWindow() override;

    // Whether this process draws on a screen someone looks at (X11 or Wayland), not offscreen.
    [[nodiscard]] static bool hasDisplay();

    // Makes and shows the window and gives it the keyboard; false when it could not be made
    // (closed() does not come then).
    bool show();
    [[nodiscard]] QQuickWindow *window() const { return m_window.get(); }

Q_SIGNALS:
    // Once, as the window closes.
    void closed();

private:
    void close(const char *by);

    QString m_title;
    QString m_reason;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window; // goes before its engine
    ScheduledCall m_bound;
    bool m_closed = false;
};
