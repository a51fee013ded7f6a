// The capsule's small types and rules: modes, the status-line fit, the thinking curve, content
// choice and its key, widths, the waveform's bars, the pill row, and the state a new HUD starts in.

#include "hud/CapsuleGlow.h"
#include "hud/CapsuleMetrics.h"
#include "remoteconfig/RemoteConfig.h"
#include "hud/HUDState.h"
#include "hud/ShortcutHUDView.h"
#include "hud/ThinkingProgressTiming.h"

#include "support/TestRegistry.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QtTest>

#include <cmath>

using Mode = ShortcutHUDView::Mode;
using Kind = ThinkingProgressTiming::TaskKind;
using Effort = ThinkingProgressTiming::AskEffort;
using Content = CapsuleMetrics::Content;

// Makes KeyInput known to Qt's meta-type system, so that contentKey_data can have it as a column
// and QFETCH can read it back. The macro has to stand at global scope, outside the namespace
// below.
Q_DECLARE_METATYPE(CapsuleMetrics::KeyInput)

namespace {

// The width of a text as the tests measure it: the UI font at a pixel size and weight.
double measured(const QString &text, int pixelSize, QFont::Weight weight)
{
    // The application font is the base, so a QGuiApplication has to exist before this runs. Only
    // size and weight are replaced; the family stays whatever the platform gives.
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return QFontMetricsF(font).horizontalAdvance(text);
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus _data. A QFETCH must
// repeat the column's name and type exactly, or the test aborts at run time, not at compile time.
// Enums travel as int, which needs no meta-type declaration, and are cast back in the test body.
class HUDModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void modeRawValues_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("glowKey");
        QTest::newRow("dictate") << int(Mode::dictate) << QString::fromUtf8("听写中") << "dictate";
        QTest::newRow("translate") << int(Mode::translate) << QString::fromUtf8("翻译中") << "translate";
        QTest::newRow("ask") << int(Mode::ask) << QString::fromUtf8("说说") << "ask";
        QTest::newRow("refine") << int(Mode::refine) << QString::fromUtf8("语音修改中") << "refine";
    }
    void modeRawValues()
    {
        QFETCH(int, mode);
        QFETCH(QString, raw);
        QFETCH(QString, glowKey);
        QCOMPARE(ShortcutHUDView::rawValue(Mode(mode)), raw);
        QCOMPARE(ShortcutHUDView::glowKey(Mode(mode)), glowKey);
        // The lookup has to undo rawValue(): the text just checked above must lead back to the
        // same mode.
        QCOMPARE(ShortcutHUDView::fromRawValue(raw), std::optional<Mode>(Mode(mode)));
        QCOMPARE(ShortcutHUDView::fromRawValue(glowKey), std::nullopt); // the English key is no raw value
        // Ties the enum's integer values to positions in allCases(): reordering one without the
        // other fails here.
        QCOMPARE(ShortcutHUDView::allCases().at(mode), Mode(mode));
    }

    // Widths up to 240 keep the 240 budget. Above that the rows fit a budget of the width rounded
    // up plus 1: 240.2 becomes 241 and then 242. That sum is the w in the row names: 419 gives
    // 420, which still fits on one line, while 420 gives 421, passes the 420 limit and goes to two
    // lines.
    void statusLineFit_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("maxWidth");
        QTest::addColumn<int>("lines");
        QTest::newRow("short") << 80.0 << 240.0 << 1;
        QTest::newRow("240") << 240.0 << 240.0 << 1;
        QTest::newRow("just over 240") << 240.2 << 242.0 << 1;
        QTest::newRow("w = 420") << 419.0 << 420.0 << 1;
        QTest::newRow("w = 421") << 420.0 << 420.0 << 2;
        QTest::newRow("very long") << 900.0 << 420.0 << 2;
    }
    void statusLineFit()
    {
        QFETCH(double, width);
        QFETCH(double, maxWidth);
        QFETCH(int, lines);
        // The parentheses around the braced value are needed: without them the preprocessor takes
        // its comma as one more macro argument.
        QCOMPARE(HUDStatusLineFit::forWidth(width), (HUDStatusLineFit{maxWidth, lines}));
    }

    // measure() lays the text out at 12.3 px semibold: the test measures at ten times the size.
    void measureUsesTheUIFontAt12Point3Semibold()
    {
        for (const QString &text : {QString::fromUtf8("没有听到声音"), QString::fromUtf8("请先登录 Velor"),
                                    QString::fromUtf8("麦克风没有权限，请在系统设置中允许 Velor 使用麦克风，然后再试一次。")}) {
            // setPixelSize() takes whole pixels, so 12.3 can't be set directly. Measuring at 123
            // and dividing by 10 gives the same width as long as the glyph advances grow in step
            // with the size.
            const double width = measured(text, 123, QFont::DemiBold) / 10;
            QCOMPARE(HUDStatusLineFit::measure(text), HUDStatusLineFit::forWidth(width));
        }
        // At 400 letters, an average of little more than 1 px each already passes 420, so this
        // reaches the two-line limit with practically any font.
        QCOMPARE(HUDStatusLineFit::measure(QString(400, QLatin1Char('m'))), (HUDStatusLineFit{420, 2}));
    }

    // The dictate rows fit a scale of 1 up to 12 s that grows by 1 for each further 24 s and stops
    // at 7: 36 s gives 1 + 24/24 = 2. The ask rows fit that value times 1.8, then times 1.3 for
    // medium or 1.55 for high: 20 s at medium is 4/3 × 1.8 × 1.3 = 3.12, and 36 s at high is 2 ×
    // 1.8 × 1.55 = 5.58. The product stops at 8, as the 200 s row shows.
    void curveScale_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("durationMs"); // −1: none
        QTest::addColumn<int>("effort");     // −1: none
        QTest::addColumn<double>("scale");
        QTest::newRow("dictate, no duration") << int(Kind::dictate) << -1 << -1 << 1.0;
        QTest::newRow("dictate 12 s") << int(Kind::dictate) << 12000 << -1 << 1.0;
        QTest::newRow("dictate 36 s") << int(Kind::dictate) << 36000 << -1 << 2.0;
        QTest::newRow("dictate ignores effort") << int(Kind::dictate) << 36000 << int(Effort::high) << 2.0;
        QTest::newRow("dictate 10 min") << int(Kind::dictate) << 600000 << -1 << 7.0;
        QTest::newRow("ask") << int(Kind::ask) << -1 << -1 << 1.8;
        QTest::newRow("ask 20 s medium") << int(Kind::ask) << 20000 << int(Effort::medium) << 3.12;
        QTest::newRow("ask 36 s high") << int(Kind::ask) << 36000 << int(Effort::high) << 5.58;
        QTest::newRow("ask 200 s high") << int(Kind::ask) << 200000 << int(Effort::high) << 8.0;
        // Uses −5000 because −1 is the marker for no duration: this value reaches the constructor
        // as a real negative number and must not pull the scale below 1.
        QTest::newRow("negative duration") << int(Kind::dictate) << -5000 << -1 << 1.0;
    }
    void curveScale()
    {
        QFETCH(int, kind);
        QFETCH(int, durationMs);
        QFETCH(int, effort);
        QFETCH(double, scale);
        // Turns the −1 markers into empty optionals. The duration is compared with −1 exactly, so
        // other negative values pass through.
        const ThinkingProgressTiming timing(Kind(kind), durationMs == -1 ? std::nullopt : std::optional<int>(durationMs),
                                            effort < 0 ? std::nullopt : std::optional<Effort>(Effort(effort)));
        QVERIFY2(std::abs(timing.scale - scale) < 1e-9, qPrintable(QString::number(timing.scale)));
        QCOMPARE(timing.keyframes.size(), 7);
        // The scale stretches the curve in time: the last of the seven keyframes lies at 10 s for
        // scale 1 and at 20 s for scale 2.
        QCOMPARE(timing.keyframes.last().time, 10 * timing.scale);
        // An effort is kept only for ask; one given with dictate is dropped.
        QCOMPARE(timing.askEffort.has_value(), Kind(kind) == Kind::ask && effort >= 0);
    }

    void curveDetails()
    {
        // A single millisecond past 12 s already raises the scale, so growth starts right at the
        // threshold without a flat step.
        QVERIFY(ThinkingProgressTiming(Kind::dictate, 12001).scale > 1);
        // Equal although the efforts differ, because dictate drops the effort and so nothing of it
        // is left to compare.
        QCOMPARE(ThinkingProgressTiming(Kind::dictate, 12000, Effort::low), ThinkingProgressTiming(Kind::dictate, 12000, Effort::high));
        QCOMPARE(ThinkingProgressTiming::askEffortFromRawValue(QStringLiteral("high")), std::optional<Effort>(Effort::high));
        // The match is exact: neither letter case nor surrounding space is forgiven.
        QCOMPARE(ThinkingProgressTiming::askEffortFromRawValue(QStringLiteral("HIGH")), std::nullopt);
        QCOMPARE(ThinkingProgressTiming::askEffortFromRawValue(QStringLiteral("high ")), std::nullopt);
    }

    // Times are in seconds on an unstretched curve. The row at 0.5 lies midway between those at 0
    // and 1, and its 0.40 is the mean of 0 and 0.80, in line with an ease that gives one half at
    // its midpoint. From 10 s on the value rests at 0.99, so elapsed time alone doesn't bring it
    // to 1.
    void curveProgress_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("progress");
        QTest::newRow("−1") << -1.0 << 0.0;
        QTest::newRow("0") << 0.0 << 0.0;
        // Each ordered comparison with NaN is false, so a plain check for elapsed below or equal
        // to 0 would let it through. It has to end at 0 all the same.
        QTest::newRow("NaN") << std::nan("") << 0.0;
        QTest::newRow("0.5") << 0.5 << 0.40;
        QTest::newRow("1") << 1.0 << 0.80;
        QTest::newRow("1.5") << 1.5 << 0.85;
        QTest::newRow("2.5") << 2.5 << 0.925;
        QTest::newRow("7.5") << 7.5 << 0.985;
        QTest::newRow("10") << 10.0 << 0.99;
        QTest::newRow("1000") << 1000.0 << 0.99;
    }
    void curveProgress()
    {
        QFETCH(double, elapsed);
        QFETCH(double, progress);
        const double value = ThinkingProgressTiming().progress(elapsed);
        QVERIFY2(std::abs(value - progress) < 1e-5, qPrintable(QString::number(value, 'g', 10)));
    }

    void easeIsSymmetricAndBounded()
    {
        // The input is clamped to 0..1, so times before or after a segment give its exact ends.
        // QCOMPARE on doubles is relative, which makes a comparison with 0.0 practically exact.
        QCOMPARE(ThinkingProgressTiming::easeInOut(0), 0.0);
        QCOMPARE(ThinkingProgressTiming::easeInOut(1), 1.0);
        QCOMPARE(ThinkingProgressTiming::easeInOut(-3), 0.0);
        QCOMPARE(ThinkingProgressTiming::easeInOut(7), 1.0);
        QVERIFY(std::abs(ThinkingProgressTiming::easeInOut(0.5) - 0.5) < 1e-6);
        // Symmetry about the midpoint means that ease(t) + ease(1 − t) = 1, checked here with t =
        // 0.2.
        QVERIFY(std::abs(ThinkingProgressTiming::easeInOut(0.2) + ThinkingProgressTiming::easeInOut(0.8) - 1) < 1e-5);
    }

    // The rows set flags that have to lose as well as the one that wins. A notice beats
    // processing, processing beats the buttons, and the buttons separate recording from status.
    // The chip only picks a variant within processing or recording: in the last row it is set and
    // still changes nothing.
    void contentChoice_data()
    {
        QTest::addColumn<bool>("notice");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<bool>("chip");
        QTest::addColumn<bool>("buttons");
        QTest::addColumn<int>("content");
        QTest::newRow("notice wins over everything") << true << true << true << true << int(Content::notice);
        QTest::newRow("processing with chip") << false << true << true << true << int(Content::processingChip);
        QTest::newRow("processing") << false << true << false << true << int(Content::shimmer);
        QTest::newRow("recording with chip") << false << false << true << true << int(Content::recordingWithChip);
        QTest::newRow("recording") << false << false << false << true << int(Content::recording);
        QTest::newRow("status") << false << false << true << false << int(Content::status);
    }
    void contentChoice()
    {
        QFETCH(bool, notice);
        QFETCH(bool, processing);
        QFETCH(bool, chip);
        QFETCH(bool, buttons);
        QFETCH(int, content);
        QCOMPARE(int(CapsuleMetrics::content(notice, processing, chip, buttons)), content);
    }

    // The inputs are filled by position, with two neighbouring flags and several text fields, so a
    // reordering of KeyInput's members could compile and still give these rows another meaning.
    // The flags follow the same priority as in contentChoice_data.
    void contentKey_data()
    {
        using Input = CapsuleMetrics::KeyInput;
        QTest::addColumn<Input>("input");
        QTest::addColumn<QString>("key");
        QTest::newRow("notice with action") << Input{Mode::dictate, {}, true, true, {}, QStringLiteral("m"), QStringLiteral("a")} << "notice|m|a";
        // The separator stays when there is no action, so the key keeps its three parts.
        QTest::newRow("notice without action") << Input{Mode::dictate, {}, false, false, {}, QStringLiteral("m"), {}} << "notice|m|";
        // With both a chip and a subtitle present, processing takes the chip's text; the next row
        // shows the subtitle used when there is no chip.
        QTest::newRow("processing chip") << Input{Mode::translate, QStringLiteral("s"), true, true, QStringLiteral("c"), {}, {}} << "processing|c";
        QTest::newRow("processing subtitle") << Input{Mode::dictate, QStringLiteral("s"), true, true, {}, {}, {}} << "processing|s";
        QTest::newRow("processing bare") << Input{Mode::dictate, {}, true, false, {}, {}, {}} << "processing|";
        // Neither subtitle nor chip enters the recording key, so it stays the same while those
        // texts change.
        QTest::newRow("recording") << Input{Mode::ask, QStringLiteral("s"), false, true, QStringLiteral("c"), {}, {}} << "recording";
        QTest::newRow("status subtitle") << Input{Mode::ask, QStringLiteral("s"), false, false, {}, {}, {}} << "status|s";
        // Without a subtitle, status falls back to the mode's raw value, whereas processing leaves
        // its second part empty.
        QTest::newRow("status mode") << Input{Mode::refine, {}, false, false, {}, {}, {}} << QString::fromUtf8("status|语音修改中");
    }
    void contentKey()
    {
        QFETCH(CapsuleMetrics::KeyInput, input);
        QFETCH(QString, key);
        QCOMPARE(CapsuleMetrics::contentKey(input), key);
    }

    void widthClamps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("a");
        QTest::newRow("medium") << QString::fromUtf8("翻译成英语吧");
        QTest::newRow("long") << QString::fromUtf8("翻译成一种名字非常非常非常长的语言");
    }
    void widthClamps()
    {
        QFETCH(QString, text);
        // Taking doubles lets the whole-number limits below convert; std::max and std::min called
        // directly need both arguments of one type. For a recording chip, a text of 100.3 px gives
        // 101 + 11 = 112 and is raised to 116, while 150.2 px gives 162 and stays.
        const auto within = [](double v, double a, double b) { return std::min(std::max(v, a), b); };
        QCOMPARE(CapsuleMetrics::recordingChipWidth(text), within(std::ceil(measured(text, 13, QFont::Medium)) + 11, 116, 194));
        QCOMPARE(CapsuleMetrics::processingChipWidth(text), within(std::ceil(measured(text, 18, QFont::DemiBold)) + 13, 94, 262));
        // Same font and limits as the processing chip, but with 1 px added instead of 13. Expected
        // widths are measured rather than written down, so they hold for whichever font is
        // installed.
        QCOMPARE(CapsuleMetrics::shimmerWidth(text), within(std::ceil(measured(text, 18, QFont::DemiBold)) + 1, 94, 262));
        const double own = std::ceil(measured(text, 15, QFont::DemiBold)) + 1;
        // The upper limit is the budget from the line fit, not a constant. It applies to a single
        // line; with two lines the text's own width plays no part.
        QCOMPARE(CapsuleMetrics::statusTextWidth(text, {240, 1}), std::min(std::max(94.0, own), 240.0));
        QCOMPARE(CapsuleMetrics::statusTextWidth(text, {300, 2}), 300.0); // two lines take the whole budget
    }

    void clampEnds()
    {
        // An empty text measures 0 and ends at the lower limit, not at the bare padding of 11.
        QCOMPARE(CapsuleMetrics::recordingChipWidth({}), 116.0);
        QCOMPARE(CapsuleMetrics::recordingChipWidth(QString(200, QLatin1Char('m'))), 194.0);
        QCOMPARE(CapsuleMetrics::shimmerWidth({}), 94.0);
        QCOMPARE(CapsuleMetrics::processingChipWidth(QString(200, QLatin1Char('m'))), 262.0);
        // Both frame widths fit the budget plus 72 with a floor of 330: 300 gives 372, while 240
        // would give 312 and is raised. The panel is 68 wider than the frame, 330 + 68 = 398.
        QCOMPARE(CapsuleMetrics::capsuleFrameWidth({240, 1}), 330.0);
        QCOMPARE(CapsuleMetrics::capsuleFrameWidth({300, 1}), 372.0);
        QCOMPARE(CapsuleMetrics::panelWidth({240, 1}), 398.0);
    }

    // Heights fit 28 times the level with a minimum of 3: 0.5 gives 14 and 1.2 gives 33.6, with no
    // upper limit. Index 6 is the centre of the 13 bars. Opacity falls from 0.98 by 0.03 per step
    // away from it, and the delay grows by 0.025 per step: index 1 is five steps out, so 0.83 and
    // 0.125. Warming multiplies the opacity by 0.45, 0.98 × 0.45 = 0.441, and removes the delay.
    void waveDots_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("warming");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("delay");
        // bars: {0, 0.5, 1.2} and nothing from index 3 on
        QTest::newRow("0 level gives the minimum") << 0 << false << 3.0 << 0.80 << 0.15;
        QTest::newRow("half") << 1 << false << 14.0 << 0.83 << 0.125;
        QTest::newRow("above 1 grows past the frame") << 2 << false << 33.6 << 0.86 << 0.1;
        QTest::newRow("middle") << 6 << false << 3.0 << 0.98 << 0.0;
        // An index past the end of the list has to give the minimum height instead of reading out
        // of range.
        QTest::newRow("missing bar") << 12 << false << 3.0 << 0.80 << 0.15;
        QTest::newRow("warming middle") << 6 << true << 3.0 << 0.441 << 0.0;
        QTest::newRow("warming edge") << 0 << true << 3.0 << 0.36 << 0.0;
    }
    void waveDots()
    {
        QFETCH(int, index);
        QFETCH(bool, warming);
        QFETCH(double, height);
        QFETCH(double, opacity);
        QFETCH(double, delay);
        const QList<double> bars{0, 0.5, 1.2};
        QVERIFY(std::abs(CapsuleMetrics::waveBarHeight(bars, index) - height) < 1e-9);
        QVERIFY(std::abs(CapsuleMetrics::waveBarOpacity(index, warming) - opacity) < 1e-9);
        QVERIFY(std::abs(CapsuleMetrics::waveBarDelay(index, warming) - delay) < 1e-9);
    }

    // The row shows only with buttons present and no processing, warming or notice. Each of the
    // middle rows turns on a single blocker with the buttons still present, so a failure points at
    // one condition.
    void pillRowAndChipTitle_data()
    {
        QTest::addColumn<bool>("processing");
        QTest::addColumn<bool>("warming");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<bool>("buttons");
        QTest::addColumn<bool>("row");
        QTest::newRow("recording") << false << false << false << true << true;
        QTest::newRow("warming") << false << true << false << true << false;
        QTest::newRow("processing") << true << false << false << true << false;
        QTest::newRow("notice") << false << false << true << true << false;
        QTest::newRow("status") << false << false << false << false << false;
    }
    void pillRowAndChipTitle()
    {
        QFETCH(bool, processing);
        QFETCH(bool, warming);
        QFETCH(bool, notice);
        QFETCH(bool, buttons);
        QFETCH(bool, row);
        QCOMPARE(CapsuleMetrics::showsPillRow(processing, warming, notice, buttons), row);
        // Independent of the row's data: a subtitle wins over the title, and the title serves when
        // there is none.
        QCOMPARE(CapsuleMetrics::chipTitle(QStringLiteral("sub"), QStringLiteral("title")), QStringLiteral("sub"));
        QCOMPARE(CapsuleMetrics::chipTitle(std::nullopt, QStringLiteral("title")), QStringLiteral("title"));
    }

    // The five tests in order; the first that fails turns the glow off.
    void glowEnableSteps_data()
    {
        QTest::addColumn<int>("failingStep"); // 0: none fails
        QTest::newRow("all pass") << 0;
        QTest::newRow("no configuration") << 1;
        QTest::newRow("no glow section") << 2;
        QTest::newRow("desktop capsule off") << 3;
        QTest::newRow("mode off") << 4;
        QTest::newRow("voiceFlowGlow off") << 5;
    }
    void glowEnableSteps()
    {
        QFETCH(int, failingStep);
        RemoteConfig config;
        RemoteSpaceHoldGlowConfig glow;
        // Everything is on except the step under test, so each row fails for one reason only. Step
        // 2 leaves spaceHoldGlow unset, and step 1 passes a null pointer further down.
        glow.effects.desktopCapsule = failingStep != 3;
        glow.effects.desktopModes.translate = failingStep != 4;
        if (failingStep != 2)
            config.spaceHoldGlow = glow;
        Entitlements entitlements;
        entitlements.features = std::map<QString, QString>{{QStringLiteral("voiceFlowGlow"), failingStep == 5 ? "off" : "on"}};
        const RemoteConfig *given = failingStep == 1 ? nullptr : &config;
        const bool on = CapsuleGlow::enabled(given, Mode::translate, entitlements);
        QCOMPARE(on, failingStep == 0);
        // The enabled() result is handed on to colors(), which has to give an empty list when the
        // glow is off, also with a null configuration.
        QCOMPARE(CapsuleGlow::colors(given, Mode::translate, on).isEmpty(), failingStep != 0);
        // Step 4 turns off translate alone, so dictate must stay on there. The other four steps
        // apply to both modes.
        QVERIFY(CapsuleGlow::enabled(given, Mode::dictate, entitlements) == (failingStep == 0 || failingStep == 4));
    }

    // Accepted is a hash followed by exactly six hexadecimal digits in either case; 0x88 is 136,
    // hence 136/255. Anything else gives transparent rather than an invalid QColor.
    void glowColourParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("#FF8800") << "#FF8800" << QColor::fromRgbF(1, 136 / 255.0f, 0, 1);
        QTest::newRow("lower case") << "#ff8800" << QColor::fromRgbF(1, 136 / 255.0f, 0, 1);
        QTest::newRow("no hash") << "FF8800" << QColor(Qt::transparent);
        QTest::newRow("five digits") << "#FF880" << QColor(Qt::transparent);
        QTest::newRow("not hexadecimal") << "#GG8800" << QColor(Qt::transparent);
        // Number parsers such as QString::toInt accept a leading plus, so "+F" could pass as a
        // hexadecimal pair. The characters themselves have to be digits.
        QTest::newRow("sign inside") << "#+F8800" << QColor(Qt::transparent);
    }
    void glowColourParsing()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QCOMPARE(CapsuleGlow::parseColor(text), colour);
    }

    void glowPaletteKeepsPlacesAndHighlightOpacity()
    {
        RemoteConfig config;
        RemoteSpaceHoldGlowConfig glow; // the built-in palette
        glow.effects.desktopCapsule = true;
        config.spaceHoldGlow = glow;
        const QStringList palette = glow.palette(QStringLiteral("dictate"), true);
        const QList<QColor> colours = CapsuleGlow::colors(&config, Mode::dictate, true);
        // Guards the loop below, which would pass without checking anything if the palette were
        // empty.
        QVERIFY(!palette.isEmpty());
        // One colour per entry, in order. An entry that can't be parsed keeps its place as
        // transparent, so the later colours don't shift.
        QCOMPARE(colours.size(), palette.size());
        for (qsizetype i = 0; i < palette.size(); ++i)
            QCOMPARE(colours.at(i), CapsuleGlow::parseColor(palette.at(i)));
        // A missing value and 0.0 give the same base opacity, and 1.0 gives 2.5 times as much:
        // 0.195 × 2.5 = 0.4875.
        QVERIFY(std::abs(CapsuleGlow::highlightOpacity(std::nullopt) - 0.195) < 1e-12);
        QVERIFY(std::abs(CapsuleGlow::highlightOpacity(1.0) - 0.4875) < 1e-12);
        QVERIFY(std::abs(CapsuleGlow::highlightOpacity(0.0) - 0.195) < 1e-12);
    }

    void initialStateAndDefaultScene()
    {
        HUDState state;
        QVERIFY(state.waveBars().isEmpty());
        QVERIFY(!state.isMicWarming() && !state.collapsing() && !state.languageListOpen());
        QCOMPARE(state.openGrowSeconds(), 0.2);
        QCOMPARE(state.subtitle(), std::nullopt);
        QCOMPARE(state.progressCompletionDuration(), std::nullopt);
        // With no duration given, this is the unstretched curve of scale 1.
        QCOMPARE(state.progressTiming(), ThinkingProgressTiming(Kind::dictate));
        QCOMPARE(state.language(), std::nullopt);
        QVERIFY(!state.knowledgeAvailable() && !state.knowledgeEnabled());
        QCOMPARE(state.resultCardHeight(), 350.0);
        QCOMPARE(state.copiedTipToken(), 0);
        QCOMPARE(state.wave().count, 13);
        // The round brackets matter: braces would build a vector of the two values 13 and 0.07. By
        // the height rule in waveDots_data a level of 0.07 comes to 1.96, below the minimum, so
        // such bars stand at 3.
        QCOMPARE(state.wave().bars, std::vector<double>(13, 0.07));
        const HUDScene &scene = state.scene();
        QCOMPARE(scene.mode, Mode::dictate);
        QCOMPARE(scene.subtitle, std::nullopt);
        QVERIFY(!scene.showsWaveform && !scene.isProcessing && !scene.hasCancelOrConfirm());
        QVERIFY(!scene.onLanguageTap && !scene.onKnowledgeToggle && !scene.notice);
        // The smallest budget on one line, the same fit that clampEnds pairs with a frame of 330.
        QCOMPARE(scene.statusFit, (HUDStatusLineFit{240, 1}));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file:
// its generated code has to be compiled here, after the class definition.
VELOR_TEST(HUDModelTest)
#include "HUDModelTest.moc"
