// The live caption view: every value moves the line and wakes the caption, which rests (dims)
// 1.5 s after the last value, on the fake clock; and the capsule as it looks awake and resting,
// saved under build-test/screenshots/captions/.
#include "answer/StreamingLineMotion.h"
#include "speech/LiveCaptionDriver.h"
#include "speech/LiveCaptionText.h"
#include "speech/LiveCaptionView.h"

#include "fakes/FakeTime.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/captions");

} // namespace

class LiveCaptionViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(QDir().mkpath(kShots));
    }

    // Steps: "new" writes a new value, "same" the current one again, "+N" lets N ms pass,
    // "awake" / "rests" check the caption, "gone" drops the view.
    void restTimer_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("dims 1.5 s after the value") << QStringList{"new", "+1499", "awake", "+1", "rests"};
        QTest::newRow("a burst keeps it awake")
            << QStringList{"new", "+1000", "new", "+1000", "new", "+1000", "awake", "+499", "awake", "+1", "rests"};
        QTest::newRow("a repeated value restarts the timer")
            << QStringList{"new", "+1000", "same", "+1499", "awake", "+1", "rests"};
        QTest::newRow("the next value wakes it") << QStringList{"new", "+1500", "rests", "new", "awake", "+1500", "rests"};
        QTest::newRow("a view that is gone never dims") << QStringList{"new", "+1000", "gone", "+1000"};
    }
    void restTimer()
    {
        QFETCH(QStringList, steps);
        FakeTimeScope time;
        LiveCaptionText text;
        auto driver = std::make_unique<LiveCaptionDriver>();
        driver->setModel(&text); // the current (empty) value counts as the first
        int written = 0;
        for (const QString &step : std::as_const(steps)) {
            if (step == QLatin1String("new") || step == QLatin1String("same")) {
                if (step == QLatin1String("new"))
                    ++written;
                text.setValue(QStringLiteral("word ").repeated(written).trimmed());
                QCOMPARE(driver->motion()->source(), text.value());
            } else if (step.startsWith(QLatin1Char('+'))) {
                time.scheduler.advance(std::chrono::milliseconds(step.mid(1).toInt()));
            } else if (step == QLatin1String("gone")) {
                driver.reset();
                QCOMPARE(time.scheduler.pendingCount(), 0);
            } else {
                QVERIFY2(driver->resting() == (step == QLatin1String("rests")), qPrintable(step));
            }
        }
    }

    // The capsule over a real window: full opacity while words come, 0.35 once resting.
    void awakeAndResting()
    {
        FakeTimeScope time;
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        LiveCaptionText text;
        std::unique_ptr<QQuickItem> view(LiveCaptionView::make(engine, text));
        QVERIFY(view);
        QCOMPARE(QSizeF(view->width(), view->height()), QSizeF(180, 28));
        QQuickWindow window;
        window.resize(180, 28);
        window.setColor(QColor(90, 120, 160)); // a desktop behind the capsule
        view->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        text.setValue(QStringLiteral("hello world, this is a live caption"));
        time.scheduler.advance(1000ms); // the line settles; 0.5 s left before resting
        QVERIFY(QTest::qWaitFor([&] { return !view->findChild<QQuickItem *>(QStringLiteral("liveCaptionLine"))
                                                    ->property("animating").toBool(); },
                                10000));
        QCOMPARE(view->opacity(), 1.0);
        QVERIFY(window.grabWindow().save(kShots + QStringLiteral("/awake.png")));

        time.scheduler.advance(500ms);
        QVERIFY(QTest::qWaitFor([&] { return qFuzzyCompare(view->opacity(), 0.35); }, 10000));
        QVERIFY(window.grabWindow().save(kShots + QStringLiteral("/resting.png")));

        text.setValue(QStringLiteral("hello world, this is a live caption again"));
        QVERIFY(QTest::qWaitFor([&] { return qFuzzyCompare(view->opacity(), 1.0); }, 10000));
    }
};

VELOR_TEST(LiveCaptionViewTest)

#include "LiveCaptionViewTest.moc"
