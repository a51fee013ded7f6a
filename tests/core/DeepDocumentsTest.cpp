/*
 * Gives JSON nested too deeply to four readers and expects from each the result it has for
 * unreadable input: a general message, no gate, or default state. The table pairs every reader
 * with two depths, and the test picks the reader by its name in the row.
 */
#include "answer/CardFontRecords.h"
#include "backend/HTTPErrorMapping.h"
#include "network/BackendErrorPayload.h"
#include "settings/SettingsSyncLedgerStore.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QFile>
#include <QtTest>

namespace {

// {"<key>": [[[ … ]]]} nested `depth` deep: about two bytes a level.
QByteArray nestedUnder(const char *key, int depth)
{
    // The brackets balance, so the depth is the only thing wrong: depth 2 gives {"key":[[]]}.
    return "{\"" + QByteArray(key) + "\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
}

} // namespace

// A document nested far past the parser's bound reads as one that does not parse, wherever it
// comes from: an answer of the backend or a file Velor wrote before. Nothing recurses through it.
class DeepDocumentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readAsUnreadable_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<int>("depth");
        // The first depth lies just past the bound. The second makes about 200 KB of brackets,
        // enough to show a reader that recurses once per level.
        for (const int depth : {Json::kMaxDepth + 1, 100'000}) {
            // The names are matched as text in the test, and one that matches nothing there ends
            // up with the settings ledger; change both places together.
            for (const char *reader : {"failed request's body", "knowledge-limit gate", "card-font state file", "settings ledger"})
                QTest::addRow("%s, %d levels", reader, depth) << QString::fromLatin1(reader) << depth;
        }
    }
    void readAsUnreadable()
    {
        QFETCH(QString, reader);
        QFETCH(int, depth);
        if (reader == QLatin1String("failed request's body")) {
            QCOMPARE(mapHTTPError(500, nestedUnder("error", depth), std::nullopt),
                     BackendError::other(500, ServerMessage(BackendError::kBusyText)));
        } else if (reader == QLatin1String("knowledge-limit gate")) {
            QVERIFY(!BackendErrorPayload::gate(nestedUnder("error", depth), std::nullopt));
        } else if (reader == QLatin1String("card-font state file")) {
            TestHelpers::TemporaryHome home;
            QFile file(home.filePath(QStringLiteral("state.json")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(nestedUnder("current", depth));
            // Closing writes out the buffered bytes before the file is read by its name.
            file.close();
            QCOMPARE(CardFontState::read(file.fileName()), CardFontState());
        } else {
            const std::unique_ptr<Preferences> preferences = Preferences::inMemory();
            // Stored under the ledger's own key; under another one the default would come back
            // merely because nothing was found.
            preferences->setValue(SettingsSyncLedgerStore::kKey, nestedUnder("base", depth));
            QCOMPARE(SettingsSyncLedgerStore(preferences.get()).load(), SettingsSyncLedger());
        }
    }
};

VELOR_TEST(DeepDocumentsTest)
#include "DeepDocumentsTest.moc"
