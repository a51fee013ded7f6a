#include "network/NetworkPathStatus.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

class NetworkPathStatusTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Observers hear about changes only, the first report included; isUnsatisfied follows the
    // last report and is false before any.
    void observersHearChangesOnly()
    {
        using Status = NetworkPathStatus::Status;
        NetworkPathStatus status;
        QList<bool> first;
        QList<bool> second;
        const QUuid firstId = QUuid::createUuid();
        const QUuid secondId = QUuid::createUuid();
        status.addObserver(firstId, [&](bool unsatisfied) { first.append(unsatisfied); });
        status.addObserver(secondId, [&](bool unsatisfied) { second.append(unsatisfied); });
        QVERIFY(!status.isUnsatisfied());

        status.report(Status::satisfied);
        status.report(Status::satisfied);
        QVERIFY(!status.isUnsatisfied());
        status.report(Status::unsatisfied);
        QVERIFY(status.isUnsatisfied());
        status.report(Status::unsatisfied);
        status.removeObserver(secondId);
        status.report(Status::satisfied);

        QCOMPARE(first, (QList<bool>{false, true, false}));
        QCOMPARE(second, (QList<bool>{false, true}));
        QVERIFY(!status.isUnsatisfied());
    }

    // An observer may change the observer table and read the status while it is being called.
    void observersMayReenter()
    {
        NetworkPathStatus status;
        const QUuid id = QUuid::createUuid();
        int calls = 0;
        status.addObserver(id, [&](bool unsatisfied) {
            ++calls;
            QCOMPARE(status.isUnsatisfied(), unsatisfied);
            status.removeObserver(id);
        });
        status.report(NetworkPathStatus::Status::unsatisfied);
        status.report(NetworkPathStatus::Status::satisfied);
        QCOMPARE(calls, 1);
    }

    // The shared object starts the desktop's monitor without blocking; whatever it reports, it
    // is one object.
    void sharedStartsTheMonitor()
    {
        NetworkPathStatus &status = NetworkPathStatus::shared();
        QCOMPARE(&status, &NetworkPathStatus::shared());
        TestHelpers::processEvents();
        (void)status.isUnsatisfied();
    }
};

VELOR_TEST(NetworkPathStatusTest)
#include "NetworkPathStatusTest.moc"
