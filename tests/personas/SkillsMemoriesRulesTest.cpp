// The rules of the skills and profile pages: the editors' limits (UTF-16 units after trimming),
// the memory edit that changed nothing, the skill row's menu, what fills each page, the memory
// limit and the memory dates.

#include "personas/SkillsMemoriesRules.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

// Checks the pure functions of SkillsMemoriesRules with fixed inputs, without a store or a
// backend. Most cases are tables: Qt Test runs a `_data` slot first, then calls the slot of the
// same name once per row, where QFETCH reads the columns by name, so a column's name and type must
// match in both. The slots share no state and may run in any order. The metatype declared here
// belongs to the table of newMemoryButton, whose first column holds an optional number that has to
// travel through QVariant-like storage.
Q_DECLARE_METATYPE(std::optional<qint64>)

using namespace SkillsMemoriesRules;

namespace {

// `n` UTF-16 units inside blanks that do not count.
QString padded(const QString &unit, int n)
{
    // The division turns units into repeats: an emoji with n = 20 is repeated 10 times. For a
    // two-unit text n must be even, or the result is one unit short.
    return QStringLiteral(" \n") + unit.repeated(n / int(unit.size())) + QStringLiteral("\u3000\t");
}

} // namespace

class SkillsMemoriesRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each limit is held by a pair of rows, one exactly at it and one just above. The emoji rows
    // tell units from characters: 11 emoji are only 11 characters but 22 units, so they must fail
    // the name's limit of 20.
    void editorLimits_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("savable");
        const QString emoji = QStringLiteral("😀"); // two units
        QTest::newRow("name 20") << "name" << padded(QStringLiteral("名"), 20) << true;
        QTest::newRow("name 21") << "name" << padded(QStringLiteral("名"), 21) << false;
        QTest::newRow("name 10 emoji") << "name" << padded(emoji, 20) << true;
        QTest::newRow("name 11 emoji") << "name" << padded(emoji, 22) << false;
        QTest::newRow("description 150") << "description" << padded(QStringLiteral("a"), 150) << true;
        QTest::newRow("description 151") << "description" << padded(QStringLiteral("a"), 151) << false;
        QTest::newRow("body 1000") << "body" << padded(QStringLiteral("b"), 1000) << true;
        QTest::newRow("body 1001") << "body" << padded(QStringLiteral("b"), 1001) << false;
        // Nothing is left after trimming, so this fails for being empty, not for its length.
        QTest::newRow("body blank") << "body" << QStringLiteral(" \n ") << false;
        QTest::newRow("memory 150") << "memory" << padded(QStringLiteral("记"), 150) << true;
        QTest::newRow("memory 151") << "memory" << padded(QStringLiteral("记"), 151) << false;
        QTest::newRow("memory 75 emoji") << "memory" << padded(emoji, 150) << true;
        QTest::newRow("memory 76 emoji") << "memory" << padded(emoji, 152) << false;
    }
    void editorLimits()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, savable);
        const QString ok = QStringLiteral("好");
        if (field == QLatin1String("memory")) {
            // No earlier text is given, so only the trimmed length decides here; memoryEdit covers
            // the comparison with an old text.
            QCOMPARE(memoryEditorCanSave(text, std::nullopt, kMemoryLimit), savable);
            return;
        }
        // The two fields not under test get a valid one-unit text, so the row's own field alone
        // decides the result.
        const QString name = field == QLatin1String("name") ? text : ok;
        const QString description = field == QLatin1String("description") ? text : ok;
        const QString body = field == QLatin1String("body") ? text : ok;
        QCOMPARE(skillEditorCanSave(name, description, body, false), savable);
        // With the last argument true the answer is no for each row, also for texts within their
        // limits.
        QVERIFY(!skillEditorCanSave(name, description, body, true));
    }

    void memoryEdit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("savable");
        QTest::newRow("unchanged") << QStringLiteral("住在杭州") << false;
        QTest::newRow("only re-spaced") << QStringLiteral("\n 住在杭州  ") << false;
        QTest::newRow("changed") << QStringLiteral("住在上海") << true;
        QTest::newRow("emptied") << QStringLiteral("  ") << false;
    }
    void memoryEdit()
    {
        QFETCH(QString, text);
        QFETCH(bool, savable);
        // The old text has a leading blank of its own, so the "unchanged" row gives false only if
        // both sides are trimmed before they are compared.
        QCOMPARE(memoryEditorCanSave(text, QStringLiteral(" 住在杭州"), kMemoryLimit), savable);
    }

    void skillMenu_data()
    {
        QTest::addColumn<bool>("custom");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<bool>("deletes");
        QTest::addColumn<QString>("entries");
        QTest::newRow("system") << false << true << false << false << "view";
        // A skill that is not custom gets just "view", even when moves and deletion are offered.
        QTest::newRow("system disabled, with actions given") << false << false << true << true << "view";
        QTest::newRow("custom, all") << true << true << true << true << "edit disable divider moveUp moveDown divider delete";
        // A divider comes only in front of a group that is there: without moves one is left, and
        // with neither moves nor delete there is none.
        QTest::newRow("custom disabled, no moves") << true << false << false << true << "edit enable divider delete";
        QTest::newRow("custom, moves only") << true << true << true << false << "edit disable divider moveUp moveDown";
        QTest::newRow("custom, nothing more") << true << false << false << false << "edit enable";
    }
    void skillMenu()
    {
        QFETCH(bool, custom);
        QFETCH(bool, enabled);
        QFETCH(bool, moves);
        QFETCH(bool, deletes);
        QFETCH(QString, entries);
        // The single `moves` column fills two arguments, so moveUp and moveDown come and go
        // together in these rows.
        QCOMPARE(skillMenuEntries(custom, enabled, moves, moves, deletes).join(QLatin1Char(' ')), entries);
    }

    void bodyPreview()
    {
        QVERIFY(!showsBodyPreview(true, QStringLiteral(" \n\t")));
        // The blank check must not reject a text that merely starts with blanks.
        QVERIFY(showsBodyPreview(true, QStringLiteral("  缩进的正文")));
        QVERIFY(!showsBodyPreview(false, QStringLiteral("正文")));
    }

    void skillsContent_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("shown");
        // The rows set several flags at once to fix the order of precedence: signed out, then
        // loading, then error, then the lists.
        QTest::newRow("signed out wins") << false << true << true << "signedOut";
        QTest::newRow("loading over error") << true << true << true << "loading";
        QTest::newRow("error") << true << false << true << "error";
        QTest::newRow("lists") << true << false << false << "lists";
    }
    void skillsContent()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, loading);
        QFETCH(bool, error);
        QFETCH(QString, shown);
        // The namespace is spelled out because this slot has the same name and would hide the
        // function.
        QCOMPARE(SkillsMemoriesRules::skillsContent(signedIn, loading, error), shown);
    }

    void memoriesBody_data()
    {
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown");
        // Here an error goes before loading, the reverse of skillsContent. The count matters only
        // without an error: loading with 0 held gives "syncing", with 2 held the list stays.
        QTest::newRow("error over a list") << true << false << 3 << "error";
        QTest::newRow("error over syncing") << true << true << 0 << "error";
        QTest::newRow("syncing without memories") << false << true << 0 << "syncing";
        QTest::newRow("the list stays while loading") << false << true << 2 << "list";
        QTest::newRow("empty") << false << false << 0 << "empty";
    }
    void memoriesBody()
    {
        QFETCH(bool, error);
        QFETCH(bool, loading);
        QFETCH(int, count);
        QFETCH(QString, shown);
        QCOMPARE(SkillsMemoriesRules::memoriesBody(error, loading, count), shown);
    }

    void newMemoryButton_data()
    {
        QTest::addColumn<std::optional<qint64>>("maxItems");
        QTest::addColumn<int>("held");
        QTest::addColumn<bool>("shown");
        // Without a limit from outside, 10 applies: 9 held still shows the button, 10 held does
        // not.
        QTest::newRow("absent, 9 held") << std::optional<qint64>() << 9 << true;
        QTest::newRow("absent, 10 held") << std::optional<qint64>() << 10 << false;
        // Nothing is held, so 0 < limit must already be false: a negative value has to give a
        // limit of 0 or less.
        QTest::newRow("negative") << std::optional<qint64>(-1) << 0 << false;
        QTest::newRow("50, 10 held") << std::optional<qint64>(50) << 10 << true;
        QTest::newRow("50, 50 held") << std::optional<qint64>(50) << 50 << false;
    }
    void newMemoryButton()
    {
        QFETCH(std::optional<qint64>, maxItems);
        QFETCH(int, held);
        QFETCH(bool, shown);
        QCOMPARE(held < memoryMaxItems(maxItems), shown);
    }

    // Up to 10,000,000,000 a time is seconds, above it milliseconds.
    void memoryDates()
    {
        // The month is compared as the English "Nov", so the language must be fixed before the
        // first date text is made.
        TestHelpers::L10nScope english(AppLanguage::english);
        QCOMPARE(memoryMoment(1'700'000'000), 1'700'000'000'000.0);
        QCOMPARE(memoryMoment(1'700'000'000'000), 1'700'000'000'000.0);
        // The threshold itself still counts as seconds and is multiplied by 1000; one more, on the
        // next line, is taken as milliseconds and stays as it is.
        QCOMPARE(memoryMoment(10'000'000'000), 10'000'000'000'000.0);
        QCOMPARE(memoryMoment(10'000'000'001), 10'000'000'001.0);
        const QString seconds = memoryDateText(1'700'000'000);
        QCOMPARE(memoryDateText(1'700'000'000'000), seconds);
        // The moment lies in the middle of November 2023, so no local time zone can shift its
        // month or year.
        QVERIFY2(seconds.contains(QStringLiteral("2023")), qPrintable(seconds));
        QVERIFY2(seconds.contains(QStringLiteral("Nov")), qPrintable(seconds));
    }

    void movedIds()
    {
        // The arguments are the list, the id to move and the step. Id 2 sits at index 1, so step
        // -1 swaps it with index 0 and gives 2, 1, 3.
        QCOMPARE(SkillsMemoriesRules::movedIds({1, 2, 3}, 2, -1), std::optional(QList<qint64>{2, 1, 3}));
        QCOMPARE(SkillsMemoriesRules::movedIds({1, 2, 3}, 2, 1), std::optional(QList<qint64>{1, 3, 2}));
        QVERIFY(!SkillsMemoriesRules::movedIds({1, 2, 3}, 1, -1));
        QVERIFY(!SkillsMemoriesRules::movedIds({1, 2, 3}, 3, 1));
        // An id that is not in the list gives no value, just like a step past either end.
        QVERIFY(!SkillsMemoriesRules::movedIds({1}, 9, 1));
    }
};

VELOR_TEST(SkillsMemoriesRulesTest)
#include "SkillsMemoriesRulesTest.moc"
