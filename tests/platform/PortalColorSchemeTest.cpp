// The colour scheme read from a desktop portal on a private session bus: a dbus-daemon of its own
// with a portal object that answers Settings.Read and sends SettingChanged.

#include "platform/appearance/linux/PortalColorScheme.h"

#include "support/TestRegistry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

// The portal's Settings interface, as much of it as the colour scheme needs.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint value = 1; // dark

public Q_SLOTS:
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant());
        // Read() answers a variant holding a variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(value))));
    }

Q_SIGNALS:
    void SettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);
};

class PortalColorSchemeTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QProcess> m_bus;
    QString m_address;

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("PORTAL TEST SKIPPED: dbus-daemon is not installed");
        m_bus = std::make_unique<QProcess>();
        m_bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        QVERIFY(m_bus->waitForReadyRead(10000));
        m_address = QString::fromUtf8(m_bus->readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        if (m_bus) {
            m_bus->terminate();
            m_bus->waitForFinished(3000);
        }
    }

    void readsTheSchemeAndFollowsChanges()
    {
        QDBusConnection portalSide = QDBusConnection::connectToBus(m_address, QStringLiteral("portal"));
        QVERIFY(portalSide.isConnected());
        FakePortalSettings settings;
        QVERIFY(portalSide.registerObject(PortalColorScheme::kPath, &settings, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(portalSide.registerService(PortalColorScheme::kService));

        QDBusConnection appSide = QDBusConnection::connectToBus(m_address, QStringLiteral("app"));
        PortalColorScheme scheme(appSide);
        QSignalSpy changed(&scheme, &ColorSchemeSource::schemeChanged);
        QTRY_COMPARE(scheme.scheme(), ColorSchemeSource::Scheme::dark);

        Q_EMIT settings.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                       QDBusVariant(QVariant::fromValue(uint(2))));
        QTRY_COMPARE(scheme.scheme(), ColorSchemeSource::Scheme::light);
        Q_EMIT settings.SettingChanged(QStringLiteral("org.freedesktop.other"), QStringLiteral("color-scheme"),
                                       QDBusVariant(QVariant::fromValue(uint(1))));
        Q_EMIT settings.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                       QDBusVariant(QVariant::fromValue(uint(0))));
        QTRY_COMPARE(scheme.scheme(), ColorSchemeSource::Scheme::noPreference);
        QCOMPARE(changed.count(), 3);

        QDBusConnection::disconnectFromBus(QStringLiteral("app"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

    void withoutAPortalThereIsNoPreference()
    {
        QDBusConnection appSide = QDBusConnection::connectToBus(m_address, QStringLiteral("lonely"));
        PortalColorScheme scheme(appSide);
        QTest::qWait(100); // the unanswered read comes back as an error
        QCOMPARE(scheme.scheme(), ColorSchemeSource::Scheme::noPreference);
        QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));
    }

    void portalValues_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<int>("scheme");
        QTest::newRow("0") << 0u << int(ColorSchemeSource::Scheme::noPreference);
        QTest::newRow("1") << 1u << int(ColorSchemeSource::Scheme::dark);
        QTest::newRow("2") << 2u << int(ColorSchemeSource::Scheme::light);
        QTest::newRow("7") << 7u << int(ColorSchemeSource::Scheme::noPreference);
    }

    void portalValues()
    {
        QFETCH(uint, value);
        QFETCH(int, scheme);
        QCOMPARE(int(PortalColorScheme::schemeFromValue(value)), scheme);
    }
};

VELOR_TEST(PortalColorSchemeTest)
#include "PortalColorSchemeTest.moc"
