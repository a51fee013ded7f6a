#include "app/ModalFocus.h"

#include <QtQuick/private/qquickitem_p.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QScopeGuard>

namespace {

// The holders that hold a keyboard, in the order they began (every window's).
QList<ModalFocus *> &holding()
{
    static QList<ModalFocus *> list;
    return list;
}

bool contains(const QQuickItem *scope, const QQuickItem *item)
{
    return scope && item && (scope == item || scope->isAncestorOf(item));
}

// A window shortcut is looked up before any item sees its key, and the key goes to the focused item
// alone (not up its parents), so a scope cannot refuse it as keys: this filter does, for a key that
// goes to an item inside a scope that is not a popup's (a modal popup keeps the shortcuts under it
// already, and its own must fire).
class ShortcutGuard final : public QObject {
public:
    static void follow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        auto *item = qobject_cast<QQuickItem *>(watched);
        if (!item || !item->window())
            return false;
        for (qsizetype i = holding().size() - 1; i >= 0; --i) {
            ModalFocus *holder = holding().at(i);
            if (!holder->scope() || holder->scope()->window() != item->window())
                continue;
            // The newest holder of the window decides.
            if (contains(holder->scope(), item) && !holder->scope()->inherits("QQuickPopupItem")) {
                event->accept();
                return true;
            }
            return false;
        }
        return false;
    }
};

void ShortcutGuard::follow()
{
    static ShortcutGuard *guard = nullptr;
    const bool wanted = std::any_of(holding().cbegin(), holding().cend(), [](const ModalFocus *holder) {
        return holder->scope() && !holder->scope()->inherits("QQuickPopupItem");
    });
    if (wanted && !guard && QCoreApplication::instance()) {
        guard = new ShortcutGuard;
        guard->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(guard);
    } else if (!wanted && guard) {
        delete guard;
        guard = nullptr;
    }
}

// Whether the user's last press was a key's (not a button's of the pointer): whether the keyboard
// opened a holder, which then shows its focus with the ring.
class LastInput final : public QObject {
public:
    static bool wasKey() { return watch().m_key; }
    static void start() { (void)watch(); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            m_key = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
            m_key = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    static LastInput &watch()
    {
        static LastInput *input = [] {
            auto *made = new LastInput;
            if (QCoreApplication::instance()) {
                made->setParent(QCoreApplication::instance());
                QCoreApplication::instance()->installEventFilter(made);
            }
            return made;
        }();
        return *input;
    }
    bool m_key = false;
};

} // namespace

ModalFocus::ModalFocus(QObject *parent) : QObject(parent) { LastInput::start(); }

ModalFocus::~ModalFocus()
{
    // A view made away while it holds (its loader went) gives the focus back as a close does.
    end();
    holding().removeAll(this);
    ShortcutGuard::follow();
}

void ModalFocus::setScope(QQuickItem *scope)
{
    if (scope == m_scope)
        return;
    if (m_holding)
        end();
    if (m_scope) {
        m_scope->removeEventFilter(this);
        disconnect(m_scope, nullptr, this, nullptr);
    }
    m_scope = scope;
    if (m_scope) {
        // Tab from inside stops at the scope's edge and goes round; from outside it passes it by.
        QQuickItemPrivate::get(m_scope)->isTabFence = true;
        if (!m_scope->isFocusScope())
            qWarning("ModalFocus: the scope %s is not a focus scope", qPrintable(m_scope->objectName()));
        m_scope->installEventFilter(this);
        // A scope made before its window (a popup's item) begins once it has one.
        connect(m_scope, &QQuickItem::windowChanged, this, [this] {
            if (m_active && !m_holding)
                begin();
        });
    }
    Q_EMIT scopeChanged();
    if (m_active)
        begin();
}

void ModalFocus::setPopup(QObject *popup)
{
    if (popup == m_popup)
        return;
    if (m_popup)
        disconnect(m_popup, nullptr, this, nullptr);
    m_popup = popup;
    if (m_popup) {
        // By name: the popup types are Qt Quick Templates', which the core library does not link.
        const QMetaObject *type = m_popup->metaObject();
        const QMetaMethod follow = metaObject()->method(metaObject()->indexOfSlot("followPopup()"));
        for (const char *signal : {"visibleChanged()", "contentItemChanged()"}) {
            const int index = type->indexOfSignal(signal);
            if (index >= 0)
                connect(m_popup, type->method(index), this, follow);
        }
    }
    Q_EMIT popupChanged();
    followPopup();
}

void ModalFocus::followPopup()
{
    if (!m_popup)
        return;
    // A popup's content lies in the popup's own item, a focus scope.
    auto *content = m_popup->property("contentItem").value<QQuickItem *>();
    const bool visible = m_popup->property("visible").toBool();
    if (!visible)
        setActive(false);
    if (content && content->parentItem())
        setScope(content->parentItem());
    if (visible)
        setActive(true);
}

void ModalFocus::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    if (m_active)
        begin();
    else
        end();
}

void ModalFocus::setInitialFocus(QQuickItem *item)
{
    if (item == m_initialFocus)
        return;
    m_initialFocus = item;
    Q_EMIT initialFocusChanged();
}

QQuickItem *ModalFocus::opener() const
{
    return m_openers.isEmpty() ? nullptr : m_openers.constFirst().data();
}

QQuickWindow *ModalFocus::window() const { return m_scope ? m_scope->window() : nullptr; }

bool ModalFocus::isPopupScope() const { return m_scope && m_scope->inherits("QQuickPopupItem"); }

void ModalFocus::begin()
{
    if (m_holding || !m_scope || !m_scope->window())
        return;
    m_window = m_scope->window();
    m_openers.clear();
    QQuickItem *focused = m_window->activeFocusItem();
    if (focused && !contains(m_scope, focused)) {
        m_openers << focused;
        // Inside a holder still open: should the control go with it, that holder's opener next.
        for (qsizetype i = holding().size() - 1; i >= 0; --i) {
            const ModalFocus *outer = holding().at(i);
            if (outer->window() == m_window && contains(outer->m_scope, focused)) {
                m_openers << outer->m_openers;
                break;
            }
        }
    }
    // The keyboard opened it when the user's last press was a key's (a menu's entry taken with
    // Return has no ring of its own to tell).
    m_byKeyboard = LastInput::wasKey();
    m_holding = true;
    holding().append(this);
    ShortcutGuard::follow();
    takeFocus();
    Q_EMIT openerChanged();
}

void ModalFocus::end()
{
    if (!m_holding)
        return;
    m_holding = false;
    disconnect(m_waitForScope);
    disconnect(m_waitForEnabled);
    disconnect(m_menuOpened);
    const qsizetype place = holding().indexOf(this);
    holding().removeAll(this);
    ShortcutGuard::follow();
    // The next opening starts on the scope again, not on the control Tab had reached (the same
    // card shows another page then); a popup's item keeps what it declares. Once the focus is
    // elsewhere, so nothing is told of it.
    const auto startAfresh = qScopeGuard([this] {
        if (m_scope && !isPopupScope()) {
            if (QQuickItem *inner = m_scope->scopedFocusItem(); inner && !inner->hasActiveFocus())
                inner->setFocus(false);
        }
    });
    const QList<QPointer<QQuickItem>> openers = std::exchange(m_openers, {});
    Q_EMIT openerChanged();
    if (!m_window)
        return;
    // The newest holder left of this window: one begun since keeps the keyboard it has.
    ModalFocus *newest = nullptr;
    qsizetype newestPlace = -1;
    for (qsizetype i = holding().size() - 1; i >= 0; --i) {
        if (holding().at(i)->window() == m_window) {
            newest = holding().at(i);
            newestPlace = i;
            break;
        }
    }
    if (newest && newestPlace >= place) {
        if (!newest->holdsFocus())
            newest->takeFocus();
        return;
    }
    for (const QPointer<QQuickItem> &opener : openers) {
        if (canTake(opener)) {
            opener->forceActiveFocus(m_byKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
            return;
        }
    }
    if (newest)
        newest->m_scope->forceActiveFocus(Qt::OtherFocusReason);
}

void ModalFocus::takeFocus()
{
    if (!m_scope)
        return;
    disconnect(m_waitForScope);
    disconnect(m_waitForEnabled);
    disconnect(m_menuOpened);
    // A scope that is still coming (faded in, enabled by its own binding a moment later) cannot
    // take the focus yet: as soon as it can.
    if (!m_scope->isVisible() || !m_scope->isEnabled()) {
        m_waitForScope = connect(m_scope, &QQuickItem::visibleChanged, this, &ModalFocus::scopeMayTakeFocus);
        m_waitForEnabled = connect(m_scope, &QQuickItem::enabledChanged, this, &ModalFocus::scopeMayTakeFocus);
        return;
    }
    QQuickItem *target = m_initialFocus && contains(m_scope, m_initialFocus) ? m_initialFocus.data() : m_scope.data();
    target->forceActiveFocus(m_byKeyboard && target != m_scope ? Qt::TabFocusReason : Qt::OtherFocusReason);
    // A popup's own item tells a screen reader nothing as it takes the focus, nor does a scope
    // inside it that keeps no control focused: the focus goes on to the popup's first control then.
    // What the view declares focused itself (a field, an editor's sink that keeps its fields
    // unfocused) keeps it, whether or not a screen reader listens. A menu keeps its own: its
    // arrows bring its entries.
    QQuickItem *focused = m_window ? m_window->activeFocusItem() : nullptr;
    const bool menu = m_popup && m_popup->inherits("QQuickMenu");
    if (target == m_scope && isPopupScope() && !menu
        && (!focused || focused == m_scope || (focused->isFocusScope() && !focused->activeFocusOnTab()))) {
        if (QQuickItem *first = edgeControl(true))
            first->forceActiveFocus(m_byKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
    }
    // A menu the keyboard opened starts on its first entry, which a screen reader hears (one the
    // pointer opened waits for the arrows, as menus do): once it is open, the menu having set its
    // own current entry as it opens.
    if (menu && m_byKeyboard) {
        const int opened = m_popup->metaObject()->indexOfSignal("opened()");
        if (opened >= 0)
            m_menuOpened = connect(m_popup, m_popup->metaObject()->method(opened), this,
                                   metaObject()->method(metaObject()->indexOfSlot("menuOpened()")));
    }
}

void ModalFocus::scopeMayTakeFocus()
{
    if (!m_scope || !m_scope->isVisible() || !m_scope->isEnabled())
        return;
    disconnect(m_waitForScope);
    disconnect(m_waitForEnabled);
    if (m_holding)
        takeFocus();
}

void ModalFocus::menuOpened()
{
    disconnect(m_menuOpened);
    if (m_holding && m_popup && m_popup->property("currentIndex").toInt() < 0)
        m_popup->setProperty("currentIndex", 0);
}

void ModalFocus::focusItem(QQuickItem *item)
{
    if (item && m_holding && contains(m_scope, item))
        item->forceActiveFocus(m_byKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

bool ModalFocus::holdsFocus() const
{
    return m_window && contains(m_scope, m_window->activeFocusItem());
}

bool ModalFocus::canTake(QQuickItem *item) const
{
    if (!item || item->window() != m_window || !item->isVisible() || !item->isEnabled())
        return false;
    // Never under a holder still open: inside the newest one of the window.
    for (qsizetype i = holding().size() - 1; i >= 0; --i) {
        const ModalFocus *holder = holding().at(i);
        if (holder->window() == m_window)
            return contains(holder->m_scope, item);
    }
    return true;
}

QQuickItem *ModalFocus::edgeControl(bool first) const
{
    // Without its fence the chain goes from the scope into it, to its first control; from there,
    // with the fence, back round to its last.
    QQuickItemPrivate *scope = QQuickItemPrivate::get(m_scope);
    scope->isTabFence = false;
    QQuickItem *start = m_scope->nextItemInFocusChain(true);
    scope->isTabFence = true;
    if (!start || start == m_scope || !contains(m_scope, start))
        return nullptr;
    if (first)
        return start;
    QQuickItem *last = start->nextItemInFocusChain(false);
    return contains(m_scope, last) && last != m_scope ? last : start;
}

bool ModalFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_scope || !m_holding || event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (tab && (key->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier && m_window) {
        // Tab that reaches the scope was not a control's: the focus is on a view that Tab does not
        // stop at (the scope itself, a loader, a page). Qt would walk the chain from the window's
        // root, under the scope: from the focus instead, round inside.
        const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        QQuickItem *focused = m_window->activeFocusItem();
        QQuickItem *next = focused && focused != m_scope && contains(m_scope, focused) ? focused->nextItemInFocusChain(forward) : nullptr;
        if (!next || next == m_scope || !contains(m_scope, next))
            next = edgeControl(forward);
        if (next && next != focused)
            next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        key->accept();
        return true;
    }
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier
        && isSignalConnected(QMetaMethod::fromSignal(&ModalFocus::escapePressed))) {
        key->accept();
        Q_EMIT escapePressed();
        return true;
    }
    return false;
}
