// The surface wave on a real X server (Xvfb + openbox + xcompmgr), drawn through OpenGL (Mesa):
// the wave panel lies directly below the capsule in the window manager's stacking order, its
// canvas runs over the picture of the screen with the capsule's rectangle left out, a screenshot
// is saved under build-test/screenshots/hud/, and the panel goes when the wave is over. Qt runs on
// one display per process, so the checks run in a child process on the private display.

#include "effects/VoiceSurfaceWave.h"
#include "hud/FloatingHUDPanel.h"
#include "hud/CapsuleGlow.h"
#include "hud/HUDVoiceSurfaceWave.h"
#include "remoteconfig/RemoteConfig.h"

#include "fakes/FakeTime.h"
#include "support/TestHelpers.h"
#include "support/X11Child.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"
#include "platform/windows/FloatingPanelSystem.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRasterWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/hud");
const char *const kChildFlag = "VELOR_SURFACE_WAVE_X11_CHILD";

// Stripes of colour over the whole screen, for the wave to bend.
class Backdrop final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor colours[] = {QColor(0x4a, 0x78, 0xb0), QColor(0xe8, 0xe4, 0xda), QColor(0x2f, 0x8f, 0x5a)};
        for (int x = 0; x < width(); x += 40)
            painter.fillRect(QRect(x, 0, 40, height()), colours[(x / 40) % 3]);
    }
};

// The window manager's stacking order, bottom to top.
QList<quint64> stacking()
{
    QProcess process;
    process.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    process.waitForFinished(10'000);
    const QString line = QString::fromUtf8(process.readAllStandardOutput());
    QList<quint64> windows;
    for (const QString &id : line.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        windows.append(id.trimmed().toULongLong(nullptr, 16));
    return windows;
}

} // namespace

// Starts the X server, the window manager and the compositing manager, and runs the child.
class SurfaceWaveOnX11Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onX11()
    {
        X11Child child(QStringLiteral("SurfaceWaveOnX11Child"), kChildFlag, X11Child::Compositing::on);
        if (!child.skipReason().isEmpty())
            QSKIP(qPrintable(child.skipReason()));
        QVERIFY2(child.run(QStringLiteral("1"), kShots + QStringLiteral("/run-surface-wave.log")), child.report().constData());
        QVERIFY2(child.passed("theWaveBelowTheCapsule()"), child.report().constData());
    }
};

// The checks themselves; skips unless started by SurfaceWaveOnX11Test.
class SurfaceWaveOnX11Child : public QObject {
    Q_OBJECT

    std::unique_ptr<Preferences> m_preferences = Preferences::inMemory();

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty(kChildFlag))
            QSKIP("runs inside SurfaceWaveOnX11Test");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(QTest::qWaitFor([] { return FloatingPanelSystem::shared().compositing(); }, TestHelpers::kSettleTimeoutMs));
        Preferences::setStandard(m_preferences.get());
        QVERIFY(QDir().mkpath(kShots));
        RemoteConfig config;
        RemoteSpaceHoldGlowConfig glow;
        glow.motion.style = QStringLiteral("wave");
        glow.motion.duration = 1.2f; // long enough to be pictured
        config.spaceHoldGlow = glow;
        RemoteConfig::storeCached(config);
        CapsuleGlow::setEntitlementsSource([] {
            Entitlements entitlements;
            entitlements.features = std::map<QString, QString>{{QStringLiteral("voiceWaveGlow"), QStringLiteral("on")}};
            return std::optional<Entitlements>(entitlements);
        });
    }
    void cleanupTestCase()
    {
        CapsuleGlow::setEntitlementsSource({});
        RemoteConfig::resetCacheForTesting();
        Preferences::setStandard(nullptr);
    }

    void theWaveBelowTheCapsule()
    {
        Backdrop backdrop;
        backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop, TestHelpers::kSettleTimeoutMs));

        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nRectangle { width: 200; height: 56; radius: 28; color: '#1c1c1e'; "
                          "property real shapeRadius: 28 }",
                          QUrl(QStringLiteral("qrc:/SurfaceWaveCapsule.qml")));
        auto *root = qobject_cast<QQuickItem *>(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        FloatingHUDPanel capsule;
        capsule.setContent(root);
        capsule.setPosition(540, 600);
        capsule.orderFrontRegardless();
        QVERIFY(QTest::qWaitForWindowExposed(&capsule, TestHelpers::kSettleTimeoutMs));
        QVERIFY(QTest::qWaitFor([&] { return capsule.geometry() == QRect(540, 600, 200, 56); }, TestHelpers::kSettleTimeoutMs));

        // The wave's own time stands still until the test moves it: the picture (taken on a
        // thread of its own) always comes before the 0.1 s fallback, and the wave runs for as long
        // as the checks take.
        FakeTimeScope time;
        HUDVoiceSurfaceWave wave;
        wave.start(capsule, QStringLiteral("dictate"));
        QPointer<FloatingHUDPanel> panel;
        QVERIFY(QTest::qWaitFor([&] { return (panel = wave.panel()) && panel->isExposed(); }, 20'000));
        // 640 × 380, centred on the capsule, inside the 1280 × 720 screen.
        QCOMPARE(panel->geometry(), QRect(320, 340, 640, 380));

        // The picture at 1.5 ×: the capsule's rectangle is clear, the rest is the stripes beneath.
        const auto *host = panel->content()->findChild<SurfaceWaveBackdrop *>(QStringLiteral("surfaceWaveBackdrop"));
        QVERIFY(host);
        const QImage &image = host->image();
        QCOMPARE(image.size(), QSize(960, 570));
        QCOMPARE(qAlpha(image.pixel(480, 450)), 0);
        QCOMPARE(image.pixel(30, 30), QColor(0x2f, 0x8f, 0x5a).rgba()); // x 340: the ninth stripe
        const auto found = panel->content()->findChildren<VoiceSurfaceWaveCanvas *>();
        QCOMPARE(found.size(), 1);
        const QList<QPointer<VoiceSurfaceWaveCanvas>> canvases{found.constFirst()};

        // Directly below the capsule once the window manager has restacked it.
        QList<quint64> order;
        QVERIFY2(QTest::qWaitFor([&] {
                     order = stacking();
                     const qsizetype below = order.indexOf(quint64(panel->winId()));
                     return below >= 0 && below + 1 < order.size() && order.at(below + 1) == quint64(capsule.winId());
                 }, TestHelpers::kSettleTimeoutMs),
                 qPrintable(QStringLiteral("stacked %1; panel %2, capsule %3")
                                .arg(QString::number(order.value(0)) + QLatin1Char(' ') + QString::number(order.value(1)) + QLatin1Char(' ') + QString::number(order.value(2)),
                                     QString::number(panel->winId()), QString::number(capsule.winId()))));

        // The ring has spread for 0.4 s: the picture is for a person.
        QVERIFY(QTest::qWaitFor([&] {
            time.advance(std::chrono::milliseconds(17)); // a frame's time, as the frames come
            return canvases.constFirst() && canvases.constFirst()->uniforms().age >= 0.39f;
        }, 20'000));
        QTest::qWait(200); // real time for the frame to reach the screen
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 320, 340, 640, 380).toImage();
        QVERIFY(shot.save(kShots + QStringLiteral("/surface-wave-composited.png")));

        // The wave ends by itself and takes its panel along.
        time.advance(std::chrono::milliseconds(1000));
        QVERIFY(QTest::qWaitFor([&] { return !wave.panel(); }, 20'000));
        QVERIFY(QTest::qWaitFor([&] { return !panel; }, TestHelpers::kSettleTimeoutMs));
        QCOMPARE(wave.observerCount(), 0);
    }
};

VELOR_TEST(SurfaceWaveOnX11Test)
VELOR_TEST(SurfaceWaveOnX11Child)
#include "SurfaceWaveOnX11Test.moc"
