/*
 * These Qt tests plant preferences and a kb.json file, then check which persona, snippets,
 * dictionary entries and knowledge items the context code reads back. Most cases are table driven:
 * a _data slot lists rows, and the slot of the same name plants one row's input and compares the
 * result. Each row starts from a new in-memory preferences store, so a key that a row doesn't
 * write is absent rather than left over. Knowledge items come from kb.json in a temporary home,
 * while their on/off states, the dictionary, the snippets and the personas come from preferences.
 */
#include "context/AskContextData.h"
#include "context/AskContextSources.h"
#include "context/SharedContextSnapshot.h"
#include "platform/preferences/Preferences.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

const QString kCustomPrompt = QStringLiteral("answer in verse");

// Builds a one-element JSON list. The three-argument arg() substitutes in a single pass, so a
// percent sign in id or prompt is not expanded again. Nothing is JSON-escaped, so neither may
// contain a quote or a backslash.
QByteArray soulsJson(const QString &id, const QString &prompt, bool preset)
{
    return QStringLiteral(R"([{"id":"%1","displayName":"n","emoji":"e","promptText":"%2","isPreset":%3}])")
        .arg(id, prompt, preset ? QStringLiteral("true") : QStringLiteral("false"))
        .toUtf8();
}

QByteArray knowledgeItem(const QString &id, const QString &kind)
{
    return QStringLiteral(R"({"id":"%1","kind":"%2","title":"t","addedAt":1})").arg(id, kind).toUtf8();
}

const QString kItemA = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
// The state JSON in enabledKnowledge_data spells this id out by hand; change both together or the
// states no longer refer to this item.
const QString kItemB = QStringLiteral("11111111-2222-4333-8444-555555555555");

// The file is closed, and so flushed, when the local QFile goes out of scope, which lets callers
// read it straight away. A failed QVERIFY records the failure but returns only from this helper,
// not from the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// The ask context snapshot as built from planted preferences and a planted kb.json.
class AskContextSnapshotTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before every data row, not just once per slot. The standard pointer is a
    // raw one to the store owned by m_preferences.
    void init()
    {
        m_preferences = Preferences::inMemory();
        Preferences::setStandard(m_preferences.get());
    }
    void cleanup()
    {
        // Unset the shared pointer before destroying the store, so it never points at freed
        // preferences.
        Preferences::setStandard(nullptr);
        m_preferences.reset();
    }

    // An empty soulId column stands for an expected payload without an id. A preset yields its id
    // and an empty prompt, so its planted text "p" is not returned; a custom persona yields its
    // prompt and no id.
    void activePersona_data()
    {
        QTest::addColumn<QString>("activeId");
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QByteArray>("custom");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("soulId");
        const QByteArray none;
        // With no match in either list, the result falls back to system.natural.
        QTest::newRow("no active id") << QString() << none << none << QString() << QStringLiteral("system.natural");
        QTest::newRow("unknown id") << QStringLiteral("custom-x") << soulsJson("system.a", "p", true) << none << QString()
                                    << QStringLiteral("system.natural");
        QTest::newRow("preset, trimmed id") << QStringLiteral(" system.a\n") << soulsJson("system.a", "p", true) << none
                                            << QString() << QStringLiteral("system.a");
        QTest::newRow("custom") << QStringLiteral("custom-1") << none << soulsJson("custom-1", kCustomPrompt, false)
                                << kCustomPrompt << QString();
        // Both lists hold the id "same"; the expected id without a prompt shows that the preset
        // entry was chosen.
        QTest::newRow("system list wins") << QStringLiteral("same") << soulsJson("same", "p", true)
                                          << soulsJson("same", kCustomPrompt, false) << QString() << QStringLiteral("same");
        // The entry has the requested id but lacks the other fields, so the list does not decode
        // and the fallback applies.
        QTest::newRow("unreadable custom list") << QStringLiteral("custom-1") << none << QByteArray("[{\"id\":\"custom-1\"}]")
                                                << QString() << QStringLiteral("system.natural");
    }
    void activePersona()
    {
        QFETCH(QString, activeId);
        QFETCH(QByteArray, system);
        QFETCH(QByteArray, custom);
        QFETCH(QString, prompt);
        QFETCH(QString, soulId);
        // A null id leaves the key unset, which is a different case from storing an empty string.
        if (!activeId.isNull())
            m_preferences->setValue(QStringLiteral("velor.activeSoulId"), activeId);
        if (!system.isEmpty())
            m_preferences->setValue(QStringLiteral("velor.systemSouls"), QString::fromUtf8(system));
        if (!custom.isEmpty())
            m_preferences->setValue(QStringLiteral("velor.customSouls"), QString::fromUtf8(custom));
        const ActiveSoulPayload payload = currentActiveSoulPayload(m_preferences.get());
        const ActiveSoulPayload expected{prompt, std::nullopt,
                                            soulId.isEmpty() ? std::nullopt : std::optional<QString>(soulId)};
        QCOMPARE(payload, expected);
    }

    void snippets_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("body"); // null: none
        QTest::newRow("exact") << QStringLiteral("Home") << QStringLiteral("first home");
        QTest::newRow("surrounding spaces") << QStringLiteral("  Home\n") << QStringLiteral("first home");
        QTest::newRow("stored with spaces") << QStringLiteral("Sig") << QStringLiteral("signature");
        QTest::newRow("letter case differs") << QStringLiteral("home") << QString();
        QTest::newRow("blank query") << QStringLiteral("  ") << QString();
        QTest::newRow("no such name") << QStringLiteral("Work") << QString();
    }
    void snippets()
    {
        QFETCH(QString, query);
        QFETCH(QString, body);
        // The adjacent literals join into one JSON array. It holds a blank name, a padded name and
        // a duplicate "Home", whose first entry must win the lookup.
        m_preferences->setValue(
            SharedContextSnapshot::kSnippetsKey,
            QByteArray(R"([{"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","name":"Home","body":"first home"},)"
                       R"({"id":"11111111-2222-4333-8444-555555555555","name":"   ","body":"blank"},)"
                       R"({"id":"21111111-2222-4333-8444-555555555555","name":" Sig ","body":"signature"},)"
                       R"({"id":"31111111-2222-4333-8444-555555555555","name":"Home","body":"second home"}])"));
        TestHelpers::TemporaryHome home;
        AskContextData data(AskContextSources{}, m_preferences.get());
        const SharedContextSnapshot snapshot = data.snapshot(false);
        // The blank name is dropped, but duplicates and stored padding stay in the list. Trimming
        // applies only when matching, so "Sig" finds " Sig ".
        QCOMPARE(snapshot.snippetNames(), (QStringList{"Home", " Sig ", "Home"}));
        // A null body column means no match, which must come back as nullopt rather than as an
        // empty string.
        QCOMPARE(snapshot.snippetBody(query), body.isNull() ? std::nullopt : std::optional<QString>(body));
        QCOMPARE(data.snippetBody(query), snapshot.snippetBody(query));
    }

    void decodeFailuresGiveEmptyLists_data()
    {
        QTest::addColumn<QByteArray>("dictionary");
        QTest::addColumn<QByteArray>("knowledge");
        QTest::newRow("not JSON") << QByteArray("[\"a\"") << QByteArray("{");
        // One bad element discards the whole list: ["a",1] gives no entries, not just "a".
        QTest::newRow("wrong element kind") << QByteArray("[\"a\",1]") << QByteArray("[" + knowledgeItem(kItemA, "text") + ",{}]");
        QTest::newRow("object instead of list") << QByteArray("{\"a\":1}") << QByteArray("{}");
    }
    void decodeFailuresGiveEmptyLists()
    {
        QFETCH(QByteArray, dictionary);
        QFETCH(QByteArray, knowledge);
        TestHelpers::TemporaryHome home;
        m_preferences->setValue(SharedContextSnapshot::kDictionaryKey, dictionary);
        writeFile(QDir(home.path()).filePath(QStringLiteral("kb.json")), knowledge);
        const auto snapshot = SharedContextSnapshot::build(true, *m_preferences, home.path(), {});
        QVERIFY(snapshot.dictionaryEntries.isEmpty());
        QVERIFY(snapshot.knowledgeItems.isEmpty());
        QVERIFY(!SharedContextSnapshot::hasEnabledKnowledge(home.path(), *m_preferences));
        // The flag passed to build and the environment time survive even when both lists fail to
        // decode.
        QVERIFY(snapshot.knowledgeRetrieval);
        QVERIFY(snapshot.environment.time.has_value());
    }

    void savedDataAndNoContainer()
    {
        TestHelpers::TemporaryHome home;
        m_preferences->setValue(SharedContextSnapshot::kDictionaryKey, QByteArray(R"(["Velor","ICU"])"));
        writeFile(QDir(home.path()).filePath(QStringLiteral("kb.json")),
                  "[" + knowledgeItem(kItemA, "fileImage") + "," + knowledgeItem(kItemB, "url") + "]");
        // Passing false here does not stop the knowledge items from being loaded.
        const auto snapshot = SharedContextSnapshot::build(false, *m_preferences, home.path(), {});
        QCOMPARE(snapshot.dictionaryEntries, (QStringList{"Velor", "ICU"}));
        QCOMPARE(snapshot.knowledgeItems.size(), 2); // every item, page images included
        QCOMPARE(snapshot.containerURL, std::optional<QUrl>(QUrl::fromLocalFile(home.path())));

        // Without a container there is no kb.json to read, yet the dictionary is unchanged because
        // it lives in preferences.
        const auto bare = SharedContextSnapshot::build(false, *m_preferences, std::nullopt, {});
        QVERIFY(!bare.containerURL);
        QVERIFY(bare.knowledgeItems.isEmpty());
        QCOMPARE(bare.dictionaryEntries, snapshot.dictionaryEntries);
        QVERIFY(!SharedContextSnapshot::hasEnabledKnowledge(std::nullopt, *m_preferences));
    }

    void enabledKnowledge_data()
    {
        QTest::addColumn<QByteArray>("items");
        QTest::addColumn<QByteArray>("states");
        QTest::addColumn<bool>("expected");
        const QByteArray image = knowledgeItem(kItemA, "fileImage");
        const QByteArray text = knowledgeItem(kItemB, "text");
        const QByteArray offB = R"({"11111111-2222-4333-8444-555555555555":{"enabled":false}})";
        // A page image has no state here, so it would count as on, but page images alone never
        // make knowledge enabled.
        QTest::newRow("only page images") << "[" + image + "]" << QByteArray() << false;
        // The image doesn't count and the text item is switched off, leaving nothing enabled.
        QTest::newRow("only disabled items") << "[" + image + "," + text + "]" << offB << false;
        QTest::newRow("no state counts as on") << "[" + text + "]" << QByteArray() << true;
        // A state entry that lacks "enabled" still counts as on, even with a failed index status.
        QTest::newRow("state without switch") << "[" + text + "]"
                                              << QByteArray(R"({"11111111-2222-4333-8444-555555555555":{"indexStatus":"failed"}})")
                                              << true;
        QTest::newRow("empty list") << QByteArray("[]") << QByteArray() << false;
        QTest::newRow("no file") << QByteArray() << QByteArray() << false;
    }
    void enabledKnowledge()
    {
        QFETCH(QByteArray, items);
        QFETCH(QByteArray, states);
        QFETCH(bool, expected);
        TestHelpers::TemporaryHome home;
        // Empty bytes mean that no file is written, which separates the "no file" row from "empty
        // list", where a file containing [] exists.
        if (!items.isEmpty())
            writeFile(QDir(home.path()).filePath(QStringLiteral("kb.json")), items);
        if (!states.isEmpty())
            m_preferences->setValue(SharedContextSnapshot::kKnowledgeStateKey, states);
        AskContextData data(AskContextSources{}, m_preferences.get());
        QCOMPARE(data.hasEnabledKnowledge(home.path()), expected);
    }

private:
    std::unique_ptr<Preferences> m_preferences;
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
VELOR_TEST(AskContextSnapshotTest)
#include "AskContextSnapshotTest.moc"
