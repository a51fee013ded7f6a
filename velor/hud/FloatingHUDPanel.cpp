#include "hud/FloatingHUDPanel.h"

#include "platform/windows/FloatingPanelSystem.h"

#include <QKeyEvent>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QSurfaceFormat>

#include <functional>

namespace {

// A shape's contents are drawn inside it: the walk does not go into them (a capsule's moving
// waveform is never looked at).
void collectShapes(QQuickItem *item, std::vector<FloatingHUDPanel::Shape> &shapes)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    const QVariant radius = item->property("shapeRadius");
    if (radius.isValid()) {
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const qreal scale = item->height() > 0 ? rect.height() / item->height() : 1;
        shapes.push_back({rect, radius.toReal() * scale});
        return;
    }
    for (QQuickItem *child : item->childItems())
        collectShapes(child, shapes);
}

} // namespace

FloatingHUDPanel::FloatingHUDPanel(Input input, QWindow *transientParent, Focus focus)
    : m_focus(focus)
{
    // A panel the user may choose is an ordinary window to the window manager (a tool window is
    // left out of the window switcher); it is still shown without being activated (below).
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    flags |= focus == Focus::whenChosen ? Qt::Window : (Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    if (input == Input::clickThrough)
        flags |= Qt::WindowTransparentForInput;
    setFlags(flags);
    setTitle(QStringLiteral("Velor"));
    if (transientParent) {
        setTransientParent(transientParent);
        // An attached panel (caption strip, tip) goes with the panel it is attached to: X11 leaves
        // a transient window on screen when its parent goes.
        connect(transientParent, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible)
                closePanel();
        });
        connect(transientParent, &QObject::destroyed, this, &FloatingHUDPanel::closePanel);
    }
    // Shown without taking the focus from the application in front: Qt maps the window with a
    // _NET_WM_USER_TIME of 0, which tells the window manager not to focus it.
    setProperty("_q_showWithoutActivating", true);
    m_translucent = FloatingPanelSystem::shared().compositing();
    if (m_translucent) {
        QSurfaceFormat surface = format();
        surface.setAlphaBufferSize(8);
        setFormat(surface);
        setColor(Qt::transparent);
    } else {
        setColor(Qt::black);
        connect(this, &QQuickWindow::afterAnimating, this, &FloatingHUDPanel::updateShape);
    }
}

FloatingHUDPanel::~FloatingHUDPanel()
{
    // The content goes while the window still stands: its images give their textures back to the
    // scene graph, which the window's own teardown then releases.
    delete m_content.data();
}

void FloatingHUDPanel::setContent(QQuickItem *root)
{
    delete m_content;
    m_content = root;
    if (!root)
        return;
    root->setParent(contentItem());
    root->setParentItem(contentItem());
    const auto fit = [this] { resize(fittingSize()); };
    connect(root, &QQuickItem::widthChanged, this, fit);
    connect(root, &QQuickItem::heightChanged, this, fit);
    fit();
}

QSize FloatingHUDPanel::fittingSize() const
{
    if (!m_content)
        return size();
    return QSize(int(std::ceil(m_content->width())), int(std::ceil(m_content->height())));
}

void FloatingHUDPanel::orderFrontRegardless()
{
    if (m_closed)
        return;
    if (!isVisible()) {
        create();
        FloatingPanelSystem::shared().prepare(*this, m_focus == Focus::whenChosen);
        updateShape();
        show();
    }
    raise();
}

void FloatingHUDPanel::fadeIn(double seconds)
{
    if (m_fade)
        m_fade->stop();
    if (!m_translucent || seconds <= 0 || !contentItem()) {
        setAlpha(1);
        return;
    }
    setAlpha(0);
    auto *fade = new QPropertyAnimation(contentItem(), "opacity", this);
    fade->setDuration(int(seconds * 1000));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutQuad);
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

double FloatingHUDPanel::alpha() const { return contentItem() ? contentItem()->opacity() : 1.0; }

void FloatingHUDPanel::setAlpha(double alpha)
{
    if (contentItem())
        contentItem()->setOpacity(alpha);
}

void FloatingHUDPanel::closePanel()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_fade)
        m_fade->stop();
    hide();
    deleteLater();
}

bool FloatingHUDPanel::announce(const QString &text)
{
    QQuickItem *announcer = m_content ? m_content->findChild<QQuickItem *>(QStringLiteral("announcer")) : nullptr;
    return announcer && QMetaObject::invokeMethod(announcer, "announce", Q_ARG(QVariant, QVariant(text)));
}

void FloatingHUDPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape is the panel's, also when nothing is bound to it.
        if (onEscape) {
            const auto escape = onEscape;
            escape();
        }
        event->accept();
        return;
    }
    QQuickWindow::keyPressEvent(event);
}

bool FloatingHUDPanel::event(QEvent *event)
{
    // The cancel command of the window system (a shortcut override of Escape) runs the same action.
    if (event->type() == QEvent::ShortcutOverride) {
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    return QQuickWindow::event(event);
}

void FloatingHUDPanel::updateShape()
{
    if (m_translucent)
        return;
    // Runs before every frame: while the shapes stay where they are (a waveform moves inside
    // them) it only looks, and the region is built again only when one of them moved.
    m_shapesNow.clear();
    if (m_content)
        collectShapes(m_content, m_shapesNow);
    if (m_shapesNow == m_shapes && m_shaped)
        return;
    std::swap(m_shapes, m_shapesNow);
    m_shaped = true;
    QPainterPath path;
    for (const Shape &shape : m_shapes)
        path.addRoundedRect(shape.rect, shape.radius, shape.radius);
    QRegion region;
    for (const QPolygonF &polygon : path.toSubpathPolygons())
        region += QRegion(polygon.toPolygon());
    if (region == m_shape)
        return;
    m_shape = region;
    // An empty mask would show the whole window: a 1-pixel corner stands in for "nothing".
    setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
}
