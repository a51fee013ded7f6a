// Every kind of menu the application opens, drawn in the light and the dark appearance: the
// settings picker (the interface-language and appearance rows), the design system's menu with a
// checked entry, a destructive one and a submenu with its entries, and a row's "more" menu. The
// text of each entry, read from the window's pixels, stands out from its background by at least
// 4.5:1. Saves the pictures under build-test/screenshots/design-system/.

#include "app/AppAppearance.h"

#include "support/MenuContrast.h"
#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace QuickItems;

namespace {

// Opens each menu of one QML scene in turn, grabs the window while it is open, saves the picture
// and measures the contrast of its entries. The appearance override is process-wide: a row sets it
// before building its own Scene, and cleanup clears it. Menus share one window, so each is closed
// before the next is opened. A separate check reads the QML sources as text and fails if a view
// declares a plain menu control.
const QString kFolder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/design-system");

// The object names are the handles the test looks items and menus up by. The order of entries in
// the outer menu matters too, because the test picks the submenu's entry by its index. The root is
// a plain Rectangle, not a Window; its 900 by 420 size becomes the window's.
const QByteArray kScene = R"(
import QtQuick
import Velor
Rectangle {
    width: 900; height: 420
    color: VelorPalette.windowBackground
    SettingsPicker {
        objectName: "picker"
        x: 20; y: 20
        options: [ { value: "system", title: "跟随系统" }, { value: "zh-Hans", title: "简体中文" },
                   { value: "en", title: "English" } ]
        selection: "system"
    }
    Item {
        objectName: "menuAnchor"
        x: 300; y: 20; width: 1; height: 1
        VelorMenu {
            objectName: "menu"
            VelorMenuItem { text: "导出为 .txt"; systemImage: "square.and.arrow.up" }
            VelorMenu {
                objectName: "submenu"
                title: "保留历史"
                VelorMenuItem { text: "永久"; systemImage: "clock"; checkable: true; checked: true }
                VelorMenuItem { text: "30 天"; systemImage: "clock"; checkable: true }
            }
            VelorMenuItem { text: "停用的一项"; systemImage: "pencil"; enabled: false }
            DeleteMenuItem { text: "清除历史…"; divider: true }
        }
    }
    RowMoreMenu {
        objectName: "more"
        x: 700; y: 20
        VelorMenuItem { text: "编辑"; systemImage: "pencil" }
        VelorMenuItem { text: "Select"; systemImage: "checkmark.circle" }
        DeleteMenuItem { divider: true }
    }
}
)";

// Members are destroyed in reverse order: the root item first, then the window it is shown in, and
// the engine last, since QML objects must not outlive their engine. Keep this order when adding
// members.
struct Scene {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;

    // Returns false if the QML fails to compile, if its root is not an item, or if the window is
    // not exposed in time. The lookups below dereference window and root, so they may be used only
    // after this returned true.
    bool load()
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // The scene is compiled from memory; the URL only gives it a base for relative references
        // and a name in error messages.
        component.setData(kScene, QUrl(QStringLiteral("qrc:/test/Menus.qml")));
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!root) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        window = std::make_unique<QQuickWindow>();
        window->resize(int(root->width()), int(root->height()));
        // This sets the visual parent only. The unique_ptr still owns the item, and the window
        // does not delete it.
        root->setParentItem(window->contentItem());
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    // Searches the visual tree, so it finds things that are drawn and can be clicked.
    [[nodiscard]] QQuickItem *item(const QString &name) const { return findItem(window->contentItem(), name); }
    // Searches the QObject tree instead, because a menu is a popup object and not an item in the
    // visual tree. It also reaches objects made inside a component, such as "pickerMenu", which
    // the scene text does not name.
    [[nodiscard]] QObject *object(const QString &name) const { return root->findChild<QObject *>(name); }
};

// A null menu counts as not opened, so waiting for one to open times out and fails, while waiting
// for one to close would succeed at once. Controls report "opened" only when the enter transition
// has finished, so a menu still fading in is not measured.
bool opened(QObject *menu)
{
    return menu && menu->property("opened").toBool();
}

} // namespace

class MenusInBothAppearancesTest : public QObject {
    Q_OBJECT

    // Every entry of `menu` reads at 4.5:1 or more; the picture is saved as `name`.
    static void checkMenu(Scene &scene, QObject *menu, const QString &name)
    {
        TestHelpers::processEvents();
        QTest::qWait(50); // the pop-up's first frame
        // The grab covers the whole window, with any other menu that is open at the time.
        const QImage shot = scene.window->grabWindow();
        QVERIFY(shot.save(kFolder + QLatin1Char('/') + name + QStringLiteral(".png")));
        const QList<MenuContrast::Reading> readings = MenuContrast::readEntries(menu, shot);
        // Without this, a menu in which no entry was found would pass, as the loop below would
        // have nothing to check.
        QVERIFY2(!readings.isEmpty(), qPrintable(name));
        for (const MenuContrast::Reading &reading : readings)
            QVERIFY2(reading.ratio >= 4.5, qPrintable(name + QStringLiteral(": ") + MenuContrast::describe(reading)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Qt takes the graphics API into account only if it is set before the first window is
        // created, so this belongs here and not in a row.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(QDir().mkpath(kFolder));
    }
    // Runs after each row even when a check has returned early, so a failed dark row does not
    // leave its appearance to later tests.
    void cleanup() { AppAppearance::shared().setOverride(std::nullopt); }

    void everyMenuIsReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void everyMenuIsReadable()
    {
        QFETCH(bool, dark);
        const VelorAppearance appearance = dark ? VelorAppearance::dark : VelorAppearance::light;
        // Set before the scene is loaded, so that its first frame is already in this appearance.
        AppAppearance::shared().setOverride(appearance);
        const QString suffix = appearance == VelorAppearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        Scene scene;
        QVERIFY(scene.load());

        // The picker, opened by a click, its chosen option checked.
        QQuickItem *picker = scene.item(QStringLiteral("picker"));
        QObject *pickerMenu = scene.object(QStringLiteral("pickerMenu"));
        QVERIFY(picker && pickerMenu);
        // The click goes through the window like a user's, so this also covers the picker opening
        // its own menu.
        QTest::mouseClick(scene.window.get(), Qt::LeftButton, {}, centreOf(picker));
        QVERIFY(QTest::qWaitFor([&] { return opened(pickerMenu); }, TestHelpers::kSettleTimeoutMs));
        checkMenu(scene, pickerMenu, QStringLiteral("SettingsPicker-open") + suffix);
        // Called by name, since the test knows the menu only as a QObject.
        QMetaObject::invokeMethod(pickerMenu, "close");
        QVERIFY(QTest::qWaitFor([&] { return !opened(pickerMenu); }, TestHelpers::kSettleTimeoutMs));

        // The menu, then its submenu opened by a click on its entry, with an entry highlighted as
        // under the pointer or the keyboard.
        QObject *menu = scene.object(QStringLiteral("menu"));
        QObject *submenu = scene.object(QStringLiteral("submenu"));
        QVERIFY(menu && submenu);
        // Parameters of a QML function without type annotations are QVariants, so the item has to
        // be wrapped for the call to match.
        QMetaObject::invokeMethod(menu, "popupBelow", Q_ARG(QVariant, QVariant::fromValue(scene.item(QStringLiteral("menuAnchor")))));
        QVERIFY(QTest::qWaitFor([&] { return opened(menu); }, TestHelpers::kSettleTimeoutMs));
        checkMenu(scene, menu, QStringLiteral("VelorMenu-open") + suffix);
        // Entries count from 0: the export entry is 0 and the submenu's own entry is 1. value()
        // gives null when there are too few, which the next check catches.
        QQuickItem *submenuEntry = MenuContrast::entries(menu).value(1);
        QVERIFY(submenuEntry);
        QTest::mouseClick(scene.window.get(), Qt::LeftButton, {}, centreOf(submenuEntry));
        QVERIFY(QTest::qWaitFor([&] { return opened(submenu); }, TestHelpers::kSettleTimeoutMs));
        // Index 1 is the second, unchecked entry, so the picture shows a checked entry and a
        // highlighted one side by side.
        submenu->setProperty("currentIndex", 1);
        QVERIFY(MenuContrast::entries(submenu).value(1)->property("highlighted").toBool());
        // Both menus are open, so each is measured in the same state. The two calls use one file
        // name, and the second picture replaces the first.
        checkMenu(scene, menu, QStringLiteral("VelorMenu-submenu") + suffix);
        checkMenu(scene, submenu, QStringLiteral("VelorMenu-submenu") + suffix);
        QMetaObject::invokeMethod(submenu, "close");
        QMetaObject::invokeMethod(menu, "close");
        QVERIFY(QTest::qWaitFor([&] { return !opened(menu) && !opened(submenu); }, TestHelpers::kSettleTimeoutMs));

        // A row's "more" menu.
        QQuickItem *more = scene.item(QStringLiteral("more"));
        QVERIFY(more);
        QTest::mouseClick(scene.window.get(), Qt::LeftButton, {}, centreOf(more));
        // If the property held no menu, this would be null and the wait below would fail.
        QObject *moreMenu = more->property("menu").value<QObject *>();
        QVERIFY(QTest::qWaitFor([&] { return opened(moreMenu); }, TestHelpers::kSettleTimeoutMs));
        checkMenu(scene, moreMenu, QStringLiteral("RowMoreMenu-open") + suffix);
    }

    // The plain control draws a light pop-up whatever the appearance: no view opens one. Every
    // menu is the design system's (VelorMenu, with VelorMenuItem entries).
    void noViewOpensAPlainMenu()
    {
        // Anchored to the start of a line, so "VelorMenu {" does not match, while "MenuItem {"
        // does: after "Menu" fails to reach the brace, the longer alternative is tried.
        static const QRegularExpression plain(QStringLiteral("^\\s*(Menu|MenuItem|ComboBox|MenuBar)\\s*\\{"),
                                              QRegularExpression::MultilineOption);
        // Finds are collected over all files, so one failure lists every place to change.
        QStringList found;
        QDirIterator files(QStringLiteral(VELOR_SOURCE_DIR "/velor"), {QStringLiteral("*.qml")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // The design system's own menu and entry are made of the plain controls.
            if (path.endsWith(QLatin1String("/design/VelorMenu.qml")) || path.endsWith(QLatin1String("/design/VelorMenuItem.qml")))
                continue;
            QFile file(path);
            // A file that cannot be read fails the test instead of being passed over.
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            QRegularExpressionMatchIterator matches = plain.globalMatch(text);
            while (matches.hasNext()) {
                const QRegularExpressionMatch match = matches.next();
                found << QStringLiteral("%1:%2: %3").arg(path).arg(text.left(match.capturedStart()).count(QLatin1Char('\n')) + 1)
                                                 .arg(match.captured(1));
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }
};

VELOR_TEST(MenusInBothAppearancesTest)
#include "MenusInBothAppearancesTest.moc"
