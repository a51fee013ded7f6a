// The streaming line's QML view: it draws on every frame of its window while the motion moves,
// stops once the motion has settled and starts again at the next change.

#include "answer/StreamingLineView.h"

#include "fakes/FakeTime.h"
#include "support/TestRegistry.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class StreamingLineViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void framesRunUntilTheMotionSettles()
    {
        FakeTimeScope time;
        double now = 10;
        StreamingLineMotion motion(
            168, [](const QString &text) { return 7.0 * text.size(); }, [&now] { return now; }, [] { return false; });

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window; // outlives the view
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import Velor
StreamingLineView { width: 168; height: 28; color: "white"; leftFade: 20; rightFade: 20; brightness: 0.9 }
)",
                          QUrl(QStringLiteral("qrc:/StreamingLineViewTest.qml")));
        std::unique_ptr<StreamingLineView> view(qobject_cast<StreamingLineView *>(component.create()));
        QVERIFY2(view, qPrintable(component.errorString()));
        QCOMPARE(view->brightness(), 0.9);
        QCOMPARE(view->style().leftFade, 20.0);

        window.resize(168, 28);
        view->setParentItem(window.contentItem());
        view->setMotion(&motion);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!view->isAnimating());

        // A change starts the frame loop; frames keep coming while the clock stands still.
        QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
        motion.update(QStringLiteral("hello"));
        QVERIFY(view->isAnimating());
        QTRY_VERIFY_WITH_TIMEOUT(swapped.count() >= 3, 10'000);
        QVERIFY(view->isAnimating());

        // Past settledAt the loop stops at the next frame; the settle notice comes too.
        now += 0.9;
        QTRY_VERIFY_WITH_TIMEOUT(!view->isAnimating(), 10'000);
        time.scheduler.advance(std::chrono::milliseconds(820));
        QVERIFY(!view->isAnimating());
        QTest::qWait(100); // a last frame may be on its way
        const int settledFrames = int(swapped.count());
        QTest::qWait(300);
        QCOMPARE(swapped.count(), settledFrames);

        motion.update(QStringLiteral("hello world"));
        QVERIFY(view->isAnimating());
        QTRY_VERIFY_WITH_TIMEOUT(swapped.count() > settledFrames, 10'000);

        view->setMotion(nullptr);
        QVERIFY(!view->isAnimating());
    }
};

#include "StreamingLineViewTest.moc"
VELOR_TEST(StreamingLineViewTest)
