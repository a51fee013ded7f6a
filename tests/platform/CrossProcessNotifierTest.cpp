/*
 * Turns dotted notification names into D-Bus signal addresses, then checks that a posted name
 * reaches another connection. The address cases are a table in which an empty optional means the
 * name can't be sent as a signal. The delivery case starts a bus of its own, opens two connections
 * to it and subscribes on one before posting through the other, since D-Bus doesn't keep signals
 * for late subscribers.
 */
#include "platform/notifications/linux/DBusCrossProcessNotifier.h"

#include "support/PrivateDBus.h"
#include "support/TestRegistry.h"

#include <QDBusConnection>
#include <QtTest>

namespace {

// Counts the signals it hears on another connection of the bus.
class SignalListener : public QObject {
    Q_OBJECT

public:
    // Rises while the event loop runs, so a test has to wait for it instead of reading it right
    // after a post.
    int heard = 0;

public Q_SLOTS:
    void changed() { ++heard; }
};

} // namespace

// Lets the optional address travel through a QVariant as a table column. It has to stand outside
// any namespace and before the first use of the type.
Q_DECLARE_METATYPE(std::optional<DBusCrossProcessNotifier::Address>)

class CrossProcessNotifierTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signalAddress_data()
    {
        using Address = DBusCrossProcessNotifier::Address;
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<Address>>("address");
        // The last part is the signal's member and the rest is the interface; the path is that
        // interface with slashes for dots and one in front.
        QTest::newRow("settings changed")
            << "ai.velor.darwin.settings.changed"
            << std::optional<Address>({"/ai/velor/darwin/settings", "ai.velor.darwin.settings", "changed"});
        // Taking off "changed" leaves "velor", and a D-Bus interface name needs at least two
        // parts.
        QTest::newRow("two parts") << "velor.changed" << std::optional<Address>();
        QTest::newRow("a dash") << "ai.velor.remote-config.updated" << std::optional<Address>();
        QTest::newRow("a leading digit") << "ai.velor.2fa.changed" << std::optional<Address>();
        QTest::newRow("empty part") << "ai..velor.changed" << std::optional<Address>();
    }

    void signalAddress()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<DBusCrossProcessNotifier::Address>, address);
        QCOMPARE(DBusCrossProcessNotifier::address(name), address);
    }

    void otherProcessesHearTheSignal()
    {
        PrivateDBus bus;
        if (bus.address().isEmpty())
            QSKIP("dbus-daemon did not start: this test needs it (scripts/test installs dbus)");
        // The names must differ: connectToBus returns the existing connection when a name is
        // already in use.
        QDBusConnection sender = QDBusConnection::connectToBus(bus.address(), QStringLiteral("velor-notifier-sender"));
        QDBusConnection listener = QDBusConnection::connectToBus(bus.address(), QStringLiteral("velor-notifier-listener"));
        QVERIFY(sender.isConnected() && listener.isConnected());
        SignalListener heard;
        // The empty service name accepts the signal from any sender on the bus.
        QVERIFY(listener.connect(QString(), QStringLiteral("/ai/velor/darwin/settings"), QStringLiteral("ai.velor.darwin.settings"),
                                 QStringLiteral("changed"), &heard, SLOT(changed())));

        DBusCrossProcessNotifier notifier(sender);
        notifier.post(QStringLiteral("ai.velor.darwin.settings.changed"));
        notifier.post(QStringLiteral("ai.velor.darwin.settings.changed"));
        notifier.post(QStringLiteral("not a signal"));
        // Waiting here runs the event loop that delivers the signals. Two equal posts count as
        // two, so repeats aren't merged.
        QTRY_COMPARE(heard.heard, 2);

        // Without a bus nothing is sent and nothing fails.
        DBusCrossProcessNotifier(QDBusConnection(QStringLiteral("none"))).post(QStringLiteral("ai.velor.darwin.settings.changed"));
        // Qt keeps named connections for the whole process, so a later connectToBus with these
        // names would get the old ones back.
        QDBusConnection::disconnectFromBus(QStringLiteral("velor-notifier-sender"));
        QDBusConnection::disconnectFromBus(QStringLiteral("velor-notifier-listener"));
    }
};

VELOR_TEST(CrossProcessNotifierTest)
#include "CrossProcessNotifierTest.moc"
