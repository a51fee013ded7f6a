/*
 * Checks the sideways shift that brings a bracket's ink to the middle of its advance, and the
 * cache in front of it. The five-argument overload of offset is pure arithmetic and is tried with
 * invented numbers. The overload taking a QFont measures a real font, so its expected value is
 * computed here from the same metrics. The cache outlives a single call, so the cache test clears
 * it before and after its counts.
 */
#include "context/KeycapInkCentering.h"

#include "support/TestRegistry.h"

#include <QFontMetricsF>
#include <QtTest>

// The sideways shift that centres a bracket's ink on a keycap.
class KeycapInkCenteringTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void candidates()
    {
        QVERIFY(KeycapInkCentering::isCandidate(QStringLiteral("(")));
        QVERIFY(KeycapInkCentering::isCandidate(QStringLiteral("」")));
        QVERIFY(KeycapInkCentering::isCandidate(QStringLiteral("【")));
        QVERIFY(!KeycapInkCentering::isCandidate(QStringLiteral("a")));
        QVERIFY(!KeycapInkCentering::isCandidate(QStringLiteral("-")));
        // Only a single character qualifies, so a pair of brackets is refused although each of
        // them alone would pass.
        QVERIFY(!KeycapInkCentering::isCandidate(QStringLiteral("()")));
        QVERIFY(!KeycapInkCentering::isCandidate(QString()));
    }

    void arithmetic_data()
    {
        QTest::addColumn<QString>("glyph");
        QTest::addColumn<double>("advance");
        QTest::addColumn<double>("inkMinX");
        QTest::addColumn<double>("inkMaxX");
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<double>("shift");
        // The shift is half the advance minus the middle of the ink: 10 / 2 - (1 + 5) / 2 = 2. At
        // size 20 a distance of exactly 2 still counts as centred, so the result is 0.
        QTest::newRow("exactly the threshold") << "(" << 10.0 << 1.0 << 5.0 << 20.0 << 0.0;
        // Here 5 - 2 = 3 lies above the threshold, and the whole 3 is returned, not just the
        // excess.
        QTest::newRow("above the threshold") << "(" << 10.0 << 0.0 << 4.0 << 20.0 << 3.0;
        // The plain result would be 5 - (-17) = 22, which is cut to 9; the next row mirrors it,
        // with 5 - 23 = -18 cut to -9.
        QTest::newRow("limited") << "(" << 10.0 << -20.0 << -14.0 << 20.0 << 9.0;
        QTest::newRow("limited the other way") << ")" << 10.0 << 20.0 << 26.0 << 20.0 << -9.0;
        QTest::newRow("not a bracket") << "a" << 10.0 << 0.0 << 4.0 << 20.0 << 0.0;
        // A negative size, a zero advance and ink without width each give no shift, although the
        // plain arithmetic would yield a number.
        QTest::newRow("negative size") << "(" << 10.0 << 0.0 << 4.0 << -20.0 << 0.0;
        QTest::newRow("zero advance") << "(" << 0.0 << 0.0 << 4.0 << 20.0 << 0.0;
        QTest::newRow("empty ink") << "(" << 10.0 << 4.0 << 4.0 << 20.0 << 0.0;
    }
    void arithmetic()
    {
        QFETCH(QString, glyph);
        QFETCH(double, advance);
        QFETCH(double, inkMinX);
        QFETCH(double, inkMaxX);
        QFETCH(double, fontSize);
        QFETCH(double, shift);
        QCOMPARE(KeycapInkCentering::offset(glyph, advance, inkMinX, inkMaxX, fontSize), shift);
    }

    // A real font: the cached shift is the arithmetic on its metrics; clearing empties the cache.
    void measuredThroughTheCache()
    {
        KeycapInkCentering::clearCache();
        QFont font;
        font.setPointSizeF(40);
        const QFontMetricsF metrics(font);
        const QRectF ink = metrics.tightBoundingRect(QStringLiteral("("));
        // The last argument must be the point size set on the font, since the font overload is
        // expected to scale its threshold and limit by it.
        const double expected = KeycapInkCentering::offset(QStringLiteral("("), metrics.horizontalAdvance(QStringLiteral("(")), ink.left(), ink.right(), 40);
        QCOMPARE(KeycapInkCentering::offset(QStringLiteral("a"), font), 0.0);
        QCOMPARE(KeycapInkCentering::cacheSize(), 0); // not a candidate: nothing measured
        QCOMPARE(KeycapInkCentering::offset(QStringLiteral("("), font), expected);
        QCOMPARE(KeycapInkCentering::offset(QStringLiteral("("), font), expected);
        QCOMPARE(KeycapInkCentering::cacheSize(), 1);
        // The font size is part of what identifies an entry: the same bracket at 41 points adds a
        // second one instead of reusing the first.
        font.setPointSizeF(41);
        (void)KeycapInkCentering::offset(QStringLiteral("("), font);
        QCOMPARE(KeycapInkCentering::cacheSize(), 2);
        KeycapInkCentering::clearCache();
        QCOMPARE(KeycapInkCentering::cacheSize(), 0);
        font.setPointSizeF(40);
        QCOMPARE(KeycapInkCentering::offset(QStringLiteral("("), font), expected);
        QCOMPARE(KeycapInkCentering::cacheSize(), 1);
        KeycapInkCentering::clearCache();
    }
};

// The moc include has to follow the class, because the Q_OBJECT class is defined in this .cpp and
// not in a header.
VELOR_TEST(KeycapInkCenteringTest)
#include "KeycapInkCenteringTest.moc"
