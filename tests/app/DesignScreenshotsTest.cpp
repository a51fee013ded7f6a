/*
 * Renders a QML gallery in the light and the dark appearance and writes one PNG for each named
 * cell, then drives a scene of three rectangles to check the window's cursor as the pointer moves.
 * Both tests load their QML through Scene, which shows it in a window of the same size, and then
 * send that window synthetic mouse events. The appearance is an override on a shared object, so it
 * is cleared after each test. The graphics API has to be chosen before the first window exists,
 * hence its place in initTestCase.
 */
#include "app/AppAppearance.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace {

const QString kFolder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/design-system");

// Two clickable views side by side and a third one switched off, each with the pointing hand.
const QByteArray kPointingHandScene = R"(
import QtQuick
import Velor
Item {
    width: 300; height: 100
    Rectangle { objectName: "a"; x: 0; y: 0; width: 100; height: 100; VelorPointingHand {} }
    Rectangle { objectName: "b"; x: 100; y: 0; width: 100; height: 100; VelorPointingHand {} }
    Rectangle { objectName: "off"; x: 200; y: 0; width: 100; height: 100; enabled: false; VelorPointingHand {} }
}
)";

// Members are destroyed in reverse order: the root item first, then the window it is shown in, and
// the engine last, because an engine must outlive the objects created from it. Keep this order
// when adding members.
struct Scene {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;

    bool load(const QUrl &url, const QByteArray &data = {})
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // With inline data the URL is only the base for relative names and error messages; nothing
        // is read from it.
        if (data.isEmpty())
            component.loadUrl(url);
        else
            component.setData(data, url);
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!root) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        window = std::make_unique<QQuickWindow>();
        window->resize(int(root->width()), int(root->height()));
        // This sets the visual parent only. Ownership stays with `root`, so the window does not
        // delete the item a second time.
        root->setParentItem(window->contentItem());
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    QQuickItem *item(const QString &name) const { return root->findChild<QQuickItem *>(name); }
};

} // namespace

class DesignScreenshotsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Software rendering works on every display, the offscreen one included.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(QDir().mkpath(kFolder));
    }
    void cleanup() { AppAppearance::shared().setOverride(std::nullopt); }

    // Saves every component of the gallery in the light and the dark appearance, for review.
    void everyComponentInBothAppearances()
    {
        Scene scene;
        QVERIFY(scene.load(QUrl::fromLocalFile(QStringLiteral(VELOR_SOURCE_DIR "/tests/app/DesignGallery.qml"))));
        // Each name is both the objectName of a gallery item and the start of a file name:
        // "palette" gives palette-light.png and palette-dark.png, and the 18 cells make 36
        // pictures.
        const QStringList cells = {"palette", "CapsuleButton", "HoverFill", "InstantTooltip", "SegmentedTabs",
                                   "HeaderActionIcon", "RowActionIcon", "RowMoreMenu", "TitleAndIconLabel",
                                   "VelorSwitch", "SloganText", "CountUpText", "UnlimitedUsageSummary",
                                   "CardBackground", "VelorScrollView", "ManagementPage", "images", "symbols"};
        for (const auto appearance : {VelorAppearance::light, VelorAppearance::dark}) {
            const QString suffix = appearance == VelorAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
            AppAppearance::shared().setOverride(appearance);
            TestHelpers::processEvents();
            for (const QString &name : cells) {
                QQuickItem *cell = scene.item(name);
                QVERIFY2(cell, qPrintable(name));
                // States that only show under the pointer or when open.
                QQuickItem *hover = name == QStringLiteral("HoverFill")        ? scene.item(QStringLiteral("hoverTarget"))
                                    : name == QStringLiteral("InstantTooltip") ? scene.item(QStringLiteral("tooltipTarget"))
                                                                                   : nullptr;
                if (hover) {
                    QTest::mouseMove(scene.window.get(), hover->mapToScene(QPointF(hover->width() / 2, hover->height() / 2)).toPoint());
                    QTest::qWait(200); // the fades (120 ms, 80 ms) run to their end
                }
                QQuickItem *more = scene.item(QStringLiteral("moreMenu"));
                if (name == QStringLiteral("RowMoreMenu")) {
                    QMetaObject::invokeMethod(more, "clicked");
                    QVERIFY(QTest::qWaitFor([more] { return more->property("menu").value<QObject *>()->property("opened").toBool(); }, 10000));
                }
                TestHelpers::processEvents();
                QTest::qWait(50);
                const QImage shot = scene.window->grabWindow();
                // The cell's own rectangle is mapped to the scene and rounded outwards, so a
                // fractional edge keeps its partly covered pixels: 10.4 to 30.6 becomes 10 to 31.
                const QRectF area = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
                const QImage image = shot.copy(area.toAlignedRect());
                QVERIFY(!image.isNull());
                QVERIFY(image.save(kFolder + QLatin1Char('/') + name + QLatin1Char('-') + suffix + QStringLiteral(".png")));
                if (name == QStringLiteral("RowMoreMenu")) {
                    // A menu that closed by itself before the grab would leave a picture without
                    // it, so the open state is checked again before the menu is closed for the
                    // next cells.
                    QVERIFY(more->property("menu").value<QObject *>()->property("opened").toBool());
                    QMetaObject::invokeMethod(more->property("menu").value<QObject *>(), "close");
                }
                // Takes the pointer off the target, so that the hover state does not show in the
                // cells captured after it.
                if (hover)
                    QTest::mouseMove(scene.window.get(), QPoint(1, 1));
            }
        }
    }

    // Hover A, move onto B (which leaves A), then off both: B keeps the hand until the pointer
    // leaves it, and a view that is switched off never shows it.
    void pointingHandBelongsToTheViewUnderThePointer()
    {
        Scene scene;
        QVERIFY(scene.load(QUrl(QStringLiteral("qrc:/test/PointingHand.qml")), kPointingHandScene));
        QWindow *window = scene.window.get();
        QTest::mouseMove(window, QPoint(50, 50));
        QTRY_COMPARE(window->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(window, QPoint(150, 50)); // onto B, leaving A
        TestHelpers::processEvents();
        // Compared at once rather than retried: the hand was already showing over A, and what
        // matters is that A's leave, handled in the events just processed, has not put the arrow
        // back.
        QCOMPARE(window->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(window, QPoint(250, 50)); // onto the switched-off view
        QTRY_COMPARE(window->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseMove(window, QPoint(150, 50));
        QTRY_COMPARE(window->cursor().shape(), Qt::PointingHandCursor);
        scene.item(QStringLiteral("b"))->setEnabled(false); // switched off under the pointer
        // Still inside B, which spans x 100 to 200. The one-pixel move sends a fresh hover event
        // after B was disabled, without the pointer leaving it.
        QTest::mouseMove(window, QPoint(151, 50));
        QTRY_COMPARE(window->cursor().shape(), Qt::ArrowCursor);
    }
};

VELOR_TEST(DesignScreenshotsTest)
#include "DesignScreenshotsTest.moc"
