#include "app/ButtonAccessibility.h"

#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuick/private/qquickitem_p.h>

#include <QAccessible>
#include <QMetaObject>
#include <QQuickItem>

namespace {

class ButtonAccessible final : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    // One action per button, Press: a toggle's Toggle is the same act (a switch listed both), and
    // a menu entry, which Qt gives SetFocus alone, is pressed to run it.
    [[nodiscard]] QStringList actionNames() const override
    {
        QStringList names = QAccessibleQuickItem::actionNames();
        names.removeAll(QAccessibleActionInterface::toggleAction());
        if (!names.contains(QAccessibleActionInterface::pressAction()))
            names.prepend(QAccessibleActionInterface::pressAction());
        return names;
    }

    // A button that takes no input says so (a menu's "Move Up" at the top was drawn disabled and
    // reported enabled).
    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleQuickItem::state();
        if (item() && !item()->isEnabled())
            state.disabled = true;
        return state;
    }

    void doAction(const QString &actionName) override
    {
        const bool press = actionName == QAccessibleActionInterface::pressAction();
        const bool toggle = actionName == QAccessibleActionInterface::toggleAction();
        if ((!press && !toggle) || handledByTheView(actionName)) {
            QAccessibleQuickItem::doAction(actionName);
            return;
        }
        QQuickItem *button = item();
        if (!button || !button->isEnabled())
            return;
        // As a click does: the state first (the view hears toggled), then the click.
        if (button->property("checkable").toBool()) {
            QMetaObject::invokeMethod(button, "toggle");
            QMetaObject::invokeMethod(button, "toggled");
        }
        QMetaObject::invokeMethod(button, "clicked");
    }

private:
    [[nodiscard]] bool handledByTheView(const QString &actionName) const
    {
        const QByteArray function = "accessible" + actionName.toLatin1() + "Action()";
        if (object()->metaObject()->indexOfMethod(function.constData()) != -1)
            return true;
        QQuickAccessibleAttached *attached = QQuickAccessibleAttached::attachedProperties(item());
        if (!attached)
            return false;
        QStringList connected;
        attached->availableActions(&connected);
        return connected.contains(actionName);
    }
};

QAccessibleInterface *buttonFactory(const QString &, QObject *object)
{
    if (!object || !object->inherits("QQuickAbstractButton"))
        return nullptr;
    auto *item = static_cast<QQuickItem *>(object);
    if (!QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    return new ButtonAccessible(item);
}

} // namespace

namespace ButtonAccessibility {

void install()
{
    // Qt Quick's own factory is installed as its library loads; the latest installed is asked first.
    QAccessible::installFactory(&buttonFactory);
}

} // namespace ButtonAccessibility
