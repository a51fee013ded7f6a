#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegion>

#include <functional>
#include <vector>

class QPropertyAnimation;

// A HUD panel: a frameless window that floats above every application, on every desktop, and is
// shown without activating anything. By default it never takes the keyboard focus (typing goes on
// in the application in front); a panel the user works with (Focus::whenChosen) takes it when the
// user clicks it or switches to it, and is then listed in the taskbar and the window switcher.
// Under a compositing manager it is translucent and fades; without one it cuts itself to its
// visible shapes (items with a `shapeRadius` property, whose contents lie inside them) and skips
// fades, so no black box ever shows. An Escape that reaches it runs `onEscape`. A screen reader
// finds it as a window named Velor (a panel the user may choose is named for what it is).
class FloatingHUDPanel : public QQuickWindow {
    Q_OBJECT

public:
    enum class Input { receivesMouse, clickThrough };
    enum class Focus { never, whenChosen };

    explicit FloatingHUDPanel(Input input = Input::receivesMouse, QWindow *transientParent = nullptr,
                              Focus focus = Focus::never);
    ~FloatingHUDPanel() override;

    std::function<void()> onEscape;
    bool isResultCard = false;

    // Takes the root item of the panel's content (the panel owns it) and sizes the panel to it.
    void setContent(QQuickItem *root);
    [[nodiscard]] QQuickItem *content() const { return m_content; }
    // The content's size (the panel's own size without content).
    [[nodiscard]] QSize fittingSize() const;

    // Shows it above everything without activating it (never requestActivate).
    void orderFrontRegardless();
    // From transparent to opaque over `seconds`, ease-out; at once without a compositing manager.
    void fadeIn(double seconds);
    [[nodiscard]] double alpha() const;
    void setAlpha(double alpha);
    // Hides it and releases it later (pointers to it become null).
    void closePanel();
    // Tells a screen reader `text` through the content's announcer (an Announcer named
    // "announcer"), the focus staying where it is; false when the content has none.
    bool announce(const QString &text);

    [[nodiscard]] bool translucent() const { return m_translucent; }
    // The shapes the panel is cut to without compositing (empty while translucent).
    [[nodiscard]] QRegion shapeRegion() const { return m_shape; }

    // One visible shape: an item's rounded rectangle in the window.
    struct Shape {
        QRectF rect;
        qreal radius = 0;
        friend bool operator==(const Shape &, const Shape &) = default;
    };

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void updateShape();

    Focus m_focus = Focus::never;
    bool m_translucent = false;
    QPointer<QQuickItem> m_content;
    QPointer<QPropertyAnimation> m_fade;
    QRegion m_shape;
    std::vector<Shape> m_shapes;    // what m_shape was built from
    std::vector<Shape> m_shapesNow; // kept to be filled again without allocating
    bool m_shaped = false;
    bool m_closed = false;
};
