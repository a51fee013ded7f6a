// The machine's facts for feedback's diagnostics: the model from DMI, else the device tree, else
// "Linux"; the system line with the kernel release; the screen truncated to whole numbers.

#include "platform/system/OperatingSystem.h"
#include "platform/system/linux/LinuxDeviceInfo.h"

#include "support/TestRegistry.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

// Tests the lookup and formatting with fixed input, so those results don't depend on the host, and
// also asks the running machine for its system line and screen.
class DeviceInfoTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void model_data()
    {
        QTest::addColumn<QVariant>("dmi"); // QByteArray, or invalid for an unreadable file
        QTest::addColumn<QVariant>("deviceTree");
        QTest::addColumn<QString>("model");
        QTest::newRow("DMI, trimmed") << QVariant(QByteArray("ThinkPad X1 Carbon Gen 11\n")) << QVariant() << "ThinkPad X1 Carbon Gen 11";
        // The text has 30 characters and the explicit length 31 keeps the closing NUL in the data,
        // as device tree strings have it. The expected model shows that the NUL is dropped.
        QTest::newRow("a board's device tree") << QVariant() << QVariant(QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31))
                                               << "Raspberry Pi 4 Model B Rev 1.4";
        // This DMI file is readable, but trimming leaves nothing, so the device tree is used as if
        // the DMI file were absent.
        QTest::newRow("blank DMI falls back") << QVariant(QByteArray(" \n")) << QVariant(QByteArray("Pine64 PinePhone\0", 17)) << "Pine64 PinePhone";
        QTest::newRow("nothing known") << QVariant() << QVariant() << "Linux";
    }
    void model()
    {
        QFETCH(QVariant, dmi);
        QFETCH(QVariant, deviceTree);
        QFETCH(QString, model);
        QTemporaryDir dir;
        LinuxDeviceInfo::Paths paths{dir.filePath(QStringLiteral("product_name")), dir.filePath(QStringLiteral("model"))};
        // An invalid value writes no file, so the reader meets a missing path. Each QFile closes
        // at the end of its turn, which flushes the bytes before LinuxDeviceInfo reads them.
        for (const auto &[value, path] : {std::pair{dmi, paths.dmiProductName}, std::pair{deviceTree, paths.deviceTreeModel}}) {
            if (!value.isValid())
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(value.toByteArray());
        }
        LinuxDeviceInfo info(paths);
        QCOMPARE(info.model(), model);
    }

    void systemVersion()
    {
        QCOMPARE(DeviceInfo::systemVersionFrom(QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QStringLiteral("6.1.0-18-amd64")),
                 QStringLiteral("Debian GNU/Linux 12 (bookworm) \u00B7 kernel 6.1.0-18-amd64"));
        // An empty kernel release drops the separator and the word "kernel" too, leaving just the
        // system name.
        QCOMPARE(DeviceInfo::systemVersionFrom(QStringLiteral("Linux"), QString()), QStringLiteral("Linux"));
        LinuxDeviceInfo info;
        // The text differs from host to host, so the expected value is built from the same two
        // sources, not written out.
        QCOMPARE(info.systemVersion(), DeviceInfo::systemVersionFrom(OperatingSystem::versionSummary(), QSysInfo::kernelVersion()));
    }

    void screen_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("row");
        // 1512.5 becomes 1512, where rounding would give 1513; in the next row a scale of 1.5
        // becomes 1, not 2.
        QTest::newRow("fractional size") << 1512.5 << 982.0 << 2.0 << "1512x982@2";
        QTest::newRow("fractional scale") << 1280.0 << 800.0 << 1.5 << "1280x800@1";
    }
    void screen()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, ratio);
        QFETCH(QString, row);
        const DeviceInfo::Screen screen = DeviceInfo::screenFrom(width, height, ratio);
        // Joining the three numbers lets one comparison cover them all and shows the whole screen
        // on failure.
        QCOMPARE(QStringLiteral("%1x%2@%3").arg(screen.width).arg(screen.height).arg(screen.scale), row);
        // The session's own screen is there.
        QVERIFY(LinuxDeviceInfo().primaryScreen().has_value());
    }
};

VELOR_TEST(DeviceInfoTest)
#include "DeviceInfoTest.moc"
