#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// A scrolling view that follows the keyboard: when a control inside `view` takes the keyboard's
// focus, the view scrolls (as little as it must) so the control, `margin` px round it included,
// is in sight; one taller than the view is scrolled to only when none of it shows. In a list or
// grid view the delegates made so far are kept in their order on screen in the item tree, which is
// the order Tab walks: a view makes and reuses its delegates in any order as it scrolls, and Tab
// went from a row to one far below it or out of the list. So Tab goes from row to row, and the row
// after the focused one is made as the view scrolls to it.
//
// `view` is a Flickable (a ListView, a GridView) or a ScrollView (its Flickable is used). GUI thread.
class FocusReveal : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)

public:
    explicit FocusReveal(QObject *parent = nullptr);

    [[nodiscard]] QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    [[nodiscard]] qreal margin() const { return m_margin; }
    void setMargin(qreal margin);

    // Scrolls `flickable` so `item` (inside its content) is in sight with `margin` round it.
    static void reveal(QQuickItem *flickable, QQuickItem *item, qreal margin);

Q_SIGNALS:
    void viewChanged();
    void marginChanged();

private Q_SLOTS:
    void orderSoon();
    void contentGrew();

private:
    [[nodiscard]] QQuickItem *flickable() const;
    void followWindow();
    void focusMoved();
    void orderDelegates();

    QPointer<QQuickItem> m_view;
    QPointer<QQuickWindow> m_window;
    // The control last scrolled into sight.
    QPointer<QQuickItem> m_revealed;
    qreal m_margin = 8;
    bool m_ordering = false;
    QMetaObject::Connection m_focusConnection;
    QList<QMetaObject::Connection> m_viewConnections;
};
