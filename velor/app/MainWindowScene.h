#pragma once

#include <QObject>
#include <QPointer>

class QQmlEngine;
class QQuickWindow;

// A tray application spends most of its life with its main window closed. While the window is
// hidden its page is unloaded and the scene's caches are dropped (the scene graph with its
// textures and glyphs, components no longer used, pixmaps, the font engines no text holds any
// more), and the memory freed goes back to the system, so idle memory falls back. Showing the window loads the page again, from QML compiled
// ahead of time. The sheets over the page stay: a question asked while the window is closed is
// there when it opens. Its owner destroys it before the window (a window being destroyed hides
// itself too).
class MainWindowScene final : public QObject {
    Q_OBJECT

public:
    MainWindowScene(QQuickWindow &window, QQmlEngine &engine);

    // The loader of the window's page: the Loader nearest the root of its items; none without one.
    [[nodiscard]] static QObject *pageLoader(QQuickWindow &window);
    [[nodiscard]] bool isReleased() const { return m_released; }

Q_SIGNALS:
    // The scene was released and the freed memory handed back.
    void released();
    // The window was shown again after a release: its page is loading.
    void restored();

private:
    void release();
    void restore();
    static void releaseSoftwareScene(QQuickWindow &window);
    QPointer<QQuickWindow> m_window;
    QPointer<QQmlEngine> m_engine;
    bool m_released = false;
};
