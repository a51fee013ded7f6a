#include "app/QuickBackendChoice.h"

#include "support/TestRegistry.h"

#include <QtTest>

class QuickBackendChoiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void softwareRenderers_data()
    {
        QTest::addColumn<QByteArray>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
        QTest::newRow("softpipe") << QByteArray("softpipe") << true;
        QTest::newRow("old swrast") << QByteArray("Software Rasterizer") << true;
        QTest::newRow("no OpenGL") << QByteArray() << true;
        QTest::newRow("Intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
        QTest::newRow("AMD") << QByteArray("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)") << false;
        QTest::newRow("virtual GPU") << QByteArray("virgl (Intel(R) Iris(R) Xe Graphics)") << false;
    }
    void softwareRenderers()
    {
        QFETCH(QByteArray, renderer);
        QFETCH(bool, software);
        QCOMPARE(QuickBackendChoice::isSoftwareRenderer(renderer), software);
    }

    void environmentKeepsItsOwnChoice()
    {
        QProcessEnvironment environment;
        QVERIFY(!QuickBackendChoice::environmentChooses(environment));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QString());
        QVERIFY(!QuickBackendChoice::environmentChooses(environment));
        environment.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
        QVERIFY(QuickBackendChoice::environmentChooses(environment));
        environment.clear();
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        QVERIFY(QuickBackendChoice::environmentChooses(environment));
    }
};

VELOR_TEST(QuickBackendChoiceTest)
#include "QuickBackendChoiceTest.moc"
