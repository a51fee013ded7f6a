#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The keyboard held by what lies over a window's page: a sheet, a question, a popup, a popover, a
// menu, the modal card, the first run's views. While `active`:
// - the keyboard's focus is inside `scope`: on `initialFocus` when set, else on the scope itself
//   (what it declares `focus: true` within, or nothing, so the first Tab reaches its first control);
// - Tab and Shift+Tab go round the scope's controls and never leave it;
// - no window shortcut fires under a scope that is not a popup's (a popup's modality keeps them
//   already), so Escape, Ctrl+F … never act on the page under it;
// - Escape that reaches the scope unhandled is `escapePressed`, when something listens to it.
// When it ends, the focus goes back to the control that had it as it began, with its ring when the
// keyboard had brought it there; when that control is gone, to the one that opened the holder it
// lay in (a row's "…" for the sheet its menu opened), else into the holder still open under it.
// A holder begun later that still holds the keyboard keeps it.
//
// `scope` must be a focus scope: a FocusScope, or a popup's own item. For a popup, `popup` sets
// both: its item is the scope and the holder is active while the popup is visible. Holders nest:
// the newest active one of a window holds its keyboard. GUI thread.
class ModalFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(QObject *popup READ popup WRITE setPopup NOTIFY popupChanged)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QQuickItem *initialFocus READ initialFocus WRITE setInitialFocus NOTIFY initialFocusChanged)
    // The control the focus goes back to (none while inactive, or when nothing had the focus).
    Q_PROPERTY(QQuickItem *opener READ opener NOTIFY openerChanged)

public:
    explicit ModalFocus(QObject *parent = nullptr);
    ~ModalFocus() override;

    [[nodiscard]] QQuickItem *scope() const { return m_scope; }
    void setScope(QQuickItem *scope);
    [[nodiscard]] QObject *popup() const { return m_popup; }
    void setPopup(QObject *popup);
    [[nodiscard]] bool isActive() const { return m_active; }
    void setActive(bool active);
    [[nodiscard]] QQuickItem *initialFocus() const { return m_initialFocus; }
    void setInitialFocus(QQuickItem *item);
    [[nodiscard]] QQuickItem *opener() const;

    // Puts the keyboard's focus on `item` (inside the scope) as the opening does: with its ring
    // when the keyboard opened the holder. A view's own default that comes later (a page of
    // steps) uses it.
    Q_INVOKABLE void focusItem(QQuickItem *item);

Q_SIGNALS:
    void scopeChanged();
    void popupChanged();
    void activeChanged();
    void initialFocusChanged();
    void openerChanged();
    void escapePressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void followPopup();
    void scopeMayTakeFocus();
    void menuOpened();

private:
    void begin();
    void end();
    void takeFocus();
    [[nodiscard]] bool holdsFocus() const;
    [[nodiscard]] bool isPopupScope() const;
    [[nodiscard]] bool canTake(QQuickItem *item) const;
    // The scope's first (or last) control in the order Tab walks.
    [[nodiscard]] QQuickItem *edgeControl(bool first) const;
    [[nodiscard]] QQuickWindow *window() const;

    QPointer<QQuickItem> m_scope;
    QPointer<QObject> m_popup;
    QPointer<QQuickItem> m_initialFocus;
    bool m_active = false;
    // Held: begun and not yet ended (the scope may have had no window when `active` came).
    bool m_holding = false;
    // The opener first, then the openers of the holders it lay in, outermost last.
    QList<QPointer<QQuickItem>> m_openers;
    // The keyboard brought the focus to the opener: it comes back with its ring.
    bool m_byKeyboard = false;
    QPointer<QQuickWindow> m_window;
    // While the scope cannot take the focus yet.
    QMetaObject::Connection m_waitForScope;
    QMetaObject::Connection m_waitForEnabled;
    QMetaObject::Connection m_menuOpened;
};
