// The streaming line's motion with a fixed-width font (10 points a character), a hand-moved
// clock and the fake scheduler: alignment, character matching, the spring, fades, nudges, ghosts.

#include "answer/StreamingLineMotion.h"

#include "fakes/FakeTime.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr double kViewport = 168;
constexpr double kT0 = 100;

using Motion = StreamingLineMotion;

// Wires a motion to hand-set inputs. The lambdas read now and reduce through this Harness's
// address, so a test changes them by plain assignment and the Harness must stay in place. Two
// clocks exist: now drives the animation, while the settle notice runs on time.scheduler, and
// neither moves the other.
struct Harness {
    FakeTimeScope time;
    double now = kT0;
    bool reduce = false;
    std::unique_ptr<Motion> motion = std::make_unique<Motion>(
        kViewport, [](const QString &text) { return 10.0 * Motion::characters(text).size(); },
        [this] { return now; }, [this] { return reduce; });
};

QStringList chars(const QString &text)
{
    return Motion::characters(text);
}

// Arrival times relative to since, beginning at glyph number from, rounded to milliseconds so that
// a difference like 100.05 - 100 compares equal to 0.05.
std::vector<double> arrivalsAfter(const Motion &motion, double since, qsizetype from = 0)
{
    std::vector<double> result;
    for (std::size_t i = std::size_t(from); i < motion.glyphs().size(); ++i)
        result.push_back(std::round((motion.glyphs()[i].arrival - since) * 1000) / 1000);
    return result;
}

// Repeats pattern and cuts at length, so a shorter result is a prefix of a longer one. The pattern
// must not be empty, or the loop would not end.
QString repeated(const QString &pattern, int length)
{
    QString text;
    while (text.size() < length)
        text += pattern;
    return text.left(length);
}

} // namespace

class StreamingLineMotionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // drop is how many characters the old text lost at its head, insert how many were put before
    // it, and matched how long the equal run is from there. All three are zero when no alignment
    // is accepted.
    void align_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("drop");
        QTest::addColumn<int>("insert");
        QTest::addColumn<int>("matched");
        QTest::newRow("appended") << "hello" << "hello world" << 0 << 0 << 5;
        QTest::newRow("identical") << "hello" << "hello" << 0 << 0 << 5;
        QTest::newRow("revised end") << "hello word" << "hello world" << 0 << 0 << 9;
        QTest::newRow("head cut") << "abcdefghij" << "cdefghijkl" << 2 << 0 << 8;
        // Dropping two would match "cde", but three characters are too few to accept a shift.
        QTest::newRow("head cut, too short a match") << "abcdef" << "cdeX" << 0 << 0 << 0;
        QTest::newRow("four put in front") << "hello world" << "oh, hello world" << 0 << 4 << 11;
        QTest::newRow("eleven put in front") << "hello" << "12345678901hello" << 0 << 11 << 5;
        QTest::newRow("twelve put in front is too far") << "hello" << "123456789012hello" << 0 << 0 << 0;
        // Drop 2 and drop 8 both match "abcd"; the smaller drop is taken.
        QTest::newRow("equal matches: earlier drop wins") << "xxabcdyyabcd" << "abcdzz" << 2 << 0 << 4;
        // Drop 1 matches "abcX" and insert 4 matches "Qabc", four characters each; the drop is
        // taken.
        QTest::newRow("equal drop and insert: drop wins") << "QabcX" << "abcXQabcY" << 1 << 0 << 4;
        QTest::newRow("unrelated") << "hello" << "world" << 0 << 0 << 0;
        // The accented e is two code points in the old text and one in the new; both count as one
        // character, which gives 12.
        QTest::newRow("canonically equal") << QString::fromUtf8("cafe\u0301 au lait") << QString::fromUtf8("caf\u00e9 au lait!")
                                           << 0 << 0 << 12;
    }
    void align()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, drop);
        QFETCH(int, insert);
        QFETCH(int, matched);
        QCOMPARE(Motion::align(chars(before), chars(after)), (Motion::Alignment{drop, insert, matched}));
    }

    void matchCharacters_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QList<int>>("partners"); // -1: none
        // A new character gets the index of its old partner: w, o and r keep 0 to 2, l has none
        // and d comes from 3.
        QTest::newRow("shared letters") << "word" << "world" << QList<int>{0, 1, 2, -1, 3};
        // Partners must keep their order, so a and b cannot both match. Between the two choices,
        // old a is skipped and b is kept.
        QTest::newRow("tie skips the old character") << "ab" << "ba" << QList<int>{1, -1};
        QTest::newRow("empty old") << "" << "ab" << QList<int>{-1, -1};
        QTest::newRow("nothing shared") << "abc" << "xyz" << QList<int>{-1, -1, -1};
    }
    void matchCharacters()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QList<int>, partners);
        const auto result = Motion::matchCharacters(chars(before), chars(after));
        QList<int> actual;
        for (const auto &partner : result)
            actual.append(partner.value_or(-1));
        QCOMPARE(actual, partners);
    }

    void matchingBudget_data()
    {
        QTest::addColumn<int>("oldLength");
        QTest::addColumn<int>("newLength");
        QTest::addColumn<bool>("matches");
        QTest::newRow("160 × 160 is within") << 160 << 160 << true;
        QTest::newRow("161 × 160 is beyond") << 161 << 160 << false;
    }
    void matchingBudget()
    {
        QFETCH(int, oldLength);
        QFETCH(int, newLength);
        QFETCH(bool, matches);
        // Both texts start with the same letters, so the first character would find a partner if
        // matching ran at all. 160 × 160 = 25'600 pairs are allowed, 161 × 160 = 25'760 are not.
        const QString s = repeated(QStringLiteral("abcdefghij"), newLength);
        const auto result = Motion::matchCharacters(chars(repeated(s, oldLength)), chars(s));
        QCOMPARE(result.front().has_value(), matches);
    }

    void graphemeClusters()
    {
        QCOMPARE(chars(QString::fromUtf8("e\u0301a\U0001F469\u200D\U0001F4BB")).size(), 3);
        QCOMPARE(Motion::matchCharacters(chars(QString::fromUtf8("e\u0301")), chars(QString::fromUtf8("\u00e9")))[0],
                 std::optional<int>(0));
    }

    void prefixWidths()
    {
        Harness h;
        // The width before each character, so the list starts at 0 and the whole width, 30, is not
        // in it.
        QCOMPARE(h.motion->prefixWidths(chars(QStringLiteral("abc"))), (std::vector<qreal>{0, 10, 20}));
        QVERIFY(h.motion->prefixWidths({}).empty());
    }

    void firstTextIsCentredAndFadesIn()
    {
        Harness h;
        QSignalSpy changed(h.motion.get(), &Motion::changed);
        QSignalSpy settled(h.motion.get(), &Motion::settledAtChanged);
        h.motion->update(QStringLiteral("hello"));
        QCOMPARE(h.motion->right(), 109.0); // (50 + 168) / 2
        QCOMPARE(h.motion->springA(), 0.0);
        QCOMPARE(h.motion->springB(), 0.0);
        QCOMPARE(h.motion->left(kT0), 59.0);
        // New characters arrive 0.05 s apart, but the delay stops growing at 0.15 s, so the last
        // two arrive together.
        QCOMPARE(arrivalsAfter(*h.motion, kT0), (std::vector<double>{0, 0.05, 0.1, 0.15, 0.15}));
        QVERIFY(h.motion->ghosts().empty());
        QCOMPARE(h.motion->settledAt(), kT0 + 0.8);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(settled.count(), 1);

        // 0.3 s on: ages 0.3, 0.25, 0.2, 0.15, 0.15 make four runs.
        const auto segments = h.motion->segments(kT0 + 0.3);
        QCOMPARE(segments.size(), std::size_t(4));
        QCOMPARE(segments[0].text, QStringLiteral("h"));
        QCOMPARE(segments[0].id, 0);
        // Opacity is 0.5 at age 0.15 and full at 0.3. Blur fits a straight fall from 5 to 0 over
        // 0.6 s: 2.5 at 0.3 and 3.75 at 0.15. The last character, arriving at 0.15, is thus sharp
        // at 0.75, before settledAt.
        QCOMPARE(segments[0].opacity, 1.0);
        QCOMPARE(segments[0].blur, 2.5);
        QCOMPARE(segments[3].text, QStringLiteral("lo"));
        QCOMPARE(segments[3].id, 3);
        QCOMPARE(segments[3].opacity, 0.5);
        QCOMPARE(segments[3].blur, 3.75);
        // Before arrival: invisible and fully blurred; long after: one plain run.
        QCOMPARE(h.motion->segments(kT0)[0], (Motion::Segment{0, QStringLiteral("hello"), 5, 0, 0}));
        QCOMPARE(h.motion->segments(kT0 + 0.8), (std::vector<Motion::Segment>{{0, QStringLiteral("hello"), 0, 1, 0}}));
    }

    void appendedTextRidesTheSpring()
    {
        Harness h;
        h.motion->update(QStringLiteral("hello"));
        h.now = kT0 + 1;
        h.motion->update(QStringLiteral("hello world"));
        QCOMPARE(h.motion->right(), 139.0); // (110 + 168) / 2
        QCOMPARE(h.motion->springA(), 30.0); // half the added 60 points
        // Nine times the offset of 30 points. right jumps by 30 at once, and the spring holds the
        // line back by the same amount: 139 - 110 + 30 = 59, as checked next.
        QCOMPARE(h.motion->springB(), 270.0);
        QCOMPARE(h.motion->left(h.now), 59.0); // "hello" stays where it was
        // The delays count from the first new character, the space, not from the start of the
        // text.
        QCOMPARE(arrivalsAfter(*h.motion, h.now, 5), (std::vector<double>{0, 0.05, 0.1, 0.15, 0.15, 0.15}));
        QCOMPARE(h.motion->glyphs()[0].arrival, kT0); // kept
        QVERIFY(std::abs(h.motion->displacement(h.now + 0.8)) < 0.25);
        QCOMPARE(h.motion->left(h.now + 5), 29.0);
        QVERIFY(h.motion->ghosts().empty());
    }

    void headCutKeepsTheRest()
    {
        Harness h;
        h.motion->update(QStringLiteral("abcdefghij"));
        const std::vector<Motion::Glyph> before = h.motion->glyphs();
        h.now = kT0 + 0.1;
        h.motion->update(QStringLiteral("cdefghijkl"));
        const std::vector<Motion::Glyph> after = h.motion->glyphs();
        QCOMPARE(after.size(), std::size_t(10));
        // Whole glyphs are compared, two places on: at 0.1 s these characters are still fading or
        // have yet to arrive, and they must go on from their own arrival times.
        QVERIFY(std::equal(after.begin(), after.begin() + 8, before.begin() + 2));
        QCOMPARE(arrivalsAfter(*h.motion, h.now, 8), (std::vector<double>{0, 0.05}));
        QVERIFY(h.motion->ghosts().empty());
    }

    void textPutInFrontShowsAtOnce_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one") << 1;
        QTest::newRow("eleven") << 11;
    }
    void textPutInFrontShowsAtOnce()
    {
        QFETCH(int, count);
        Harness h;
        h.motion->update(QStringLiteral("hello"));
        h.now = kT0 + 1;
        h.motion->update(QString(count, QLatin1Char('x')) + QStringLiteral("hello"));
        // A default glyph has no fade to run, so the text in front shows fully at once, in one
        // segment with the rest.
        for (int i = 0; i < count; ++i)
            QCOMPARE(h.motion->glyphs()[std::size_t(i)], Motion::Glyph{});
        const auto segments = h.motion->segments(h.now);
        QCOMPARE(segments.size(), std::size_t(1));
        QCOMPARE(segments[0].opacity, 1.0);
        QVERIFY(h.motion->ghosts().empty());
    }

    void differentTextJumpsAndLeavesGhosts()
    {
        Harness h;
        h.motion->update(QStringLiteral("hello"));
        h.now = kT0 + 1;
        // Both words hold an l and an o, but with no aligned head the line is treated as new: no
        // character is carried over and the spring does not start.
        h.motion->update(QStringLiteral("world"));
        QCOMPARE(h.motion->right(), 109.0);
        QCOMPARE(h.motion->springA(), 0.0);
        QCOMPARE(h.motion->springB(), 0.0);
        // The fields are id, text, x, start, blur and opacity. x is the old left edge, 59, and the
        // settled word leaves as one ghost.
        QCOMPARE(h.motion->ghosts(), (std::vector<Motion::Ghost>{{0, QStringLiteral("hello"), 59, h.now, 0, 1}}));
        QCOMPARE(arrivalsAfter(*h.motion, h.now), (std::vector<double>{0, 0.05, 0.1, 0.15, 0.15}));

        // Ghosts leave at the first update 0.3 s or more after their start; ids keep counting.
        const double jump = h.now;
        h.now = jump + 0.29;
        h.motion->update(QStringLiteral("world!"));
        QCOMPARE(h.motion->ghosts().size(), std::size_t(1));
        h.now = jump + 0.31;
        h.motion->update(QStringLiteral("world!?"));
        QVERIFY(h.motion->ghosts().empty());
        h.now = jump + 2;
        h.motion->update(QStringLiteral("xyz"));
        QCOMPARE(h.motion->ghosts().size(), std::size_t(1));
        QCOMPARE(h.motion->ghosts()[0].id, 1);
        QCOMPARE(h.motion->ghosts()[0].text, QStringLiteral("world!?"));
    }

    void fadingCharactersLeaveGhostsByProgress()
    {
        Harness h;
        h.motion->update(QStringLiteral("hello"));
        h.now = kT0 + 0.3; // ages 0.3, 0.25, 0.2, 0.15, 0.15
        h.motion->update(QStringLiteral("world"));
        const auto &ghosts = h.motion->ghosts();
        // A run of equal progress leaves its own ghost, starting at the blur and opacity it had
        // reached, so nothing flashes to full before fading out.
        QCOMPARE(ghosts.size(), std::size_t(4));
        QCOMPARE(ghosts[0].id, 0);
        QCOMPARE(ghosts[0].text, QStringLiteral("h"));
        QCOMPARE(ghosts[0].x, 59.0);
        QCOMPARE(ghosts[0].start, h.now);
        QCOMPARE(ghosts[0].blur, 2.5);
        QCOMPARE(ghosts[0].opacity, 1.0);
        QCOMPARE(ghosts[3].text, QStringLiteral("lo"));
        QCOMPARE(ghosts[3].x, 89.0);
        QCOMPARE(ghosts[3].opacity, 0.5);
    }

    void sharedCharactersSlideOrBecomeNew_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<qreal>("nudge"); // of the first shared character; 0: it is new
        QTest::addColumn<QString>("ghost");
        // The tail moves one place on while the spring holds the left edge, so a nudge of -10
        // draws it where it was: 10 points is near enough to slide.
        QTest::newRow("moved 10 points") << "hello xabc" << qreal(-10) << "";
        // 30 points is too far: "abc" fades in as new at its place, and the old one leaves a
        // ghost.
        QTest::newRow("moved 30 points") << "hello xyzabc" << qreal(0) << "abc";
    }
    void sharedCharactersSlideOrBecomeNew()
    {
        QFETCH(QString, after);
        QFETCH(qreal, nudge);
        QFETCH(QString, ghost);
        Harness h;
        h.motion->update(QStringLiteral("hello abc"));
        h.now = kT0 + 1;
        h.motion->update(after);
        const std::size_t shared = std::size_t(after.size() - 3);
        const Motion::Glyph &glyph = h.motion->glyphs()[shared];
        QCOMPARE(glyph.nudge, nudge);
        if (nudge != 0) {
            QCOMPARE(glyph.nudgeStart, h.now);
            QCOMPARE(glyph.arrival, kT0 + 0.15); // kept
        } else {
            QVERIFY(glyph.arrival >= h.now);
        }
        QStringList ghosts;
        for (const auto &g : h.motion->ghosts())
            ghosts.append(g.text);
        QCOMPARE(ghosts.join(QLatin1Char('|')), ghost);
    }

    void budgetDecidesWhetherCharactersAreMatched_data()
    {
        QTest::addColumn<int>("oldTail");
        QTest::addColumn<int>("newTail");
        QTest::addColumn<bool>("matched");
        QTest::newRow("160 × 160 pairs") << 160 << 160 << true;
        QTest::newRow("161 × 160 pairs") << 161 << 160 << false;
    }
    void budgetDecidesWhetherCharactersAreMatched()
    {
        QFETCH(int, oldTail);
        QFETCH(int, newTail);
        QFETCH(bool, matched);
        Harness h;
        const QString s = repeated(QStringLiteral("abcdefghij"), newTail);
        // P is the aligned head. Behind it stand Q and the start of s, oldTail characters in all,
        // against the newTail characters of s, so the product of the two tails meets the budget,
        // as in matchingBudget.
        h.motion->update(QStringLiteral("P") + QStringLiteral("Q") + s.left(oldTail - 1));
        h.now = kT0 + 1;
        h.motion->update(QStringLiteral("P") + s);
        const auto &glyphs = h.motion->glyphs();
        QCOMPARE(glyphs.size(), std::size_t(1 + newTail));
        int fresh = 0;
        for (std::size_t i = 1; i < glyphs.size(); ++i)
            fresh += glyphs[i].arrival >= h.now ? 1 : 0;
        if (matched) {
            QCOMPARE(fresh, 1); // only the last character is new
            // Q is gone, so the characters behind it move one place left and start 10 points to
            // the right.
            QCOMPARE(glyphs[1].nudge, 10.0);
        } else {
            QCOMPARE(fresh, newTail);
            QVERIFY(!h.motion->ghosts().empty());
        }
    }

    void reduceMotion()
    {
        Harness h;
        h.reduce = true;
        h.motion->update(QStringLiteral("hello"));
        h.now = kT0 + 1;
        h.motion->update(QStringLiteral("hello world"));
        QCOMPARE(h.motion->right(), 139.0);
        QCOMPARE(h.motion->springA(), 0.0);
        QCOMPARE(h.motion->springB(), 0.0);
        // Checked at the very moment of the update: the new text is already sharp and opaque, with
        // no arrival delay.
        QCOMPARE(h.motion->segments(h.now), (std::vector<Motion::Segment>{{0, QStringLiteral("hello world"), 0, 1, 0}}));
        h.motion->update(QStringLiteral("abc"));
        QVERIFY(h.motion->ghosts().empty());
        QVERIFY(h.motion->reduced());
    }

    void onlyTheLastSixtyCharactersShow()
    {
        Harness h;
        QString text;
        for (int i = 0; i < 100; ++i)
            text += QChar(u'A' + i % 26);
        h.motion->update(text);
        QCOMPARE(h.motion->shown(), text.right(60));
        // Centring would give (600 + 168) / 2 = 384, far past the edge at 168, so the end is held
        // at 162.
        QCOMPARE(h.motion->right(), 162.0); // 600 points: ends 6 points before the edge
        QCOMPARE(h.motion->glyphs().size(), std::size_t(100));
        const auto segments = h.motion->segments(kT0 + 1);
        QCOMPARE(segments.size(), std::size_t(1));
        // Glyphs are kept for all 100 characters, so the first one shown has index 100 - 60 = 40.
        QCOMPARE(segments[0].id, 40);
        QCOMPARE(segments[0].text, text.right(60));
    }

    void sameTextChangesNothing_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("identical") << "hello" << "hello";
        QTest::newRow("canonically equal") << QString::fromUtf8("cafe\u0301") << QString::fromUtf8("caf\u00e9");
    }
    void sameTextChangesNothing()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        Harness h;
        h.motion->update(first);
        const auto glyphs = h.motion->glyphs();
        const double settledAt = h.motion->settledAt();
        const int pending = h.time.scheduler.pendingCount();
        QSignalSpy changed(h.motion.get(), &Motion::changed);
        // Time moves on, so a restarted fade would show as a different arrival or settledAt.
        h.now = kT0 + 0.5;
        h.motion->update(second);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(h.motion->glyphs(), glyphs);
        QCOMPARE(h.motion->settledAt(), settledAt);
        QCOMPARE(h.time.scheduler.pendingCount(), pending);
    }

    void settleNoticeFollows()
    {
        Harness h;
        QSignalSpy changed(h.motion.get(), &Motion::changed);
        h.motion->update(QStringLiteral("hello"));
        QCOMPARE(changed.count(), 1);
        h.time.scheduler.advance(std::chrono::milliseconds(819));
        QCOMPARE(changed.count(), 1);
        // The notice comes at 820 ms, 20 ms after settledAt, and once: the next five seconds bring
        // no other.
        h.time.scheduler.advance(std::chrono::milliseconds(1));
        QCOMPARE(changed.count(), 2);
        h.time.scheduler.advance(std::chrono::seconds(5));
        QCOMPARE(changed.count(), 2);

        // A motion gone before its notice is left alone.
        h.motion->update(QStringLiteral("hello world"));
        QCOMPARE(h.time.scheduler.pendingCount(), 1);
        h.motion.reset();
        // Runs past the notice's time: the destroyed motion must not be reached, and nothing stays
        // queued.
        h.time.scheduler.advance(std::chrono::seconds(1));
        QCOMPARE(h.time.scheduler.pendingCount(), 0);
    }
};

#include "StreamingLineMotionTest.moc"
VELOR_TEST(StreamingLineMotionTest)
