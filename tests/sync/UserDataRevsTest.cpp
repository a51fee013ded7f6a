#include "sync/UserDataRevs.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

// The data revisions the account record reports, and their announcement.
class UserDataRevsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decoding()
    {
        const auto revs = UserDataRevs::decode(QByteArray(
            R"({"quota":{},"dataRevs":{"settings":3,"dictionary":"7","phrases":true,"clipboard":9,"souls":-1,"history":0,"skills":2.5}})"));
        QVERIFY(revs);
        QCOMPARE(revs->values, (std::map<UserDataKind, qint64>{{UserDataKind::settings, 3}, {UserDataKind::history, 0}}));
        QCOMPARE(UserDataRevs::decode(QByteArray(R"({"dataRevs":{}})")), std::optional<UserDataRevs>(UserDataRevs{}));
        QVERIFY(!UserDataRevs::decode(QByteArray(R"({"dataRevs":null})")));
        QVERIFY(!UserDataRevs::decode(QByteArray(R"({"daily":{}})")));
        QVERIFY(!UserDataRevs::decode(QByteArray(R"({"dataRevs":[1]})")));
        QVERIFY(!UserDataRevs::decode(QByteArray("[]")));
    }

    void seenRevisionsArePostedLater()
    {
        TestHelpers::NotificationRecorder seen(UserDataRevs::seenNotification);
        UserDataRevs::postSeen(QByteArray(R"({"dataRevs":{"phrases":4}})"));
        UserDataRevs::postSeen(QByteArray(R"({"quota":1})"));
        QCOMPARE(seen.count(), 0); // queued, never inside the caller's step
        TestHelpers::processEvents();
        QCOMPARE(seen.count(), 1);
        const QVariantMap revs = seen.received().first().userInfo.value(QStringLiteral("revs")).toMap();
        QCOMPARE(revs, (QVariantMap{{QStringLiteral("phrases"), qint64(4)}}));
    }
};

VELOR_TEST(UserDataRevsTest)
#include "UserDataRevsTest.moc"
