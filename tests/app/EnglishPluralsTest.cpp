// The English table's counted texts: a count of one reads "1 day", "1 item", any other count
// "2 days", "2 items" (the table gives both forms with {N|one|other}); languages of one form
// (Japanese, Korean, Vietnamese, Chinese) keep one. Over the whole English table, no text reads a
// plural noun after a count of one.

#include "app/L10n.h"
#include "app/L10nState.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// `text` with every placeholder given `count`.
QString withEveryCount(const QString &text, const QString &count)
{
    QStringList arguments;
    for (int i = 0; i < 10; ++i)
        arguments << count;
    return L10n::substitute(text, arguments);
}

} // namespace

class EnglishPluralsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void countedTextsPickTheirForm_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        const auto add = [](const char *key, int count, const char *expected) {
            QTest::addRow("%s %d", expected, count) << QString::fromUtf8(key) << count << QString::fromUtf8(expected);
        };
        add("{0} 天", 1, "1 day");
        add("{0} 天", 2, "2 days");
        add("{0} 项", 1, "1 item");
        add("{0} 项", 2, "2 items");
        add("{0} 字", 1, "1 character");
        add("{0} 字", 2, "2 characters");
        add("删除选中的 {0} 个词？", 1, "Delete 1 selected word?");
        add("删除选中的 {0} 个词？", 2, "Delete 2 selected words?");
        add("已添加 {0} 个日程", 1, "Added 1 event");
        add("已添加 {0} 个日程", 2, "Added 2 events");
        add("这 {0} 个词都已在词典中", 1, "1 word is already in the dictionary");
        add("这 {0} 个词都已在词典中", 2, "2 words are already in the dictionary");
    }
    void countedTextsPickTheirForm()
    {
        QFETCH(QString, key);
        QFETCH(int, count);
        QFETCH(QString, expected);
        TestHelpers::L10nScope english(AppLanguage::english);
        QCOMPARE(L10n::format(key, { count }), expected);
    }

    // Japanese has one form for every count.
    void aLanguageOfOneFormKeepsIt()
    {
        TestHelpers::L10nScope japanese(AppLanguage::japanese);
        const QString one = L10n::format(QStringLiteral("{0} 天"), { 1 });
        const QString two = L10n::format(QStringLiteral("{0} 天"), { 2 });
        QCOMPARE(two, QString(one).replace(QLatin1Char('1'), QLatin1Char('2')));
    }

    // Every English text whose count of one is followed (directly or after a word or two that
    // describe it: "1 selected", "1 blog") by a word of an "s" plural gives that count its forms.
    void noEnglishTextReadsAPluralAfterOne()
    {
        L10nState state(L10nState::mainStringsFolder());
        const auto english = state.table(AppLanguage::english);
        QVERIFY(english);
        static const QRegularExpression afterOne(QStringLiteral("(?<![\\w.,])1 ((?:[\\w'’-]+ ){0,2}?)([A-Za-z]+)\\b"));
        // Units and verbs that end in "s" whatever the count, and the words that end a description.
        static const QSet<QString> notPlurals { QStringLiteral("s"), QStringLiteral("is"), QStringLiteral("was"),
            QStringLiteral("has"), QStringLiteral("does"), QStringLiteral("looks"), QStringLiteral("others") };
        static const QSet<QString> joins { QStringLiteral("and"), QStringLiteral("or"), QStringLiteral("to"),
            QStringLiteral("in"), QStringLiteral("of"), QStringLiteral("for"), QStringLiteral("then") };
        QStringList problems;
        int counted = 0;
        for (auto it = english->begin(); it != english->end(); ++it) {
            if (!it.value().contains(QLatin1Char('{')))
                continue;
            const QString one = withEveryCount(it.value(), QStringLiteral("1"));
            if (one != withEveryCount(it.value(), QStringLiteral("2")).replace(QLatin1Char('2'), QLatin1Char('1')))
                ++counted;
            for (auto match = afterOne.globalMatch(one); match.hasNext();) {
                const QRegularExpressionMatch found = match.next();
                const QString word = found.captured(2);
                const QStringList between = found.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                const bool joined
                    = std::any_of(between.begin(), between.end(), [](const QString &w) { return joins.contains(w); });
                if (!joined && word.endsWith(QLatin1Char('s')) && !word.endsWith(QLatin1String("ss"))
                    && !notPlurals.contains(word))
                    problems << QStringLiteral("\"%1\" reads \"%2\"").arg(it.key(), one);
            }
        }
        // The check sees what it looks for, and the table has counted texts to check.
        QVERIFY(afterOne.match(QStringLiteral("Current streak 1 days")).hasMatch());
        QVERIFY(counted >= 10);
        problems.sort();
        QVERIFY2(problems.isEmpty(),
            qPrintable(QStringLiteral("English texts without a form for one (write {N|one|other}):\n  ")
                + problems.join(QStringLiteral("\n  "))));
    }
};

VELOR_TEST(EnglishPluralsTest)
#include "EnglishPluralsTest.moc"
