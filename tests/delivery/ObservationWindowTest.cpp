/*
 * Tests how an outcome report is encoded and how delivered text is found and followed through
 * successive values of a field. The window tests feed values to update() in order, then read the
 * verified prefix, the last text and the optional report. The first accepted value fixes what
 * surrounds the text; later values are accepted while those surroundings hold, and whatever lies
 * between them is the edited text. The remaining tests cover the rewrite decision and the common
 * subsequence length, which is compared with a simple reference on random input.
 */
#include "delivery/DictateObservationWindow.h"

#include "core/Json.h"
#include "support/TestRegistry.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// The plain full table of the longest common subsequence.
qsizetype fullTable(const std::vector<char32_t> &a, const std::vector<char32_t> &b)
{
    // Cell [i][j] is the answer for the first i scalars of a and the first j of b. The extra row
    // and column of zeros stand for empty prefixes, so the i - 1 and j - 1 lookups stay in range
    // and empty input gives 0.
    std::vector<std::vector<qsizetype>> table(a.size() + 1, std::vector<qsizetype>(b.size() + 1, 0));
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j)
            table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1 : std::max(table[i - 1][j], table[i][j - 1]);
    return table[a.size()][b.size()];
}

// Keeps "no report" apart from a report whose text is empty, which the "whole text deleted" row
// expects.
const QString kNone = QStringLiteral("<none>");

QString repeated(const QString &piece, qsizetype count)
{
    return piece.repeated(count);
}

} // namespace

// The outcome report's encoding and the window that finds a delivered text again in the field and
// follows the user's edits of it.
class ObservationWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected bytes fix the key order, the escaped slash and the unescaped UTF-8 text, so a
    // change in any of these fails even if the JSON would parse to the same values.
    void payloadEncoding_data()
    {
        QTest::addColumn<QString>("finalText");
        QTest::addColumn<bool>("rewrite");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("four keys") << QStringLiteral("好的 a/b") << false
                                   << QByteArray(R"({"requestId":"r-1","captureReason":"sent","windowComplete":true,"finalText":"好的 a\/b"})");
        QTest::newRow("rewrite") << QStringLiteral("x") << true
                                 << QByteArray(R"({"requestId":"r-1","captureReason":"sent","windowComplete":true,"finalText":"x","rewrite":true})");
        // The finalText key must be written even when its value is empty.
        QTest::newRow("empty final text kept") << QString("") << true
                                               << QByteArray(R"({"requestId":"r-1","captureReason":"sent","windowComplete":true,"finalText":"","rewrite":true})");
    }
    void payloadEncoding()
    {
        QFETCH(QString, finalText);
        QFETCH(bool, rewrite);
        QFETCH(QByteArray, encoded);
        DictateOutcomePayload payload{QStringLiteral("r-1"), QStringLiteral("sent"), true, finalText, std::nullopt};
        // Without a rewrite the optional stays unset and its key is left out, which gives four
        // keys instead of five.
        if (rewrite)
            payload.rewrite = true;
        QCOMPARE(payload.encode(), encoded);
        QCOMPARE(Json::parse(encoded)->size(), rewrite ? 5u : 4u);
    }

    // Values fed one after another; the last row's expectations hold after the last value.
    void window_data()
    {
        // The accepted list holds one expected result of update() per value, while the last three
        // columns are checked only after all the values have been fed.
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QList<bool>>("accepted");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("lastText");
        QTest::addColumn<QString>("reportText"); // kNone: no report

        // With nothing around the text there is no anchor, so "xhello" is refused and only the
        // exact "hello" verifies. After that the whole field counts as the text, and "hallo" is an
        // edit.
        QTest::newRow("no surroundings: only the exact text")
            << "hello" << "" << "" << QStringList{"xhello", "hello", "hallo"} << QList<bool>{false, true, true}
            << "" << "hallo" << "hallo";
        QTest::newRow("needle twice") << "hi" << "a " << " b" << QStringList{"a hi b a hi b"} << QList<bool>{false}
                                      << "" << "hi" << kNone;
        // The needle "aaaa" fits "aaaaa" at positions 0 and 1. A search that jumped past the first
        // match would miss the second and accept an ambiguous place.
        QTest::newRow("overlapping twice") << "aa" << "a" << "a" << QStringList{"aaaaa"} << QList<bool>{false}
                                           << "" << "aa" << kNone;
        // An empty "before" means the text opens the field, so "x hi b" is refused although "hi b"
        // occurs in it.
        QTest::newRow("before empty, needle in the middle")
            << "hi" << "" << " b" << QStringList{"x hi b", "hi b"} << QList<bool>{false, true} << "" << "hi" << kNone;
        QTest::newRow("after empty, anchored at the end")
            << "hi" << "a " << "" << QStringList{"a hi x", "a hi", "a ho"} << QList<bool>{false, true, true}
            << "a " << "ho" << "ho";
        // The text before the caret has 62 characters, of which the last 40 are 38 x and "问：". The
        // field has only 38 x, so the full text would not match. The verified prefix is then
        // everything in front of the match, 60 characters including the y.
        QTest::newRow("only the last 40 characters before the caret")
            << "新词" << (repeated("x", 60) + "问：") << "。" << QStringList{repeated("y", 20) + repeated("x", 38) + "问：新词。"}
            << QList<bool>{true} << (repeated("y", 20) + repeated("x", 38) + "问：") << "新词" << kNone;
        QTest::newRow("typing in front after verification")
            << "word" << "say " << "" << QStringList{"say word", "I say worm"} << QList<bool>{true, false}
            << "say " << "word" << kNone;
        // Both surroundings are still in place with nothing between them, so the deletion is
        // accepted and reported as empty text.
        QTest::newRow("whole text deleted") << "abc def" << "[" << "]" << QStringList{"[abc def]", "[]"}
                                            << QList<bool>{true, true} << "[" << "" << "";
        QTest::newRow("never verified") << "abc" << "x" << "y" << QStringList{"xabdy"} << QList<bool>{false} << ""
                                        << "abc" << kNone;
        QTest::newRow("verified and unchanged") << "abc" << "x" << "y" << QStringList{"xabcy", "xabcy"}
                                                << QList<bool>{true, true} << "x" << "abc" << kNone;
        // 👍🏽 is one character; the needle must not match inside a cluster (e + combining accent).
        QTest::newRow("graphemes") << "e" << "👍🏽" << "" << QStringList{"👍🏽e\u0301", "👍🏽e"} << QList<bool>{false, true}
                                   << "👍🏽" << "e" << kNone;
    }
    void window()
    {
        QFETCH(QString, inserted);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, values);
        QFETCH(QList<bool>, accepted);
        QFETCH(QString, prefix);
        QFETCH(QString, lastText);
        QFETCH(QString, reportText);

        DictateObservationWindow window(inserted, before, after);
        // The order matters, since the window carries its state from one value to the next. The
        // message gives the index of the value that failed.
        for (qsizetype i = 0; i < values.size(); ++i)
            QVERIFY2(window.update(values[i]) == accepted[i], qPrintable(QString::number(i)));
        QCOMPARE(window.verifiedPrefix(), prefix);
        QCOMPARE(window.lastText(), lastText);
        const auto payload = window.payload(QStringLiteral("r"), QStringLiteral("timeout"));
        // A report exists only if the text was verified and then changed; the never verified and
        // the unchanged rows both expect none.
        QCOMPARE(payload.has_value(), reportText != kNone);
        if (payload)
            QCOMPARE(payload->finalText, reportText);
    }

    void characterLimit()
    {
        const QString inserted = QStringLiteral("ok");
        // Exactly 10,000 characters (each 👍🏽 is one) is examined and followed; 10,001 is refused.
        const QString tail = repeated("👍🏽", 9'998);
        // The tail is 39,992 UTF-16 units long, four for each emoji, so a limit counted in units
        // would refuse even the first value.
        DictateObservationWindow window(inserted, QString(), tail);
        QVERIFY(window.update(inserted + tail));
        QVERIFY(window.update("no" + tail));
        QVERIFY(!window.update("no!" + tail));
        // A refused value leaves the last accepted text as it was.
        QCOMPARE(window.lastText(), QStringLiteral("no"));
    }

    // The rows sit on both sides of two limits, measured against the common subsequence. Deleting
    // 2 of 4 is no rewrite, deleting 4 of 6 is; adding 4 to a text of 2 is no rewrite, adding 5
    // is.
    void rewrite_data()
    {
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("final");
        QTest::addColumn<bool>("rewrite");
        QTest::newRow("one letter changed") << "abc" << "abd" << false;
        QTest::newRow("all replaced") << "abc" << "x" << true;
        // Three characters added to none would exceed twice the delivered length, so empty
        // delivered text needs its own answer.
        QTest::newRow("nothing delivered") << "" << "abc" << false;
        QTest::newRow("under a fifth left") << repeated("a", 10) << "a" << true;
        QTest::newRow("a fifth left, kept") << repeated("a", 10) << "aa" << true; // 8 of 10 deleted
        QTest::newRow("half deleted") << "abcd" << "ab" << false;
        QTest::newRow("more than half deleted") << "abcdef" << "ab" << true;
        QTest::newRow("twice as much added") << "ab" << "abxyzw" << false;
        QTest::newRow("more than twice added") << "ab" << "abxyzwv" << true;
        // Scalars, not UTF-16 units: the two emoji share their first UTF-16 unit, no scalar.
        QTest::newRow("emoji") << "😀" << "😁" << true;
    }
    void rewrite()
    {
        QFETCH(QString, inserted);
        QFETCH(QString, final);
        QFETCH(bool, rewrite);
        QCOMPARE(DictateObservationWindow::isRewrite(inserted, final), rewrite);
    }

    void commonSubsequenceMatchesFullTable()
    {
        // Small alphabets make chance matches frequent. The emoji set lies outside the 16-bit
        // range, apart from the letter a.
        const std::vector<std::vector<char32_t>> alphabets = {
            {U'a', U'b', U'c', U'd'}, {U'你', U'好', U'世', U'界', U'词'}, {U'😀', U'👍', U'🏽', U'a'}};
        // The fixed seed repeats the same texts on each run, so a failing round can be reproduced.
        QRandomGenerator random(34);
        for (int round = 0; round < 300; ++round) {
            const auto &alphabet = alphabets[size_t(round) % alphabets.size()];
            auto make = [&](int length) {
                std::vector<char32_t> text;
                for (int i = 0; i < length; ++i)
                    text.push_back(alphabet[random.bounded(int(alphabet.size()))]);
                return text;
            };
            // Lengths run from 0 to 39, so empty and very unequal texts can occur.
            std::vector<char32_t> a = make(random.bounded(40));
            std::vector<char32_t> b = make(random.bounded(40));
            // The same 30 scalars go on both ends of both texts, so the result is at least 60. An
            // implementation that trims equal ends has to add them back to agree with the table.
            if (round % 3 == 0) { // long shared prefix and suffix
                const std::vector<char32_t> shared = make(30);
                a.insert(a.begin(), shared.begin(), shared.end());
                b.insert(b.begin(), shared.begin(), shared.end());
                a.insert(a.end(), shared.begin(), shared.end());
                b.insert(b.end(), shared.begin(), shared.end());
            }
            QCOMPARE(DictateObservationWindow::commonSubsequenceLength(a, b), fullTable(a, b));
        }
    }
};

VELOR_TEST(ObservationWindowTest)
#include "ObservationWindowTest.moc"
