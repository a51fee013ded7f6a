// What lies over a page holds the keyboard (ModalFocus), in a window of the design system's own
// controls: the modal card's kind of layer (an item scope), a Sheet, a VelorMenu whose entry opens
// that sheet, and a ConfirmationDialog. Each, opened with the keyboard, takes the focus; 30 Tabs
// and Shift+Tabs never leave it; no key changes the page under it (its switch, its own keys, its
// window shortcut); Escape closes it and the focus is back on the control that opened it, with its
// ring. A sheet opened from a menu's entry gives the focus back to the menu's button; a sheet
// opened inside the layer gives it back inside the layer.

#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using QuickItems::findItem;

namespace {

const QByteArray kScene = R"(
import QtQuick
import QtQuick.Controls.Basic
import Velor
Window {
    id: scene
    width: 640; height: 480
    property int keysUnder: 0
    property int shortcutsUnder: 0
    property int answers: 0

    // The page: its controls, its own keys and a window shortcut.
    FocusScope {
        id: page
        objectName: "page"
        anchors.fill: parent
        focus: true
        Keys.onPressed: event => { scene.keysUnder += 1 }
        Shortcut { sequence: "Ctrl+F"; onActivated: scene.shortcutsUnder += 1 }
        Column {
            Button { objectName: "layerButton"; text: "layer"; onClicked: layer.open = true }
            Button { objectName: "sheetButton"; text: "sheet"; onClicked: sheet.open() }
            Button {
                id: menuButton
                objectName: "menuButton"
                text: "menu"
                onClicked: menu.popupBelow(menuButton)
                VelorMenu {
                    id: menu
                    VelorMenuItem { objectName: "sheetEntry"; text: "the sheet"; onTriggered: sheet.open() }
                    VelorMenuItem { objectName: "anotherEntry"; text: "another" }
                }
            }
            Button { objectName: "questionButton"; text: "question"; onClicked: question.open() }
            Switch { objectName: "underSwitch"; text: "under" }
        }
    }

    // The modal card's kind: an item over the page, its scope a FocusScope, fading in (and
    // enabled by its own binding) after it is asked to open.
    FocusScope {
        id: layer
        objectName: "layer"
        property bool open: false
        anchors.fill: parent
        visible: opacity > 0
        enabled: opacity > 0.5
        opacity: open ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
        ModalFocus { scope: layer; active: layer.open; onEscapePressed: layer.open = false }
        Rectangle { anchors.fill: parent; color: "#80000000"; MouseArea { anchors.fill: parent } }
        Column {
            anchors.centerIn: parent
            Button { text: "one" }
            Button { objectName: "nestedSheetButton"; text: "nested sheet"; onClicked: sheet.open() }
            Switch { text: "two" }
        }
    }

    Sheet {
        id: sheet
        sheetWidth: 300
        sheetHeight: 200
        contentItem: Column {
            objectName: "sheetContent"
            Shortcut { sequence: "Escape"; enabled: sheet.visible; onActivated: sheet.close() }
            Button { text: "cancel"; onClicked: sheet.close() }
            Button { text: "save" }
        }
    }

    ConfirmationDialog {
        id: question
        title: "Sure?"
        confirmTitle: "Yes"
        onAccepted: scene.answers += 1
    }
}
)";

bool within(const QQuickItem *item, const QQuickItem *scope)
{
    return item && scope && (item == scope || scope->isAncestorOf(item));
}

} // namespace

class ModalFocusTest : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;

    QQuickItem *item(const QString &name) const { return findItem(m_window->contentItem(), name); }
    QQuickItem *focused() const { return m_window->activeFocusItem(); }
    // The popup's own item, or the layer: what holds the keyboard while `what` is open.
    QQuickItem *holder(const QString &what) const
    {
        if (what == QLatin1String("layer"))
            return item(QStringLiteral("layer"));
        if (what == QLatin1String("sheet")) {
            QQuickItem *content = item(QStringLiteral("sheetContent"));
            return content ? content->parentItem() : nullptr;
        }
        QQuickItem *title = item(QStringLiteral("confirmationTitle"));
        return title ? title->parentItem() : nullptr;
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(m_window.get(), key, modifiers); }
    // Tab until `name` has the focus; at most 20 keys.
    bool tabTo(const QString &name)
    {
        QQuickItem *target = item(name);
        for (int i = 0; target && i < 20 && focused() != target; ++i)
            key(Qt::Key_Tab);
        return target && focused() == target;
    }
    // Opens `what` from the page with the keyboard alone: `steps` are the controls Tabbed to and
    // pressed with Space, "↓name" a menu entry reached with Down and taken with Return.
    void open(const QStringList &steps)
    {
        for (const QString &step : steps) {
            if (step.startsWith(QStringLiteral("↓"))) {
                QQuickItem *entry = item(step.mid(1));
                for (int i = 0; entry && i < 5 && !entry->hasActiveFocus(); ++i)
                    key(Qt::Key_Down);
                QVERIFY2(entry && entry->hasActiveFocus(), qPrintable(step));
                key(Qt::Key_Return);
            } else {
                QVERIFY2(tabTo(step), qPrintable(step));
                key(Qt::Key_Space);
            }
        }
    }

private Q_SLOTS:
    void init()
    {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&m_engine);
        component.setData(kScene, QUrl(QStringLiteral("qrc:/test/ModalFocusScene.qml")));
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        m_window->show();
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    void holdsTheKeyboardAndGivesItBack_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("what");
        // The control that has the focus once it closed.
        QTest::addColumn<QString>("opener");
        QTest::newRow("layer") << QStringList{QStringLiteral("layerButton")} << QStringLiteral("layer")
                               << QStringLiteral("layerButton");
        QTest::newRow("sheet") << QStringList{QStringLiteral("sheetButton")} << QStringLiteral("sheet")
                               << QStringLiteral("sheetButton");
        QTest::newRow("question") << QStringList{QStringLiteral("questionButton")} << QStringLiteral("question")
                                  << QStringLiteral("questionButton");
        // The entry goes with its menu: the menu's button has the focus again.
        QTest::newRow("sheet from a menu")
            << QStringList{QStringLiteral("menuButton"), QStringLiteral("↓sheetEntry")} << QStringLiteral("sheet")
            << QStringLiteral("menuButton");
    }
    void holdsTheKeyboardAndGivesItBack()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, what);
        QFETCH(QString, opener);
        open(steps);
        if (QTest::currentTestFailed())
            return;
        QQuickItem *scope = holder(what);
        QVERIFY(scope);
        QTRY_VERIFY_WITH_TIMEOUT(scope->isVisible() && scope->isEnabled(), TestHelpers::kSettleTimeoutMs);
        QVERIFY2(within(focused(), scope), qPrintable(what + QStringLiteral(": the focus stays behind")));

        QQuickItem *underSwitch = item(QStringLiteral("underSwitch"));
        const bool switchedBefore = underSwitch->property("checked").toBool();
        const int keysBefore = m_window->property("keysUnder").toInt();
        int outside = 0;
        for (int i = 0; i < 30; ++i) {
            key(Qt::Key_Tab);
            outside += within(focused(), scope) ? 0 : 1;
        }
        for (int i = 0; i < 30; ++i) {
            key(Qt::Key_Backtab);
            outside += within(focused(), scope) ? 0 : 1;
        }
        QCOMPARE(outside, 0);
        for (const Qt::Key k : {Qt::Key_A, Qt::Key_Down, Qt::Key_Up})
            key(k);
        key(Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(m_window->property("shortcutsUnder").toInt(), 0);
        QCOMPARE(m_window->property("keysUnder").toInt(), keysBefore);
        QCOMPARE(underSwitch->property("checked").toBool(), switchedBefore);
        QCOMPARE(m_window->property("answers").toInt(), 0);

        key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!scope->isVisible(), TestHelpers::kSettleTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(focused(), item(opener), TestHelpers::kSettleTimeoutMs);
        // With its ring: the keyboard brought it there.
        QVERIFY(item(opener)->property("visualFocus").toBool());
        // The page's shortcut is the page's again.
        key(Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(m_window->property("shortcutsUnder").toInt(), 1);
    }

    // A menu the keyboard opens starts on its first entry (a screen reader hears it), Down goes to
    // the next; one the pointer opens waits for the arrows.
    void aMenuStartsOnItsFirstEntry()
    {
        open({QStringLiteral("menuButton")});
        QTRY_COMPARE_WITH_TIMEOUT(focused(), item(QStringLiteral("sheetEntry")), TestHelpers::kSettleTimeoutMs);
        key(Qt::Key_Down);
        QCOMPARE(focused(), item(QStringLiteral("anotherEntry")));
        key(Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(focused(), item(QStringLiteral("menuButton")), TestHelpers::kSettleTimeoutMs);

        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QuickItems::centreOf(item(QStringLiteral("menuButton"))));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("sheetEntry")) && item(QStringLiteral("sheetEntry"))->isVisible(),
                                 TestHelpers::kSettleTimeoutMs);
        QVERIFY(!item(QStringLiteral("sheetEntry"))->hasActiveFocus());
        key(Qt::Key_Escape);
    }

    // A sheet opened inside the layer gives the focus back inside it, and the layer to the page.
    void nestedHoldersGiveTheFocusBackInTurn()
    {
        open({QStringLiteral("layerButton")});
        QTRY_VERIFY_WITH_TIMEOUT(within(focused(), item(QStringLiteral("layer"))), TestHelpers::kSettleTimeoutMs);
        open({QStringLiteral("nestedSheetButton")});
        QQuickItem *sheet = holder(QStringLiteral("sheet"));
        QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), TestHelpers::kSettleTimeoutMs);
        QVERIFY(within(focused(), sheet));
        key(Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(focused(), item(QStringLiteral("nestedSheetButton")), TestHelpers::kSettleTimeoutMs);
        QVERIFY(item(QStringLiteral("layer"))->isVisible());
        key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!item(QStringLiteral("layer"))->isVisible(), TestHelpers::kSettleTimeoutMs);
        QCOMPARE(focused(), item(QStringLiteral("layerButton")));
    }
};

VELOR_TEST(ModalFocusTest)
#include "ModalFocusTest.moc"
