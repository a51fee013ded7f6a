// What a history row shows for its entry: icon, long text, input line, view-result button, menu
// entries and when its hover controls show.

#include "history/HistoryRowRules.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <string>

// QTest keeps table values in QVariant, so the `log` column needs this type registered, at global
// scope and ahead of its use in `rows_data`.
Q_DECLARE_METATYPE(InteractionLog)

namespace {

// An omitted input stays nullopt, which is distinct from an empty string. The time is built as
// local time and stored in milliseconds, so the 14:07 expected in `rows` does not depend on the
// machine's time zone.
InteractionLog entry(InteractionKind kind, const QString &output, std::optional<QString> input = std::nullopt)
{
    InteractionLog log;
    log.kind = kind;
    log.outputText = output;
    log.inputText = std::move(input);
    log.createdAt = double(QDateTime(QDate(2025, 3, 5), QTime(14, 7)).toMSecsSinceEpoch());
    return log;
}

// The kind stays `ask`; the verb alone makes it a translation, which is why its symbol differs
// from that of a plain answer.
InteractionLog translation(const QString &output, const QString &input)
{
    InteractionLog log = entry(InteractionKind::ask, output, input);
    log.sourceVerb = QStringLiteral("翻译");
    return log;
}

// Takes and returns the entry by value, so it can wrap the result of another builder, as the
// failed answer row does.
InteractionLog failed(InteractionLog log)
{
    log.status = QStringLiteral("failed");
    return log;
}

InteractionLog withVerb(InteractionLog log, const QString &verb)
{
    log.sourceVerb = verb;
    return log;
}

// Flattens order, action and divider into plain strings, so one list comparison checks all three:
// a delete entry with a divider above it becomes "| delete".
QStringList describe(const QList<HistoryRowRules::MenuEntry> &entries)
{
    QStringList list;
    for (const auto &entry : entries)
        list.append((entry.dividerBefore ? QStringLiteral("| ") : QString()) + entry.action);
    return list;
}

} // namespace

class HistoryRowRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rows_data()
    {
        QTest::addColumn<InteractionLog>("log");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("inputLine");
        // The enum travels as an int, which spares it a metatype registration of its own.
        QTest::addColumn<int>("viewResult");
        using VR = HistoryRowRules::ViewResult;
        QTest::newRow("translation with source") << translation(QStringLiteral("Hello"), QStringLiteral("你好"))
                                                 << "translate" << "" << int(VR::source);
        // An input of two spaces counts as no source, so there is nothing to view.
        QTest::newRow("translation without source") << translation(QStringLiteral("Hello"), QStringLiteral("  "))
                                                    << "translate" << "" << int(VR::none);
        // This verb has no symbol of its own and gets the same sparkles as the failed answer
        // below, which has no verb.
        QTest::newRow("answer") << withVerb(entry(InteractionKind::ask, QStringLiteral("**A**"), QStringLiteral("Q?")), QStringLiteral("说说"))
                                << "sparkles" << "" << int(VR::answer);
        QTest::newRow("summary answer") << withVerb(entry(InteractionKind::ask, QStringLiteral("A"), QStringLiteral("Q?")), QStringLiteral("总结"))
                                        << "text.alignleft" << "" << int(VR::answer);
        // Failure turns the row around: the answer can no longer be viewed, and the question
        // appears as the input line instead.
        QTest::newRow("failed answer") << failed(entry(InteractionKind::ask, QStringLiteral("网络异常"), QStringLiteral("Q?")))
                                       << "sparkles" << "输入：Q?" << int(VR::none);
        // The texts are compared without surrounding spaces: " hello " and "hello" are the same,
        // so no input line repeats the text.
        QTest::newRow("dictation same text") << entry(InteractionKind::dictate, QStringLiteral(" hello "), QStringLiteral("hello"))
                                             << "waveform" << "" << int(VR::none);
        // Case does count, so "Hello" against " hello " gives an input line, shown with the spaces
        // trimmed.
        QTest::newRow("dictation case differs") << entry(InteractionKind::dictate, QStringLiteral("Hello"), QStringLiteral(" hello "))
                                                << "waveform" << "输入：hello" << int(VR::none);
        QTest::newRow("polish") << withVerb(entry(InteractionKind::ask, QStringLiteral("x"), QStringLiteral("y")), QStringLiteral("润色"))
                                << "wand.and.stars" << "" << int(VR::answer);
        // There is no input here, yet the result can still be viewed: an answer does not depend on
        // a recorded question.
        QTest::newRow("schedule") << withVerb(entry(InteractionKind::ask, QStringLiteral("x")), QStringLiteral("日程"))
                                  << "calendar" << "" << int(VR::answer);
    }

    void rows()
    {
        QFETCH(InteractionLog, log);
        QFETCH(QString, symbol);
        QFETCH(QString, inputLine);
        QFETCH(int, viewResult);
        // The input line's prefix is localised, so the language must be set before the rules are
        // called.
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        QCOMPARE(HistoryRowRules::kindSymbol(log), symbol);
        // A missing line and an empty one both compare as the "" in the table.
        QCOMPARE(HistoryRowRules::inputLine(log).value_or(QString()), inputLine);
        QCOMPARE(int(HistoryRowRules::viewResult(log)), viewResult);
        QCOMPARE(HistoryRowRules::timeText(log), QStringLiteral("14:07"));
    }

    void longText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isLong");
        QTest::newRow("220 characters") << QString(220, QLatin1Char('a')) << false;
        // The limit is inclusive: 220 characters are still short, one more is long.
        QTest::newRow("221 characters") << QString(221, QLatin1Char('a')) << true;
        // Each of these takes two UTF-16 units, so the string's size is 440. It still counts as
        // 220, which rules out measuring by `QString::size()`.
        QTest::newRow("220 characters outside the BMP") << QString::fromUcs4(std::u32string(220, U'😀').c_str()) << false;
        // Line feeds count apart from length: these 11 characters are long because of five feeds,
        // while four feeds in the next row are not.
        QTest::newRow("five line feeds") << QStringLiteral("a\nb\nc\nd\ne\nf") << true;
        QTest::newRow("four line feeds") << QStringLiteral("a\nb\nc\nd\ne") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void longText()
    {
        QFETCH(QString, text);
        QFETCH(bool, isLong);
        QCOMPARE(HistoryRowRules::isLongText(text), isLong);
    }

    void menu_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("report");
        QTest::addColumn<QStringList>("entries");
        // Delete is offered even with every flag off, and then has no divider because nothing
        // stands above it.
        QTest::newRow("delete alone") << false << false << false << QStringList{"delete"};
        QTest::newRow("everything") << true << true << true << QStringList{"retry", "saveAudio", "report", "| delete"};
        QTest::newRow("report only") << false << false << true << QStringList{"report", "| delete"};
    }

    void menu()
    {
        QFETCH(bool, retry);
        QFETCH(bool, recording);
        QFETCH(bool, report);
        QFETCH(QStringList, entries);
        // The fourth argument is true for each row, so the lists vary only with the first three.
        QCOMPARE(describe(HistoryRowRules::menuEntries(retry, recording, report, true)), entries);
    }

    // With all three flags off the controls stay hidden; any single one is enough to show them.
    void hoverControls()
    {
        QVERIFY(!HistoryRowRules::showsActions(false, false, false));
        QVERIFY(HistoryRowRules::showsActions(true, false, false));
        QVERIFY(HistoryRowRules::showsActions(false, true, false));
        QVERIFY(HistoryRowRules::showsActions(false, false, true));
    }
};

VELOR_TEST(HistoryRowRulesTest)
#include "HistoryRowRulesTest.moc"
