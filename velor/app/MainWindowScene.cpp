#include "app/MainWindowScene.h"

#include "platform/system/MemoryRelease.h"

#include <QCoreApplication>
#include <QPixmapCache>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtGui/private/qfont_p.h>

#include <deque>

MainWindowScene::MainWindowScene(QQuickWindow &window, QQmlEngine &engine)
    : m_window(&window)
    , m_engine(&engine)
{
    // Hidden, the window keeps neither its scene graph nor its graphics resources.
    window.setPersistentSceneGraph(false);
    window.setPersistentGraphics(false);
    connect(&window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            restore();
        else
            release();
    });
}

QObject *MainWindowScene::pageLoader(QQuickWindow &window)
{
    // Breadth first: the page's own loaders lie deeper than the window's.
    std::deque<QQuickItem *> items{window.contentItem()};
    while (!items.empty()) {
        QQuickItem *item = items.front();
        items.pop_front();
        if (item->inherits("QQuickLoader"))
            return item;
        const QList<QQuickItem *> children = item->childItems();
        items.insert(items.end(), children.begin(), children.end());
    }
    return nullptr;
}

void MainWindowScene::release()
{
    QQuickWindow *const window = m_window;
    if (m_released || !window)
        return;
    m_released = true;
    if (QObject *loader = pageLoader(*window))
        loader->setProperty("active", false);
    window->releaseResources();
    // The page's items are deleted later; at the next turn of the event loop they go, and what
    // they held is collected and handed back.
    QTimer::singleShot(0, this, [this] {
        if (!m_released)
            return;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the page's items
        if (m_engine) {
            m_engine->collectGarbage();
            m_engine->trimComponentCache();
        }
        QPixmapCache::clear();
        // The font engines no remaining text holds: their faces (the CJK ones hold megabytes of
        // tables, and keep their font files mapped) and glyph caches go with them.
        QFontCache::instance()->clear();
        MemoryRelease::returnFreedMemory();
        Q_EMIT released();
    });
}

void MainWindowScene::restore()
{
    QQuickWindow *const window = m_window;
    if (!m_released || !window)
        return;
    m_released = false;
    if (QObject *loader = pageLoader(*window))
        loader->setProperty("active", true);
}
