// Without a GPU scene graph (here the software one) the glow has no resources: only its underlay
// draws. A class of its own: the scene graph is chosen once per process.

#include "GraphicsDriver.h"

#include "effects/VoiceFlowCanvas.h"
#include "effects/VoiceFlowPipeline.h"

#include "support/TestRegistry.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

class VoiceFlowSoftwareTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        pinGraphicsDriver();
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void onlyTheUnderlayDraws()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.setColor(Qt::black);
        window.resize(220, 220);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Velor\nVoiceFlowGlow { size: 220; reduceMotion: false }",
                          QUrl(QStringLiteral("qrc:/VoiceFlowSoftwareTest.qml")));
        std::unique_ptr<QQuickItem> glow(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(glow, qPrintable(component.errorString()));
        glow->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTRY_VERIFY_WITH_TIMEOUT(VoiceFlowPipeline::shared().isFinished(), 10'000);
        QVERIFY(!VoiceFlowPipeline::shared().resources());
        auto *gpu = qvariant_cast<VoiceFlowCanvas *>(glow->property("canvas"));
        QVERIFY(gpu);
        QCoreApplication::processEvents();
        QVERIFY(gpu->isPaused());
        QVERIFY(!gpu->hasResources());

        const QImage frame = window.grabWindow();
        // White at 0.182 in the middle, nothing beyond the radius.
        QVERIFY2(qAbs(frame.pixelColor(110, 110).red() - 46) <= 3, qPrintable(QString::number(frame.pixelColor(110, 110).red())));
        QCOMPARE(frame.pixelColor(2, 2).red(), 0);
    }
};

#include "VoiceFlowSoftwareTest.moc"
VELOR_TEST(VoiceFlowSoftwareTest)
