// The colour scheme read from a desktop portal on a private session bus: a dbus-daemon of its own
// with a portal object that answers Settings.Read and sends SettingChanged.

#include "platform/appearance/linux/PortalColorScheme.h"

#include "support/PrivateDBus.h"
#include "support/TestRegistry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

// The portal's Settings interface, as much of it as the colour scheme needs.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Answers Read() only. The signals sent by the test carry values of their own and leave this
    // at 1, so a scheme that changes afterwards must have taken its value from the signal.
    uint value = 1; // dark

public Q_SLOTS:
    // Exported as a slot, so the method's name on the bus is this exact name, capital letter
    // included. Any other setting gets an empty variant.
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant());
        // Read() answers a variant holding a variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(value))));
    }

Q_SIGNALS:
    // Carries the value in a single variant, unlike the answer of Read(), so the reader has to
    // cope with both depths.
    void SettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);
};

// The tests share one private bus, and each opens connections under names of its own and closes
// them at its end.
class PortalColorSchemeTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PrivateDBus> m_bus;

private Q_SLOTS:
    // Runs once before the tests; a skip here skips them all, so they can use m_bus without
    // checking it.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("PORTAL TEST SKIPPED: dbus-daemon is not installed");
        m_bus = std::make_unique<PrivateDBus>();
        QVERIFY(!m_bus->address().isEmpty());
    }

    void cleanupTestCase() { m_bus.reset(); }

    void readsTheSchemeAndFollowsChanges()
    {
        // The portal and the reader get separate connections, so the calls and signals between
        // them pass through the daemon as they would between two programs.
        QDBusConnection portalSide = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("portal"));
        QVERIFY(portalSide.isConnected());
        FakePortalSettings settings;
        // The object is registered before the service name is taken, so whoever sees the name also
        // finds the object.
        QVERIFY(portalSide.registerObject(PortalColorScheme::kPath, &settings, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(portalSide.registerService(PortalColorScheme::kService));

        QDBusConnection appSide = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("app"));
        PortalColorScheme scheme(appSide);
        QSignalSpy changed(&scheme, &ColorSchemeSource::schemeChanged);
        // Both sides live in this thread, so the read is answered only while events are handled,
        // which QTRY_COMPARE does between its attempts.
        QTRY_COMPARE(scheme.scheme(), ColorSchemeSource::Scheme::dark);

        Q_EMIT settings.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                       QDBusVariant(QVariant::fromValue(uint(2))));
        QTRY_COMPARE(scheme.scheme(), ColorSchemeSource::Scheme::light);
        // A value of 1 would mean dark, but it belongs to another namespace. Messages from one
        // sender arrive in order, so it has been delivered by the time the next one takes effect.
        Q_EMIT settings.SettingChanged(QStringLiteral("org.freedesktop.other"), QStringLiteral("color-scheme"),
                                       QDBusVariant(QVariant::fromValue(uint(1))));
        Q_EMIT settings.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                       QDBusVariant(QVariant::fromValue(uint(0))));
        QTRY_COMPARE(scheme.scheme(), ColorSchemeSource::Scheme::noPreference);
        // The three changes are dark, light and no preference. Had the foreign signal counted, the
        // scheme would have gone light, dark, no preference and made four.
        QCOMPARE(changed.count(), 3);

        QDBusConnection::disconnectFromBus(QStringLiteral("app"));
        // Closing the portal's connection gives up its service name on the shared bus, which the
        // test without a portal relies on.
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

    void withoutAPortalThereIsNoPreference()
    {
        QDBusConnection appSide = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("lonely"));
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
        // Stands for the values outside the known ones: they read as no preference, just as 0
        // does.
        QTest::newRow("7") << 7u << int(ColorSchemeSource::Scheme::noPreference);
    }

    void portalValues()
    {
        QFETCH(uint, value);
        QFETCH(int, scheme);
        // Compared as integers, so the enum needs no registration as a test data type and a
        // failure prints both numbers.
        QCOMPARE(int(PortalColorScheme::schemeFromValue(value)), scheme);
    }
};

VELOR_TEST(PortalColorSchemeTest)
#include "PortalColorSchemeTest.moc"
