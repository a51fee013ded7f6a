#include "app/MainWindowScene.h"

#include "platform/system/MemoryRelease.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QPixmapCache>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtGui/private/qfont_p.h>
#include <QtQuick/private/qquickpixmapcache_p.h>
#include <QtQuick/private/qquickwindow_p.h>
#include <QtQuick/private/qsgsoftwarerenderloop_p.h>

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
        if (m_window)
            releaseSoftwareScene(*m_window);
        if (m_engine) {
            m_engine->collectGarbage();
            m_engine->trimComponentCache();
        }
        QPixmapCache::clear();
        QQuickPixmap::purgeCache(); // the images no item shows any more
        // The font engines no remaining text holds: their faces (the CJK ones hold megabytes of
        // tables, and keep their font files mapped) and glyph caches go with them.
        QFontCache::instance()->clear();
        MemoryRelease::returnFreedMemory();
        Q_EMIT released();
    });
}

// The software render loop's class is not exported: the undefined-behaviour sanitizer's check of
// its dynamic type would need its type information.
__attribute__((no_sanitize("vptr"))) void MainWindowScene::releaseSoftwareScene(QQuickWindow &window)
{
    // The graphics render loops drop a hidden window's scene graph themselves (it is not
    // persistent); the software one keeps it, and with it the nodes of the items just deleted
    // (their glyph runs hold the font engines), until the window's next frame. Its backing store,
    // a full window of pixels shared with the X server, it keeps too. Both are made again on
    // the first frame after the window is shown.
    QSGRenderLoop *const loop = QSGRenderLoop::instance();
    if (!loop || !loop->inherits("QSGSoftwareRenderLoop"))
        return;
    QQuickWindowPrivate::get(&window)->cleanupNodesOnShutdown();
    auto *const software = static_cast<QSGSoftwareRenderLoop *>(loop);
    // show() makes a new one for a window it has none of; a hidden window draws no frame.
    delete software->m_backingStores.take(&window);
}

void MainWindowScene::restore()
{
    QQuickWindow *const window = m_window;
    if (!m_released || !window)
        return;
    m_released = false;
    if (QObject *loader = pageLoader(*window))
        loader->setProperty("active", true);
    Q_EMIT restored();
}
