// The streaming line's drawing: the fisheye and blur rules as numbers, the edge mask, and
// offscreen frames of a caption-sized line (saved under screenshots/streaming-line/ for review).

#include "answer/StreamingLineRenderer.h"

#include "fakes/FakeTime.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

namespace {

// VELOR_BINARY_DIR has to expand to a string literal, because it is joined to the path at compile
// time. The frames therefore land in the build tree.
const QString kFolder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/streaming-line");
constexpr QSize kCaption(168, 28);

// The system's general font differs between machines, so glyph shapes and widths do too. That is
// why the drawing tests compare alpha bounds or two frames of the same run, not stored pictures.
QFont captionFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(13);
    return font;
}

StreamingLineStyle captionStyle()
{
    return {captionFont(), QColor(Qt::white), 1, 24, 24};
}

QImage transparentImage(QSize size)
{
    // A new QImage holds uninitialised memory. Without the fill, the alpha scans below would read
    // noise as ink.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

int maxAlphaInColumn(const QImage &image, int x)
{
    int alpha = 0;
    for (int y = 0; y < image.height(); ++y)
        alpha = std::max(alpha, qAlpha(image.pixel(x, y)));
    return alpha;
}

// The greatest alpha in the columns from fromX up to, but not including, toX. A negative toX
// stands for the full width, and an empty range gives 0, the same as a blank image.
int maxAlpha(const QImage &image, int fromX = 0, int toX = -1)
{
    if (toX < 0)
        toX = image.width();
    int alpha = 0;
    for (int x = fromX; x < toX; ++x)
        alpha = std::max(alpha, maxAlphaInColumn(image, x));
    return alpha;
}

// Draws one run of text with the given look onto a blank image. The image size is separate from
// the renderer's viewport, so a test can make the image wider and see what the fisheye itself
// leaves out.
QImage drawRun(const StreamingLineRenderer &renderer, QSize size, const StreamingLineLook &look)
{
    QImage image = transparentImage(size);
    QPainter painter(&image);
    renderer.draw(painter, {{QStringLiteral("Streaming words"), look}}, captionFont(), Qt::white, 6);
    return image;
}

} // namespace

class StreamingLineRendererTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other tests. QImage::save does not create folders, so captionFrames
    // would fail without this one.
    void initTestCase() { QVERIFY(QDir().mkpath(kFolder)); }

    void fisheye_data()
    {
        QTest::addColumn<qreal>("mid"); // with left 0, offset 0, viewport 200: e = 100
        QTest::addColumn<qreal>("viewport");
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("shift");
        QTest::addColumn<qreal>("fade");
        QTest::newRow("middle") << qreal(100) << qreal(200) << true << qreal(1) << qreal(0) << qreal(1);
        // With d the distance from the centre divided by e, the expected numbers follow scale = 1
        // - 0.38 d², shift = -0.38 e d³ / 3 and fade = 1 - 0.45 (1 - scale). At the right edge d =
        // 1, which gives 0.62, -38 / 3 = -12.667 and 1 - 0.171 = 0.829. The left edge mirrors only
        // the shift, so both sides are pulled towards the centre.
        QTest::newRow("right edge") << qreal(200) << qreal(200) << true << qreal(0.62) << qreal(-12.666666666666666)
                                    << qreal(0.829);
        QTest::newRow("left edge") << qreal(0) << qreal(200) << true << qreal(0.62) << qreal(12.666666666666666)
                                   << qreal(0.829);
        // Here d = 115 / 100 = 1.15, the last distance still drawn: 1 - 0.38 * 1.3225 = 0.49745.
        // The next row lies a hundredth of a pixel further out and is cut.
        QTest::newRow("last drawn") << qreal(215) << qreal(200) << true << qreal(0.49745) << qreal(-19.264416666666666)
                                    << qreal(0.7738525);
        QTest::newRow("beyond") << qreal(215.01) << qreal(200) << false << qreal(1) << qreal(0) << qreal(1);
        // A viewport of zero or less has no half-width to divide by. The glyph is then drawn
        // unchanged, wherever it is.
        QTest::newRow("no viewport") << qreal(500) << qreal(0) << true << qreal(1) << qreal(0) << qreal(1);
        QTest::newRow("negative viewport") << qreal(500) << qreal(-5) << true << qreal(1) << qreal(0) << qreal(1);
    }
    void fisheye()
    {
        QFETCH(qreal, mid);
        QFETCH(qreal, viewport);
        QFETCH(bool, drawn);
        QFETCH(qreal, scale);
        QFETCH(qreal, shift);
        QFETCH(qreal, fade);
        const auto placement = StreamingLineRenderer::place(mid, 0, 0, viewport);
        QCOMPARE(placement.drawn, drawn);
        // Scale, shift and fade mean nothing for a glyph that is not drawn, so the values in that
        // row are only fillers.
        if (!drawn)
            return;
        // An absolute tolerance is used because QCOMPARE on doubles is relative and gives no
        // leeway around an expected 0, such as the shift in the middle.
        QVERIFY(std::abs(placement.scale - scale) < 1e-9);
        QVERIFY(std::abs(placement.shift - shift) < 1e-9);
        QVERIFY(std::abs(placement.fade - fade) < 1e-9);
    }

    void leftAndOffsetMoveTheGlyph()
    {
        // The middle, the left and the offset add up: 50 + 30 + 20 = 100, the centre of a 200 wide
        // viewport, where the scale is exactly 1.
        QCOMPARE(StreamingLineRenderer::place(50, 30, 20, 200).scale, 1.0);
    }

    void smallBlurIsNoBlur()
    {
        const StreamingLineRenderer renderer{20, 168};
        const QImage sharp = drawRun(renderer, kCaption, {0, 1, 0});
        // Proves that there is ink at all. Two blank images would also pass the equality check
        // below.
        QVERIFY(maxAlpha(sharp) > 128);
        // A blur of 0.05 has to give the very same pixels as none, so it must fall under the
        // renderer's threshold and not merely look similar.
        QCOMPARE(drawRun(renderer, kCaption, {0.05, 1, 0}), sharp);
        const QImage blurred = drawRun(renderer, kCaption, {2, 1, 0});
        QVERIFY(blurred != sharp);
        // Blurring spreads thin strokes over their neighbours, so the strongest alpha drops but
        // must not vanish.
        QVERIFY(maxAlpha(blurred) < maxAlpha(sharp));
        QVERIFY(maxAlpha(blurred) > 0);
    }

    void blurSpreadsAPoint()
    {
        QImage image = transparentImage(QSize(41, 41));
        // One opaque pixel in the exact middle, with 20 pixels on each side, so the spread of a
        // blur of 3 has room before the border.
        image.setPixel(20, 20, qRgba(255, 255, 255, 255));
        StreamingLineRenderer::blur(image, 3);
        QVERIFY(qAlpha(image.pixel(20, 20)) < 255);
        QVERIFY(qAlpha(image.pixel(23, 20)) > 0);
        QCOMPARE(qAlpha(image.pixel(23, 20)), qAlpha(image.pixel(20, 23))); // the same both ways
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    }

    void glyphsBeyondTheFisheyeAreNotDrawn()
    {
        // The image is wider than the viewport, so only the fisheye's cut keeps the text away.
        const QSize size(500, 28);
        // The text starts at 168 * 1.08 = 181.44, which is 1.16 half-widths from the centre. The
        // cut is at 84 + 1.15 * 84 = 180.6, so even the first glyph's middle is beyond it.
        QCOMPARE(maxAlpha(drawRun(StreamingLineRenderer{168 * (0.5 + 0.5 * 1.16), 168}, size, {0, 1, 0})), 0);
        // The same on the left, with a blurred look, so the cut has to hold on the blurred path as
        // well.
        QCOMPARE(maxAlpha(drawRun(StreamingLineRenderer{-400, 168}, size, {3, 1, 0})), 0);
        QVERIFY(maxAlpha(drawRun(StreamingLineRenderer{150, 168}, size, {0, 1, 0})) > 0);
    }

    void edgeMaskStops_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("leftFade");
        QTest::addColumn<qreal>("rightFade");
        QTest::addColumn<QList<qreal>>("positions");
        // Positions are fractions of the width: 21 / 168 = 0.125 on the left and 1 - 42 / 168 =
        // 0.75 on the right.
        QTest::newRow("caption") << qreal(168) << qreal(21) << qreal(42) << QList<qreal>{0, 0.125, 0.75, 1};
        // The fades overlap: the left one ends at 20 / 30 = 2/3 and the right one would begin at
        // 1/3. The right stop is held at the left one, because gradient stops must not run
        // backwards.
        QTest::newRow("narrower than both fades") << qreal(30) << qreal(20) << qreal(20) << QList<qreal>{0, 2.0 / 3, 2.0 / 3, 1};
        // A width under 1 is treated as 1, so 0.25 stays 0.25 instead of becoming 0.25 / 0.5 =
        // 0.5.
        QTest::newRow("narrower than a point") << qreal(0.5) << qreal(0.25) << qreal(0.25) << QList<qreal>{0, 0.25, 0.75, 1};
        // 40 / 10 would be 4, so the left stop is limited to 1.
        QTest::newRow("a fade wider than the line") << qreal(10) << qreal(40) << qreal(0) << QList<qreal>{0, 1, 1, 1};
    }
    void edgeMaskStops()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, leftFade);
        QFETCH(qreal, rightFade);
        QFETCH(QList<qreal>, positions);
        StreamingLineStyle style = captionStyle();
        style.leftFade = leftFade;
        style.rightFade = rightFade;
        style.brightness = 0.5;
        const QGradientStops stops = StreamingLineRenderer::edgeMaskStops(width, style);
        QCOMPARE(stops.size(), 4);
        for (int i = 0; i < 4; ++i)
            QVERIFY2(std::abs(stops[i].first - positions[i]) < 1e-9, qPrintable(QString::number(stops[i].first)));
        QCOMPARE(stops[0].second.alpha(), 0);
        // The two inner stops carry the brightness as their alpha. The tolerance allows for a
        // colour channel being stored in whole steps.
        QVERIFY(std::abs(stops[1].second.alphaF() - 0.5) < 0.01);
        QVERIFY(std::abs(stops[2].second.alphaF() - 0.5) < 0.01);
        QCOMPARE(stops[3].second.alpha(), 0);
    }

    // A caption-sized line after an update, at several moments: saved, edges faded.
    void captionFrames()
    {
        FakeTimeScope time;
        // The motion reads this variable through its clock callback, so adding to it moves time
        // without waiting.
        double now = 50;
        const QFont font = captionFont();
        StreamingLineMotion motion(
            kCaption.width(), [font](const QString &text) { return StreamingLineMotion::measure(text, font); },
            [&now] { return now; }, [] { return false; });
        motion.update(QStringLiteral("The quick brown fox jumps over the lazy dog and keeps on"));
        now += 1;
        motion.update(QStringLiteral("The quick brown fox jumps over the lazy dog and keeps on running far"));
        const QList<double> moments{0, 0.1, 0.3, 0.9};
        QImage settled;
        for (double moment : moments) {
            QImage frame = transparentImage(kCaption);
            {
                // The inner scope ends the painter before the frame is saved and copied.
                QPainter painter(&frame);
                StreamingLineRenderer::paintFrame(painter, QSizeF(kCaption), motion, captionStyle(), now + moment);
            }
            QVERIFY(frame.save(kFolder + QStringLiteral("/caption-%1ms.png").arg(int(moment * 1000))));
            // After the loop this holds the frame of the last moment, 0.9 s after the update. The
            // checks below rely on the moments being in rising order.
            settled = frame;
        }
        // Text runs past both edges; the mask fades it out there.
        QVERIFY(maxAlpha(settled, 60, 108) > 160);
        // Not exactly 0: the middle of the outermost pixel is already 0.5 / 24 into the fade,
        // which lets through about 5 of 255. Column 6 is further in but still within the 24 pixel
        // fade, while columns 60 to 107 are clear of both fades.
        QVERIFY(maxAlphaInColumn(settled, 0) <= 8);
        QVERIFY(maxAlphaInColumn(settled, kCaption.width() - 1) <= 8);
        QVERIFY(maxAlphaInColumn(settled, 6) < maxAlpha(settled, 60, 108));

        // A completely different text: the old one lingers as a ghost for 0.3 s.
        motion.update(QStringLiteral("Something else"));
        QImage ghostly = transparentImage(kCaption);
        {
            QPainter painter(&ghostly);
            StreamingLineRenderer::paintFrame(painter, QSizeF(kCaption), motion, captionStyle(), now + 0.1);
        }
        QVERIFY(ghostly.save(kFolder + QStringLiteral("/caption-ghost.png")));
        QVERIFY(!motion.ghosts().empty());
    }
};

#include "StreamingLineRendererTest.moc"
VELOR_TEST(StreamingLineRendererTest)
