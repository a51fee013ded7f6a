// The insights card drawn with pinned fonts: the exported PNG's size as ImageMagick reads it, the
// pearl background's first stop and an empty heatmap cell probed in its pixels, and the headline
// fitting (a long sentence at the 13-point floor, within ten layouts). The card is saved under
// build-test/screenshots/insights/.

#include "window/InsightsCard.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFontDatabase>
#include <QProcess>
#include <QtTest>

#include <cmath>

namespace {

// The macro has to expand to a string literal, since it is joined to the path by plain literal
// concatenation.
const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/insights");
// sentenceFitting expects exactly 13 points and ten layouts for this text, so shortening it can
// break both checks.
const QString kLongSentence = QStringLiteral(
    "从第一句开始，你已经说出了非常非常多的字，多到这张卡片几乎放不下它们，所以这句话会一直缩小，直到最小的字号为止，"
    "然后再继续往下排，看看它到底能有多长，还要更长一些才行，再长一些，再长一些。"); // l10n-ignore

// Each call returns a fresh copy, so a test can change the sentence or locale without touching the
// others.
InsightsCard::Input sampleInput()
{
    InsightsCard::Input input;
    input.stats = {45000, 11400, 5400, 212, {12, 3, 5}};
    input.sentence = QStringLiteral("省下的 3 小时 10 分，够追 4 集剧。"); // l10n-ignore
    input.today = QDate(2026, 10, 28);
    input.firstDayOfWeek = Qt::Monday;
    input.locale = QStringLiteral("zh-Hans");
    // Marks every third day from today back to day 39, with counts between 1 and 7: back = 9 gives
    // 9 % 7 + 1 = 3. The days between stay absent from the map.
    for (int back = 0; back < 40; back += 3)
        input.dayCounts[input.today.addDays(-back)] = back % 7 + 1;
    return input;
}

// Takes a position in card points and scales it to export pixels, truncating towards zero. The
// point must lie on the card, because QImage::pixel has no defined result outside the image.
QRgb pixelAt(const QImage &image, QPointF points)
{
    return image.pixel(int(points.x() * InsightsCard::kExportScale), int(points.y() * InsightsCard::kExportScale));
}

// Each channel may differ by up to the tolerance, limit included. Alpha is ignored, so opacity
// needs its own check.
bool near(QRgb got, double r, double g, double b, double tolerance)
{
    return std::abs(qRed(got) - r) <= tolerance && std::abs(qGreen(got) - g) <= tolerance && std::abs(qBlue(got) - b) <= tolerance;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs initTestCase before the rest;
// if it fails, the tests are not run.
class InsightsCardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The same faces on every machine, whatever fontconfig would pick.
        QVERIFY(QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf")) >= 0);
        QVERIFY(QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")) >= 0);
        QVERIFY(QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc")) >= 0);
        // Neither QFile::open nor QImage::save creates missing folders. mkpath also succeeds when
        // the folder already exists, so reruns pass.
        QVERIFY(QDir().mkpath(kShots));
    }

    void exportedPNGIs1080By1440()
    {
        // A named local lives until the function ends; an unnamed temporary would be gone before
        // the render.
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        const QImage card = InsightsCard::render(sampleInput());
        const QByteArray png = InsightsCard::encodePNG(card);
        QVERIFY(!png.isEmpty());
        const QString path = kShots + QStringLiteral("/card.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(png), png.size());
        // Closing flushes Qt's write buffer, so the separate identify process reads the whole
        // file.
        file.close();
        QProcess identify;
        identify.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h"), path});
        // Also false when identify could not be started, so the test needs ImageMagick installed.
        QVERIFY(identify.waitForFinished(60'000));
        QCOMPARE(identify.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(identify.readAllStandardOutput()).trimmed(), QStringLiteral("PNG 1080 1440"));

        TestHelpers::L10nScope english(AppLanguage::english);
        InsightsCard::Input input = sampleInput();
        input.sentence = QStringLiteral("The 3 h 10 min I saved, enough to binge 4 episodes.");
        input.locale = QStringLiteral("en");
        QVERIFY(InsightsCard::render(input).save(kShots + QStringLiteral("/card-en.png")));
    }

    // The gradient starts at (0.4 w, 0) with (246, 248, 252); there the blobs lie over it.
    void backgroundFirstStopUnderTheBlobs()
    {
        const QImage card = InsightsCard::render(InsightsCard::Input{});
        const QPointF probe(0.4 * InsightsCard::kSize.width(), 0.2);
        const QColor first = InsightsCard::backgroundStops().first();
        double r = first.red(), g = first.green(), b = first.blue();
        // Repeats the painting by hand: each blob is blended over the result so far, so the list
        // order matters. The channels stay unrounded doubles, and the tolerance of 3 absorbs the
        // rounding.
        for (const InsightsCard::Blob &blob : InsightsCard::blobs()) {
            const QPointF centre = InsightsCard::blobCentre(blob, InsightsCard::kSize);
            const double radius = InsightsCard::blobDiameter(blob, InsightsCard::kSize) / 2;
            const double distance = std::hypot(probe.x() - centre.x(), probe.y() - centre.y());
            // Beyond the radius the alpha formula would turn negative.
            if (distance >= radius)
                continue;
            // Opacity falls linearly from blob.a at the centre to zero at the rim: with a = 0.5
            // and half the radius away it is 0.25, so a channel of 240 under a blob of 200 becomes
            // 230.
            const double alpha = blob.a * (1 - distance / radius);
            r = r * (1 - alpha) + blob.r * alpha;
            g = g * (1 - alpha) + blob.g * alpha;
            b = b * (1 - alpha) + blob.b * alpha;
        }
        const QRgb got = pixelAt(card, probe);
        QVERIFY2(near(got, r, g, b, 3), qPrintable(QStringLiteral("got %1 expected %2 %3 %4").arg(QColor(got).name()).arg(r).arg(g).arg(b)));
        QCOMPARE(qAlpha(got), 255);
    }

    // An empty day is ink at 0.06 over the figures' box, which shows in the gap beside it.
    void emptyHeatmapCellAtSixPercentInk()
    {
        InsightsCard::Input input;
        // This is a Wednesday, so the Saturday probed below lies three days ahead.
        input.today = QDate(2026, 10, 28);
        const QImage card = InsightsCard::render(input);
        const QRectF cell = InsightsCard::heatmapCellRect(input, 3, 3);
        const QRgb inside = pixelAt(card, cell.center());
        // The gap supplies the colour under the cell, so no background value is hard-coded. The
        // 1.2 points must stay short of the next cell.
        const QRgb gap = pixelAt(card, QPointF(cell.right() + 1.2, cell.center().y()));
        const double ink = 0.17 * 255;
        // A gap channel of 250 gives 250 * 0.94 + 43.35 * 0.06 = 237.6, far enough from 250 for a
        // tolerance of 2 to tell an empty cell from an undrawn one.
        const auto mix = [&](int under) { return under * (1 - 0.06) + ink * 0.06; };
        QVERIFY2(near(inside, mix(qRed(gap)), mix(qGreen(gap)), mix(qBlue(gap)), 2),
                 qPrintable(QColor(inside).name() + QStringLiteral(" over ") + QColor(gap).name()));
        // A future day (Saturday of this week) is not drawn: the cell is the gap's colour.
        const QRectF future = InsightsCard::heatmapCellRect(input, 25, 5);
        QVERIFY(near(pixelAt(card, future.center()), qRed(gap), qGreen(gap), qBlue(gap), 2));
    }

    // The short sentence fits at the first size tried, 18 points, hence a single layout; the long
    // one goes down to the floor.
    void sentenceFitting()
    {
        int layouts = 0;
        QCOMPARE(InsightsCard::fittedSentenceSize(InsightsCard::sentenceWithBreak(QStringLiteral("够听 2 首歌。")), // l10n-ignore
                                                     InsightsCard::sentenceFont, &layouts),
                 18.0);
        QCOMPARE(layouts, 1);
        const QString broken = InsightsCard::sentenceWithBreak(kLongSentence);
        QCOMPARE(InsightsCard::fittedSentenceSize(broken, InsightsCard::sentenceFont, &layouts), 13.0);
        QCOMPARE(layouts, 10);
        // Even at the floor the text is taller than 56, so the render below gets a sentence that
        // shrinking alone cannot bring under that height.
        QVERIFY(InsightsCard::sentenceHeight(broken, InsightsCard::sentenceFont(13)) > 56);
        InsightsCard::Input input = sampleInput();
        input.sentence = kLongSentence;
        QVERIFY(InsightsCard::render(input).save(kShots + QStringLiteral("/card-long-sentence.png")));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output is included here, after the
// definition it needs.
VELOR_TEST(InsightsCardTest)
#include "InsightsCardTest.moc"
