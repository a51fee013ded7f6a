// The thinking fill: ticks of 1/60 s along the curve, never backwards; the first completion runs it
// to the end and reports once; later completions change nothing.

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

#include <memory>

namespace {

struct Fill {
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> item;

    // `curve` is a JavaScript function of the elapsed seconds.
    explicit Fill(const QByteArray &curve = "function(t) { return Math.min(0.99, t) }")
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import Velor\nThinkingProgressFill { width: 200; height: 44; ticking: false; progressAt: " + curve + " }",
                          QUrl(QStringLiteral("qrc:/test/Fill.qml")));
        item.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!item)
            qWarning().noquote() << component.errorString();
    }
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            QMetaObject::invokeMethod(item.get(), "tick");
    }
    [[nodiscard]] double progress() const { return item->property("displayProgress").toDouble(); }
    void complete(const QVariant &seconds) { item->setProperty("completionDuration", seconds); }
};

} // namespace

class ThinkingProgressFillTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ticksFollowTheCurveAndNeverGoBack()
    {
        // Rises for two ticks (to 1/3), then falls to 0.2.
        Fill fill("function(t) { return t < 0.05 ? t * 10 : 0.2 }");
        QVERIFY(fill.item);
        fill.ticks(1);
        QVERIFY(qAbs(fill.progress() - 10.0 / 60) < 1e-9);
        fill.ticks(2);
        const double top = fill.progress();
        QVERIFY(qAbs(top - 20.0 / 60) < 1e-9);
        fill.ticks(10);
        QCOMPARE(fill.progress(), top);
        QVERIFY(qAbs(fill.item->property("elapsed").toDouble() - 13.0 / 60) < 1e-9);
    }

    void aZeroCompletionFillsAtOnceAndReportsOnce()
    {
        Fill fill;
        QVERIFY(fill.item);
        QSignalSpy filled(fill.item.get(), SIGNAL(filled()));
        fill.ticks(6);
        fill.complete(0.0);
        QCOMPARE(fill.progress(), 1.0);
        QCOMPARE(filled.size(), 1);
        fill.complete(0.5); // a second completion is ignored
        fill.complete(QVariant());
        fill.ticks(30); // ticks no longer move it
        QCOMPARE(fill.progress(), 1.0);
        QCOMPARE(filled.size(), 1);
        // The full band fades out.
        QTRY_COMPARE_WITH_TIMEOUT(fill.item->property("fillOpacity").toDouble(), 0.0, 5000);
        QCOMPARE(filled.size(), 1);
    }

    void aTimedCompletionRunsToTheEnd()
    {
        Fill fill;
        QVERIFY(fill.item);
        QSignalSpy filled(fill.item.get(), SIGNAL(filled()));
        fill.ticks(3);
        fill.complete(QVariant()); // none: nothing happens
        QVERIFY(!fill.item->property("done").toBool());
        fill.complete(0.1);
        QVERIFY(fill.item->property("done").toBool());
        QVERIFY(filled.wait(5000));
        QCOMPARE(fill.progress(), 1.0);
        fill.complete(0.2);
        QTRY_COMPARE_WITH_TIMEOUT(fill.item->property("fillOpacity").toDouble(), 0.0, 5000);
        QCOMPARE(filled.size(), 1);
    }
};

VELOR_TEST(ThinkingProgressFillTest)
#include "ThinkingProgressFillTest.moc"
