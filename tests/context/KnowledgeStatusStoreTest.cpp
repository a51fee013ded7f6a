/*
 * Checks the stored map of server states and the label built from one state. A map is saved as
 * JSON bytes under one preferences key and loaded back; setEnabled changes the switch of a single
 * entry within that map. The tests write and read the raw bytes next to the typed calls, so the
 * stored format itself is fixed, not just the round trip. Loading is all or nothing: one
 * unreadable entry empties the whole map.
 */
#include "context/KnowledgeItemStatus.h"
#include "platform/preferences/Preferences.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

using IndexStatus = KnowledgeItemStatus::IndexStatus;
// The typed calls and the raw reads and writes must use the same key, otherwise the checks on the
// bytes would look at another value.
const QString kKey = QStringLiteral("velor.knowledge.serverState");

} // namespace

// Makes the status usable as a column type in the label table.
Q_DECLARE_METATYPE(KnowledgeItemStatus)

// The server states of knowledge items kept in the preferences, and the label shown for one.
class KnowledgeStatusStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTripAndSwitch()
    {
        // Declared before the preferences, so it is destroyed after them and the folder outlives
        // the object that works on a file in it.
        QTemporaryDir dir;
        auto preferences = Preferences::openFile(dir.filePath(QStringLiteral("prefs.json")));
        // A key that was never written and, below, missing preferences both load as an empty map.
        QVERIFY(KnowledgeItemStatus::loadAll(preferences.get(), kKey).isEmpty());
        QVERIFY(KnowledgeItemStatus::loadAll(nullptr, kKey).isEmpty());
        KnowledgeItemStatus::saveAll({{"a", {}}}, nullptr, kKey); // nothing to write to: no crash

        // One entry with every field set and one with gaps, so the round trip also shows that
        // unset fields stay unset.
        const QMap<QString, KnowledgeItemStatus> statuses{{"a", {true, IndexStatus::ready, 12}}, {"b", {std::nullopt, IndexStatus::failed, std::nullopt}}};
        KnowledgeItemStatus::saveAll(statuses, preferences.get(), kKey);
        QCOMPARE(KnowledgeItemStatus::loadAll(preferences.get(), kKey), statuses);
        // The comparison is byte for byte: keys come in alphabetical order, not in the order of
        // the struct, and unset fields are left out instead of written as null.
        QCOMPARE(*preferences->dataValue(kKey), QByteArray(R"({"a":{"enabled":true,"indexChars":12,"indexStatus":"ready"},"b":{"indexStatus":"failed"}})"));

        // The key is the lower-cased UUID; the index state of an existing entry is kept.
        const QUuid item = QUuid::fromString(QStringLiteral("{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}"));
        const QString id = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
        // No entry exists for this id yet, so the call has to create one with only the switch set.
        KnowledgeItemStatus::setEnabled(false, item, *preferences, kKey);
        QCOMPARE(KnowledgeItemStatus::loadAll(preferences.get(), kKey).value(id), (KnowledgeItemStatus{false, std::nullopt, std::nullopt}));
        // The first raw literal is a lone quotation mark, which opens the key. Searching for a
        // part of the text leaves the other entries out of the check.
        QVERIFY(preferences->dataValue(kKey)->contains(R"(")" + id.toUtf8() + R"(":{"enabled":false})"));
        KnowledgeItemStatus::saveAll({{id, {false, IndexStatus::pending, 3}}}, preferences.get(), kKey);
        // Passing no value clears the switch: {false, pending, 3} becomes {unset, pending, 3}.
        KnowledgeItemStatus::setEnabled(std::nullopt, item, *preferences, kKey);
        QCOMPARE(KnowledgeItemStatus::loadAll(preferences.get(), kKey).value(id), (KnowledgeItemStatus{std::nullopt, IndexStatus::pending, 3}));

        // An unset switch on an item without entry stores an empty object.
        const QUuid other = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
        KnowledgeItemStatus::setEnabled(std::nullopt, other, *preferences, kKey);
        QVERIFY(preferences->dataValue(kKey)->contains(R"("11111111-2222-4333-8444-555555555555":{})"));
    }

    // Each row holds something the loader can't read. The first also has a valid entry "a", which
    // must be lost along with the bad "b"; the parsing of server responses is more lenient and
    // drops single fields.
    void unreadableMapsLoadEmpty_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("unknown status text") << QByteArray(R"({"a":{"enabled":true},"b":{"indexStatus":"done"}})");
        QTest::newRow("enabled as text") << QByteArray(R"({"a":{"enabled":"yes"}})");
        QTest::newRow("count as text") << QByteArray(R"({"a":{"indexChars":"3"}})");
        QTest::newRow("entry not an object") << QByteArray(R"({"a":true})");
        QTest::newRow("array") << QByteArray(R"([{"enabled":true}])");
        QTest::newRow("not JSON") << QByteArray("{");
    }
    void unreadableMapsLoadEmpty()
    {
        QFETCH(QByteArray, stored);
        QTemporaryDir dir;
        auto preferences = Preferences::openFile(dir.filePath(QStringLiteral("prefs.json")));
        // Writes the bytes directly, since saveAll could not produce such a map.
        preferences->setValue(kKey, stored);
        QVERIFY(KnowledgeItemStatus::loadAll(preferences.get(), kKey).isEmpty());
        // The next switch replaces the unreadable map.
        KnowledgeItemStatus::setEnabled(true, QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555")), *preferences, kKey);
        // The one entry is the new switch; nothing of the old map comes back, not even the valid
        // "a" of the first row.
        QCOMPARE(KnowledgeItemStatus::loadAll(preferences.get(), kKey).size(), 1);
    }

    // The index status picks the label. In these rows the count matters only when ready, and
    // canRefetch only when failed.
    void displayLabel_data()
    {
        QTest::addColumn<KnowledgeItemStatus>("status");
        QTest::addColumn<bool>("canRefetch");
        QTest::addColumn<QString>("chinese"); // null: none
        QTest::addColumn<QString>("english");
        // Neither the disabled switch nor the count of 5 changes the label while the item is
        // pending.
        QTest::newRow("pending") << KnowledgeItemStatus{false, IndexStatus::pending, 5} << false << "处理中" << "Processing";
        QTest::newRow("ready, grouped count") << KnowledgeItemStatus{true, IndexStatus::ready, 12345} << false << "12,345 字" << "12,345 characters";
        // A count of 0 gives no label instead of "0 characters", the same as a missing count in
        // the next row.
        QTest::newRow("ready, no characters") << KnowledgeItemStatus{true, IndexStatus::ready, 0} << false << QString() << QString();
        QTest::newRow("ready, no count") << KnowledgeItemStatus{true, IndexStatus::ready, std::nullopt} << true << QString() << QString();
        // canRefetch adds the hint about retrying; the row after it, without it, gets the bare
        // failure text.
        QTest::newRow("failed web link") << KnowledgeItemStatus{std::nullopt, IndexStatus::failed, std::nullopt} << true << "处理失败，可重试"
                                         << "Processing failed; you can retry";
        QTest::newRow("failed file") << KnowledgeItemStatus{std::nullopt, IndexStatus::failed, 9} << false << "处理失败" << "Processing failed";
        // A count without an index status is not enough for a label.
        QTest::newRow("unknown") << KnowledgeItemStatus{true, std::nullopt, 9} << true << QString() << QString();
    }
    void displayLabel()
    {
        QFETCH(KnowledgeItemStatus, status);
        QFETCH(bool, canRefetch);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        const auto expected = [](const QString &text) { return text.isNull() ? std::nullopt : std::optional<QString>(text); };
        {
            // The inner block ends this scope before the English one is created, so the two
            // languages never overlap.
            TestHelpers::L10nScope scope(AppLanguage::simplifiedChinese);
            QCOMPARE(status.displayLabel(canRefetch), expected(chinese));
        }
        TestHelpers::L10nScope scope(AppLanguage::english);
        QCOMPARE(status.displayLabel(canRefetch), expected(english));
    }
};

VELOR_TEST(KnowledgeStatusStoreTest)
#include "KnowledgeStatusStoreTest.moc"
