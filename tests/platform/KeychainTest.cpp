/*
 * Drives one shared keychain through add, read, update and remove, comparing the status and the
 * stored bytes after each step. The tests work on the same keyring but never on the same item,
 * because each builds its query from a fresh service name. Each test removes what it added as its
 * last steps, and a failed check returns before that removal. Order matters within a test: each
 * status is only right for the state that the earlier calls left.
 */
#include "platform/keychain/Keychain.h"

#include "support/TestKeyring.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QUuid>
#include <QtTest>

// The secret-service keychain against a real gnome-keyring.
class KeychainTest : public QObject {
    Q_OBJECT

    static KeychainQuery uniqueQuery(const QString &account = QStringLiteral("current"))
    {
        // The fresh UUID means an item left by a run that stopped early cannot turn a later first
        // add into duplicateItem.
        return {QStringLiteral("ai.velor.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces), account};
    }

private Q_SLOTS:
    // Qt Test calls init() before each test function, and a skip or failure raised here keeps that
    // function from running.
    void init() { VELOR_REQUIRE_TEST_KEYRING(); }

    // The statuses callers rely on, through one item's whole life.
    void itemLifecycleStatuses()
    {
        Keychain &keychain = Keychain::shared();
        const KeychainQuery query = uniqueQuery();

        // All three calls must miss on an absent item. The remove comes after the update on
        // purpose: had update() created the item, remove() would find it and answer success.
        QCOMPARE(keychain.copyData(query).status, KeychainStatus::itemNotFound);
        QCOMPARE(keychain.update(query, "x"), KeychainStatus::itemNotFound);
        QCOMPARE(keychain.remove(query), KeychainStatus::itemNotFound);

        QCOMPARE(keychain.add(query, "first", KeychainAccessibility::afterFirstUnlock), KeychainStatus::success);
        QCOMPARE(keychain.copyData(query).data, QByteArray("first"));
        // A second add is refused and leaves the item as it was.
        QCOMPARE(keychain.add(query, "second", KeychainAccessibility::whenUnlocked), KeychainStatus::duplicateItem);
        // The refused add carried other bytes, so reading "first" again shows that nothing was
        // overwritten.
        QCOMPARE(keychain.copyData(query).data, QByteArray("first"));

        QCOMPARE(keychain.update(query, "third"), KeychainStatus::success);
        const Keychain::ReadResult read = keychain.copyData(query);
        QCOMPARE(read.status, KeychainStatus::success);
        QCOMPARE(read.data, QByteArray("third"));

        QCOMPARE(keychain.remove(query), KeychainStatus::success);
        QCOMPARE(keychain.copyData(query).status, KeychainStatus::itemNotFound);
        // Removing twice is told apart from removing once: the second call reports itemNotFound,
        // not success.
        QCOMPARE(keychain.remove(query), KeychainStatus::itemNotFound);
    }

    // Items are told apart by both attributes; values are bytes, kept exactly.
    void itemsAreKeyedByServiceAndAccount()
    {
        Keychain &keychain = Keychain::shared();
        const KeychainQuery first = uniqueQuery(QStringLiteral("one"));
        const KeychainQuery sameServiceOtherAccount{first.service, QStringLiteral("two")};
        // The explicit length is needed because the first byte is zero; built from a bare C
        // string, the array would end there and be empty.
        const QByteArray binary("\x00\xff\x01{\"a\":1}\n", 10);

        QCOMPARE(keychain.add(first, binary, KeychainAccessibility::afterFirstUnlock), KeychainStatus::success);
        QCOMPARE(keychain.add(sameServiceOtherAccount, "other", KeychainAccessibility::afterFirstUnlock),
                 KeychainStatus::success);
        QCOMPARE(keychain.copyData(first).data, binary);
        QCOMPARE(keychain.copyData(sameServiceOtherAccount).data, QByteArray("other"));
        // The account is unchanged and only the service differs, so a lookup that matched on the
        // account alone would wrongly find the first item.
        QCOMPARE(keychain.copyData({first.service + QStringLiteral(".x"), first.account}).status,
                 KeychainStatus::itemNotFound);

        QCOMPARE(keychain.remove(first), KeychainStatus::success);
        // Both items have the same service, so this read fails if remove() ignores the account.
        QCOMPARE(keychain.copyData(sameServiceOtherAccount).data, QByteArray("other"));
        QCOMPARE(keychain.remove(sameServiceOtherAccount), KeychainStatus::success);
    }

    // The desktop's own tool finds the item under the same two attributes.
    void secretToolReadsTheSameValue()
    {
        const KeychainQuery query = uniqueQuery();
        const QByteArray json = R"({"expiresAt":1767225600,"token":"t"})";
        QCOMPARE(Keychain::shared().add(query, json, KeychainAccessibility::afterFirstUnlock), KeychainStatus::success);

        QProcess tool;
        // The tool takes attribute names and values in pairs. The names "service" and "account"
        // must be the ones the keychain stores its items under, or the lookup finds nothing.
        tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("service"), query.service,
                                                   QStringLiteral("account"), query.account});
        // False when the tool cannot be started or runs past ten seconds, so the exit code below
        // is read only after a finished run.
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        // Trimming drops a line end around the output. The JSON has no white space at either end,
        // so the comparison is still exact.
        QCOMPARE(tool.readAllStandardOutput().trimmed(), json);
        QCOMPARE(Keychain::shared().remove(query), KeychainStatus::success);
    }
};

VELOR_TEST(KeychainTest)
#include "KeychainTest.moc"
