/*
 * Checks the design system from several sides: colour tokens and their aliases, the appearance
 * switch, symbols, artwork and the display font, the behaviour of shared QML controls in real
 * windows, and rules that the QML sources must keep. The control tests build small inline scenes
 * through createQml and shownWindow, send input, and poll properties until the animations settle.
 * The source rules run no QML: qmlSources reads the files with comments and string contents
 * blanked, and faultyDeclarations walks the declarations in them and lists offenders by file and
 * line. Tests that change the shared appearance or the shared link opener put it back, since later
 * tests in the process use the same objects.
 */
#include "app/AppAppearance.h"
#include "app/DisplayFont.h"
#include "app/LinkOpener.h"
#include "app/VelorPalette.h"
#include "app/VelorSymbols.h"
#include "app/MainWindowMinimumSize.h"
#include "personas/SoulIcons.h"

#include "fakes/FakeColorSchemeSource.h"
#include "fakes/RecordingUrlOpener.h"
#include "support/MenuContrast.h"
#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QAccessible>
#include <QDirIterator>
#include <QFile>
#include <QFontInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Channels run from 0 to 255 and alpha from 0 to 1. Alpha goes in as a fraction because QColor
// stores 16 bits a channel: 0.09 is kept as 5898 of 65535, while a detour through 8 bits (23 of
// 255) would give 5911 and fail an exact comparison.
QColor rgba(int r, int g, int b, double a = 1.0)
{
    return QColor::fromRgbF(r / 255.0, g / 255.0, b / 255.0, a);
}

// Compiles and creates inline QML, or prints the errors and gives null. The caller owns the
// object, which outlives the local component but must be destroyed before the engine, so callers
// declare the engine first.
std::unique_ptr<QObject> createQml(QQmlEngine &engine, const QByteArray &source)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // The URL only gives the source a base for relative names and a file name in error messages;
    // nothing is loaded from it.
    component.setData(source, QUrl(QStringLiteral("qrc:/test/Inline.qml")));
    std::unique_ptr<QObject> object(component.create());
    if (!object)
        qWarning().noquote() << component.errorString();
    return object;
}

// An object holding the QML palette singleton as its `palette`.
const QByteArray kPaletteHolder = "import QtQml\nimport Velor\nQtObject { property var palette: VelorPalette }";

// A window of `source` (QML that makes a Window) on the software renderer, once it is exposed;
// none when it failed.
std::unique_ptr<QQuickWindow> shownWindow(QQmlEngine &engine, const QByteArray &source)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    engine.addImportPath(QStringLiteral("qrc:/"));
    std::unique_ptr<QObject> object = createQml(engine, source);
    // For a moment both pointers hold the same object. If the cast worked, `object` releases it
    // and the window has one owner; if the root is not a window, the cast gives null and `object`
    // destroys what was created.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(object.get()));
    if (window)
        (void)object.release();
    // A window that never got exposed is dropped, so callers have a single null check for both QML
    // errors and a window that did not show.
    if (window && !QTest::qWaitForWindowExposed(window.get()))
        window.reset();
    return window;
}

// The symbol names the views of every part use (the pages, the HUD, the dialog, the personas).
const QStringList kViewSymbols = {
    "airplane", "apple.logo", "arrow.clockwise", "arrow.down", "arrow.right", "arrow.triangle.2.circlepath",
    "arrow.up", "arrow.up.circle.fill", "arrow.up.right", "bell", "bicycle", "bolt", "bolt.fill", "book",
    "book.closed", "books.vertical", "brain.head.profile", "briefcase", "briefcase.fill", "bubble.left",
    "bubble.left.and.bubble.right", "bubble.left.and.bubble.right.fill", "building.2", "building.columns",
    "camera", "cart", "character.textbox", "chart.line.uptrend.xyaxis", "checkmark", "checkmark.circle",
    "checkmark.circle.fill", "checkmark.seal", "checkmark.square.fill", "chevron.compact.down",
    "chevron.compact.up", "chevron.down", "chevron.left", "chevron.left.forwardslash.chevron.right",
    "chevron.right", "chevron.up.chevron.down", "circle", "clock", "clock.arrow.circlepath", "cloud",
    "cloud.sun", "crown", "cube", "cup.and.saucer", "doc", "doc.richtext", "doc.text", "drop", "ellipsis",
    "envelope.fill", "exclamationmark.bubble", "exclamationmark.circle", "exclamationmark.triangle",
    "exclamationmark.triangle.fill", "eye", "face.smiling", "figure.walk", "fish", "flame", "flask.fill",
    "gamecontroller", "gauge.with.needle", "gearshape", "gift", "globe", "globe.asia.australia",
    "graduationcap", "graduationcap.fill", "hand.wave", "hands.clap", "heart", "heart.fill",
    "heart.text.square", "house", "info.circle", "keyboard", "leaf", "leaf.fill", "lightbulb",
    "line.3.horizontal", "list.bullet", "list.clipboard", "lock.shield", "magnifyingglass", "megaphone",
    "mic", "mic.fill", "mic.slash", "minus.square.fill", "moon.stars", "music.note", "newspaper",
    "paintpalette", "pause.circle", "pause.fill", "pawprint", "pencil", "person.2", "person.crop.circle",
    "person.crop.circle.badge.exclamationmark", "person.text.rectangle", "phone.fill", "play.fill", "plus",
    "questionmark.circle", "quote.bubble", "quote.opening", "scissors", "scroll", "slider.horizontal.3",
    "snowflake", "sparkles", "square.and.arrow.down", "square.and.arrow.up", "square.on.square",
    "square.stack.3d.up", "star", "star.fill", "stethoscope", "sun.max", "text.alignleft", "text.badge.plus",
    "text.bubble", "text.insert", "theatermasks", "translate", "trash", "tray.full", "tree", "wand.and.stars",
    "waveform", "xmark", "xmark.circle.fill",
};

// Symbol names written in our QML: `symbol: "x"`, `systemImage: "x"`.
QStringList symbolsUsedInQml()
{
    QStringList names;
    // Finds a literal that directly follows the colon: `symbol: "bolt"` yields bolt. A name chosen
    // by an expression, as in `symbol: on ? "a" : "b"`, does not match, so such names have to
    // stand in kViewSymbols to be checked.
    static const QRegularExpression use(QStringLiteral("(?:symbol|systemImage)\\s*:\\s*\"([^\"]+)\""));
    for (const QString &root : {QStringLiteral(VELOR_SOURCE_DIR "/velor"), QStringLiteral(VELOR_SOURCE_DIR "/tests")}) {
        QDirIterator it(root, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = use.globalMatch(text); match.hasNext();)
                names << match.next().captured(1);
        }
    }
    names.removeDuplicates();
    return names;
}

// Our QML by file path: as written, and with its comments and the insides of its string literals
// blanked (so neither a brace nor a type's name in them counts; the offsets stay the same).
struct QmlSource {
    QString text;
    QString code;
};
QHash<QString, QmlSource> qmlSources()
{
    QHash<QString, QmlSource> sources;
    static const QRegularExpression noise(QStringLiteral("//[^\n]*|\"(?:[^\"\\\\\n]|\\\\.)*\"|'(?:[^'\\\\\n]|\\\\.)*'"));
    QDirIterator it(QStringLiteral(VELOR_SOURCE_DIR "/velor"), {QStringLiteral("*.qml")}, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString written = QString::fromUtf8(file.readAll());
        QString text = written;
        for (auto match = noise.globalMatch(written); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            const bool comment = m.captured().startsWith(QLatin1Char('/'));
            // A comment is blanked whole, a string only between its quotes: "ab" at offset 10 has
            // length 4, so two spaces go in at 11. Each replacement has the length of what it
            // replaces, which keeps the offsets matched in `written` valid in `text` for the rest
            // of the loop.
            text.replace(m.capturedStart() + (comment ? 0 : 1), m.capturedLength() - (comment ? 0 : 2),
                QString(m.capturedLength() - (comment ? 0 : 2), QLatin1Char(' ')));
        }
        // The key is the path relative to the source folder, which is what the failure messages
        // show.
        sources.insert(QDir(QStringLiteral(VELOR_SOURCE_DIR)).relativeFilePath(file.fileName()), {written, text});
    }
    return sources;
}

// Every declaration in our QML that `declaration` finds (its opening brace last): "file:line Type"
// and what `fault` says is wrong with its body (from `begin` to `end`, the closing brace), for each
// it says something of.
QStringList faultyDeclarations(const QRegularExpression &declaration,
    const std::function<std::optional<QString>(const QmlSource &, qsizetype begin, qsizetype end)> &fault)
{
    QStringList found;
    const QHash<QString, QmlSource> sources = qmlSources();
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        const QString &text = it.value().code;
        // A match covers only the type name up to its opening brace, so the search goes on inside
        // the body and nested declarations are matched and judged on their own too.
        for (auto match = declaration.globalMatch(text); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            qsizetype depth = 0;
            // Starts on the opening brace itself, so the first step raises the depth to 1 and the
            // loop stops at the brace that brings it back to 0. In `Button { a: { } }` the depth
            // runs 1, 2, 1, 0 and `end` lands on the last brace. If no brace closes the body,
            // `end` is the end of the text.
            qsizetype end = m.capturedEnd() - 1;
            for (; end < text.size(); ++end) {
                if (text.at(end) == QLatin1Char('{'))
                    ++depth;
                else if (text.at(end) == QLatin1Char('}') && --depth == 0)
                    break;
            }
            // An empty string still counts as a finding; only nullopt means the declaration is in
            // order. The body handed over starts after the opening brace and stops before the
            // closing one. The line number is the count of newlines before the match plus one.
            if (const std::optional<QString> wrong = fault(it.value(), m.capturedEnd(), end))
                found << QStringLiteral("%1:%2 %3%4")
                             .arg(it.key())
                             .arg(text.left(m.capturedStart()).count(QLatin1Char('\n')) + 1)
                             .arg(m.captured(1), *wrong);
        }
    }
    // QHash has no fixed order, so sorting keeps the failure message the same from run to run.
    found.sort();
    return found;
}

// Where Qt Quick Controls' own buttons are declared in our QML without the design system's focus
// ring or Return: "file:line Type". A menu's entries are left out: the menu highlights the
// current one and takes Return itself.
QStringList buttonsWithoutRingOrReturn()
{
    // The lookbehind rejects a type whose name merely ends in one of these: in `PlainButton {` the
    // B follows a letter, so nothing matches. A qualified name such as `T.Button {` does match,
    // from the T on. The pattern has to end in the opening brace, because faultyDeclarations
    // starts counting depth there.
    static const QRegularExpression declaration(QStringLiteral(
        "(?<![\\w.])(?:\\w+\\.)?(AbstractButton|Button|ToolButton|RoundButton|DelayButton|TabButton|Switch|CheckBox"
        "|RadioButton|ItemDelegate|SwitchDelegate|CheckDelegate|RadioDelegate)\\s*\\{"));
    return faultyDeclarations(declaration, [](const QmlSource &source, qsizetype begin, qsizetype end) -> std::optional<QString> {
        // Taken from the blanked code, so a FocusRing named in a comment does not count. The
        // objectName is looked up in the text as written, since its value is blanked in `code`;
        // the same offsets fit both.
        const QStringView body = QStringView(source.code).mid(begin, end - begin);
        // The shared ring, or a ring of the view's own under the ring's name (the voice dialog's).
        const bool ring = body.contains(QLatin1String("FocusRing"))
            || QStringView(source.text).mid(begin, end - begin).contains(QLatin1String("objectName: \"focusRing\""));
        const bool takesReturn = body.contains(QLatin1String("Keys.onReturnPressed"));
        if (ring && takesReturn)
            return std::nullopt;
        // Both parts may apply, which gives an entry like "velor/X.qml:12 Button without the ring
        // without Return".
        return QString(ring ? QString() : QStringLiteral(" without the ring")) + (takesReturn ? QString() : QStringLiteral(" without Return"));
    });
}

// Where Qt Quick Controls' own popups are declared in our QML without a ModalFocus to hold the
// keyboard while they show: "file:line Type". A tooltip is no popup of this kind.
QStringList popupsWithoutTheKeyboard()
{
    // As with the buttons, the lookbehind leaves out names that only end in one of these, such as
    // `VelorMenu {`, and the required brace leaves out longer ones such as `MenuItem {`. The rule
    // is therefore checked where a shared popup is itself declared, not at each use of it.
    static const QRegularExpression declaration(QStringLiteral("(?<![\\w.])(?:\\w+\\.)?(Popup|Dialog|Menu|Drawer)\\s*\\{"));
    return faultyDeclarations(declaration, [](const QmlSource &source, qsizetype begin, qsizetype end) -> std::optional<QString> {
        if (QStringView(source.code).mid(begin, end - begin).contains(QLatin1String("ModalFocus")))
            return std::nullopt;
        // An empty text, not nullopt: the declaration is reported, with nothing to add after its
        // type.
        return QString();
    });
}

// Counts pixels with an alpha above 40 of 255, so the faintest antialiased edges do not pass for a
// drawing. The colour plays no part.
int inkedPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 40 ? 1 : 0;
    return count;
}

} // namespace

// Qt Test calls a slot ending in `_data` to fill the table for the slot of the same name without
// the ending, which then runs once for each row and reads its columns with QFETCH. Column names
// and types have to agree between the two.
class DesignSystemTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tokensHaveTheirLightAndDarkValues_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        // The expected colours are written out here instead of being taken from the header, so a
        // changed token value fails until this table is changed with it.
        QTest::newRow("pageBackground") << "pageBackground" << rgba(0xFC, 0xFC, 0xFC) << rgba(0x20, 0x20, 0x20);
        QTest::newRow("card") << "card" << rgba(0xFF, 0xFF, 0xFF) << rgba(0x2A, 0x2A, 0x2A);
        QTest::newRow("hairline") << "hairline" << rgba(0, 0, 0, 0.09) << rgba(255, 255, 255, 0.075);
        QTest::newRow("subtleFill") << "subtleFill" << rgba(0x77, 0x77, 0x77, 0.13) << rgba(0xA6, 0xA6, 0xA6, 0.17);
        QTest::newRow("faintFill") << "faintFill" << rgba(0x77, 0x77, 0x77, 0.08) << rgba(0xA6, 0xA6, 0xA6, 0.10);
        QTest::newRow("ink") << "ink" << rgba(0, 0, 0) << rgba(255, 255, 255);
        QTest::newRow("onInk") << "onInk" << rgba(0xFF, 0xFF, 0xFF) << rgba(0x17, 0x17, 0x17);
        QTest::newRow("windowBackground") << "windowBackground" << rgba(0xF5, 0xF5, 0xF5) << rgba(0x17, 0x17, 0x17);
        QTest::newRow("contentBorder") << "contentBorder" << rgba(0, 0, 0, 0.07) << rgba(255, 255, 255, 0.06);
        // The HUD capsule looks the same over any window in either appearance.
        QTest::newRow("capsuleFill") << "capsuleFill" << rgba(0, 0, 0, 0.88) << rgba(0, 0, 0, 0.88);
        QTest::newRow("capsuleInk") << "capsuleInk" << rgba(255, 255, 255) << rgba(255, 255, 255);
    }

    void tokensHaveTheirLightAndDarkValues()
    {
        QFETCH(QString, token);
        QFETCH(QColor, light);
        QFETCH(QColor, dark);
        const auto color = DesignTokens::byName(token);
        // Guards the dereferences below: an unknown token name fails here.
        QVERIFY(color);
        QCOMPARE(color->resolved(VelorAppearance::light), light);
        QCOMPARE(color->resolved(VelorAppearance::dark), dark);
    }

    void everyNameTheViewsUseIsAnAliasOfItsToken_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("token");
        const QList<std::pair<const char *, const char *>> aliases = {
            {"canvas", "pageBackground"}, {"macPageBackground", "pageBackground"}, {"sheetBackground", "pageBackground"},
            {"card", "card"}, {"macCard", "card"}, {"macCardFill", "card"}, {"cardBackground", "card"},
            {"hairline", "hairline"}, {"macHairline", "hairline"}, {"macCardBorder", "hairline"}, {"hairlineBorder", "hairline"},
            {"subtleFill", "subtleFill"}, {"hoverFill", "subtleFill"}, {"macSubtleFill", "subtleFill"},
            {"faintFill", "faintFill"}, {"inkColor", "ink"}, {"macInk", "ink"}, {"onPrimary", "onInk"},
            {"macOnInk", "onInk"}, {"macInverseInk", "onInk"}, {"inverseLabel", "onInk"},
        };
        for (const auto &[name, token] : aliases)
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(token);
    }

    void everyNameTheViewsUseIsAnAliasOfItsToken()
    {
        QFETCH(QString, name);
        QFETCH(QString, token);
        // An alias that is not known fails here, because its token is found: each token on the
        // right of the table has a row of its own in the test of the light and dark values.
        QCOMPARE(DesignTokens::byName(name), DesignTokens::byName(token));
    }

    void cppAliasesAreTheTokens()
    {
        QCOMPARE(VelorPalette::canvas, DesignTokens::pageBackground);
        QCOMPARE(VelorPalette::hoverFill, DesignTokens::subtleFill); // the HUD's hover fill
        QCOMPARE(Theme::faintFill, DesignTokens::faintFill);   // the pages' hover fill
        QCOMPARE(VelorDesign::pageBackground, DesignTokens::pageBackground);
        QCOMPARE(Color::macCardBorder, DesignTokens::hairline);
        QCOMPARE(Color::macInverseInk, DesignTokens::onInk);
        QCOMPARE(inkColor, DesignTokens::ink);
    }

    void appearanceFollowsTheDesktopUnlessTheUserPicked()
    {
        FakeColorSchemeSource desktop;
        // A local instance on a fake desktop source, so the steps below neither depend on the real
        // desktop nor disturb the shared appearance. The source is declared first because it has
        // to outlive the object that listens to it.
        AppAppearance appearance(desktop);
        QSignalSpy changed(&appearance, &AppAppearance::appearanceChanged);
        QCOMPARE(appearance.appearance(), VelorAppearance::light);
        desktop.setScheme(ColorSchemeSource::Scheme::dark);
        QCOMPARE(appearance.appearance(), VelorAppearance::dark);
        desktop.setScheme(ColorSchemeSource::Scheme::noPreference);
        QCOMPARE(appearance.appearance(), VelorAppearance::light); // nothing known: light
        appearance.setOverride(VelorAppearance::dark);
        QCOMPARE(appearance.appearance(), VelorAppearance::dark);
        desktop.setScheme(ColorSchemeSource::Scheme::light);
        QCOMPARE(appearance.appearance(), VelorAppearance::dark);
        appearance.setOverride(std::nullopt);
        QCOMPARE(appearance.appearance(), VelorAppearance::light);
        // One signal for each real change: dark with the desktop, light with no preference, dark
        // by the user's choice, light once that choice is cleared. The desktop's turn to light
        // under the dark override changes nothing visible and must stay silent.
        QCOMPARE(changed.count(), 4);
    }

    void qmlPaletteHasEveryNameWithTheHeadersValues()
    {
        QQmlEngine engine;
        const std::unique_ptr<QObject> holder = createQml(engine, kPaletteHolder);
        QObject *palette = holder ? holder->property("palette").value<QObject *>() : nullptr;
        QVERIFY(palette);
        for (const auto dark : {false, true}) {
            AppAppearance::shared().setOverride(dark ? VelorAppearance::dark : VelorAppearance::light);
            for (const auto &entry : DesignTokens::allNames()) {
                // A name missing from the QML palette reads as an invalid variant and so as an
                // invalid colour, and the next check fails with that name.
                const QColor qml = palette->property(entry.name.toLatin1().constData()).value<QColor>();
                QVERIFY2(qml.isValid(), qPrintable(entry.name));
                // Compared as 8-bit values, so that a difference below one step of 255, as can
                // arise when a colour is converted on its way through QML, does not count.
                QCOMPARE(qml.rgba(), entry.color.resolved(dark ? VelorAppearance::dark : VelorAppearance::light).rgba());
            }
        }
        AppAppearance::shared().setOverride(std::nullopt);
    }

    void everySymbolNameHasADrawing()
    {
        // The personas' icons are names in C++ tables, stored and sent as "sf:<name>".
        QStringList names = kViewSymbols + symbolsUsedInQml() + SoulIcons::knownSymbols().values();
        names.removeDuplicates();
        QVERIFY(names.size() > 100);
        QStringList missing;
        for (const QString &name : names) {
            const QImage image = VelorSymbols::render(name, Qt::black, QSize(24, 24));
            // A name fails if it renders to nothing or to fewer than 8 inked pixels of the 576 in
            // a 24 by 24 image, so an empty drawing counts as missing too. Names are collected
            // first, and one run then lists them all.
            if (image.isNull() || inkedPixels(image) < 8)
                missing << name;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
        QVERIFY(!VelorSymbols::resourcePath(QStringLiteral("no.such.symbol")));
        // A name that climbs out of the symbol folder must find nothing, even where it would lead
        // to another resource.
        QVERIFY(!VelorSymbols::resourcePath(QStringLiteral("../images/velor")));
    }

    void symbolsTakeTheirColour()
    {
        const QImage image = VelorSymbols::render(QStringLiteral("plus"), QColor(255, 0, 0), QSize(24, 24));
        // The centre of the 24 by 24 image, where the two strokes of the plus cross, so the pixel
        // is inked. The limits leave some room for antialiasing.
        const QRgb centre = image.pixel(12, 12);
        QVERIFY(qRed(centre) > 200 && qGreen(centre) < 40 && qBlue(centre) < 40);
    }

    void artworkTemplatesTakeTheirColour()
    {
        for (const QString &name : {QStringLiteral("menubar-logo"), QStringLiteral("wordmark")}) {
            const QImage image = VelorSymbols::renderTemplateImage(name, QColor(0, 0, 255), QSize(88, 44));
            QVERIFY2(inkedPixels(image) > 40, qPrintable(name));
            // Only fully opaque pixels are judged, with red at most 10 and blue at least 245.
            // Half-transparent edge pixels can lose colour precision in storage and would give
            // false failures. The ink count above keeps an empty image from passing.
            bool blue = true;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) == 255 && (qRed(image.pixel(x, y)) > 10 || qBlue(image.pixel(x, y)) < 245))
                        blue = false;
            QVERIFY2(blue, qPrintable(name));
        }
        // Artwork that is not a template and a path leading out of the folder both give a null
        // image, not a tinted picture.
        QVERIFY(VelorSymbols::renderTemplateImage(QStringLiteral("velor"), Qt::black, QSize(20, 20)).isNull());
        QVERIFY(VelorSymbols::renderTemplateImage(QStringLiteral("../symbols/trash"), Qt::black, QSize(20, 20)).isNull());
    }

    void artworkIsReadAsItsNameSays()
    {
        const QImage shadow = VelorSymbols::renderArtwork(QStringLiteral("card-shadow.png"), QSize(10, 10));
        QVERIFY(!shadow.isNull());
        // The asked size of 10 by 10 does not shrink a PNG, whereas the SVG below is drawn at
        // exactly the size asked for.
        QVERIFY(shadow.width() > 10); // a PNG as stored
        const QImage mark = VelorSymbols::renderArtwork(QStringLiteral("GoogleG.svg"), QSize(36, 36));
        QCOMPARE(mark.size(), QSize(36, 36));
        // Either the centre or a point near the left edge at mid-height has to be inked, so a mark
        // with an open centre passes while a blank image does not.
        QVERIFY(mark.pixelColor(18, 18).alpha() > 0 || mark.pixelColor(4, 18).alpha() > 0);
        QVERIFY(!VelorSymbols::renderArtwork(QStringLiteral("GoogleG.svg"), QSize()).isNull()); // its own size
        // In turn: a path out of the folder, a hidden file, a file that does not exist, a name
        // without an extension, and a known picture under another extension. Each must give a null
        // image.
        for (const char *name : {"../symbols/trash.svg", ".hidden.png", "no-such.png", "velor", "card-shadow.jpg"})
            QVERIFY2(VelorSymbols::renderArtwork(QString::fromLatin1(name), QSize(20, 20)).isNull(), name);
        QCOMPARE(VelorSymbols::artworkURL(QStringLiteral("GoogleG.svg")), QUrl(QStringLiteral("image://velorartwork/GoogleG.svg")));
    }

    void displayFontIsASerifFaceUnderItsOwnName()
    {
        QCOMPARE(DisplayFont::family(), QStringLiteral("VelorDisplay-Regular"));
        // QFontInfo tells which face was really chosen, not which was asked for. The face file may
        // be absent from the resources; then the family name stays the same but a fallback is
        // drawn, so both cases are checked.
        const QFontInfo info(DisplayFont::font(24));
        if (QFile::exists(QStringLiteral(":/Velor/resources/fonts/VelorDisplay-Regular.otf"))) {
            QVERIFY(DisplayFont::isBuiltInFaceAvailable());
            QCOMPARE(info.family(), QStringLiteral("EB Garamond"));
        } else {
            QVERIFY(!DisplayFont::isBuiltInFaceAvailable());
            QVERIFY(!info.family().isEmpty());
        }
        QCOMPARE(info.weight(), int(QFont::Normal));
    }

    void mainWindowMinimumSize_data()
    {
        QTest::addColumn<std::optional<QRect>>("screen");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("no screen") << std::optional<QRect>() << QSize(980, 560);
        QTest::newRow("large screen") << std::optional<QRect>(QRect(0, 0, 2560, 1400)) << QSize(980, 560);
        // The expected sizes are 64 less than the screen each way, up to 980 by 560 and never
        // below 1: 800 by 600 gives 736 by 536, while 40 by 30 would give -24 by -34 and is raised
        // to 1 by 1.
        QTest::newRow("small screen") << std::optional<QRect>(QRect(0, 0, 800, 600)) << QSize(736, 536);
        QTest::newRow("tiny screen") << std::optional<QRect>(QRect(0, 0, 40, 30)) << QSize(1, 1);
    }

    void mainWindowMinimumSize()
    {
        QFETCH(std::optional<QRect>, screen);
        QFETCH(QSize, expected);
        // The `::` is needed because this slot has the same name and would hide the free function.
        QCOMPARE(::mainWindowMinimumSize(screen), expected);
    }

    void countUpRoundsHalvesAwayFromZero_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("2.5") << 2.5 << "2";
        // This row tells the rounding apart from JavaScript's Math.round, which takes halves
        // upwards and would give -2.
        QTest::newRow("-2.5") << -2.5 << "-3";
        QTest::newRow("2.4") << 2.4 << "2";
        QTest::newRow("-0.4") << -0.4 << "0";
        QTest::newRow("1234.5") << 1234.5 << "1235";
    }

    void countUpRoundsHalvesAwayFromZero()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // The format function adds a prefix, so the comparison shows that the text goes through it
        // and that it receives the number already rounded.
        auto object = createQml(engine, "import QtQuick\nimport Velor\nCountUpText { format: function (n) { return 'n=' + n } }");
        QVERIFY(object);
        object->setProperty("value", value);
        if (text == QStringLiteral("2") && value == 2.5)
            text = QStringLiteral("3"); // 2.5 rounds away from zero too
        QCOMPARE(object->property("text").toString(), QStringLiteral("n=") + text);
    }

    // A capsule button takes clicks inside its capsule and none in the corners outside it.
    void capsuleButtonTakesClicksInsideItsCapsule_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("clicked");
        // Points are relative to the button, 120 by 32, so its round ends have radius 16 and
        // centres at (16, 16) and (104, 16). (3, 16) is 13 from the left centre and inside; (1, 1)
        // is about 21 from it and (118, 30) about 20 from the right one, both outside though
        // within the bounding rectangle.
        QTest::newRow("centre") << QPoint(60, 16) << true;
        QTest::newRow("left end, on the axis") << QPoint(3, 16) << true;
        QTest::newRow("right end, on the axis") << QPoint(117, 16) << true;
        QTest::newRow("top-left corner") << QPoint(1, 1) << false;
        QTest::newRow("bottom-right corner") << QPoint(118, 30) << false;
    }
    void capsuleButtonTakesClicksInsideItsCapsule()
    {
        QFETCH(QPoint, point);
        QFETCH(bool, clicked);
        QQmlEngine engine;
        const std::unique_ptr<QQuickWindow> shown = shownWindow(engine, "import QtQuick\nimport Velor\nWindow { width: 200; height: 100; visible: true; "
                                        "property int clicks: 0\n"
                                        "CapsuleButton { objectName: 'button'; x: 20; y: 20; width: 120; height: 32; "
                                        "text: 'OK'; onClicked: clicks += 1 } }");
        QQuickWindow *window = shown.get();
        QVERIFY(window);
        // The button stands at (20, 20) in the window, and the click is given in window
        // coordinates.
        QTest::mouseClick(window, Qt::LeftButton, {}, point + QPoint(20, 20));
        QCOMPARE(window->property("clicks").toInt(), clicked ? 1 : 0);
    }

    // A menu opened under a control hangs from its leading edge where the window has room, and
    // from its trailing edge where it has not; it never touches the window's edge.
    void menuOpensTowardsTheMiddle_data()
    {
        QTest::addColumn<int>("buttonX");
        QTest::addColumn<bool>("leading");
        QTest::newRow("room on the right") << 20 << true;
        // In a window 400 wide this leaves at most 40 to the right of the button's left edge, too
        // little for the long entry below, so the menu has to hang from the trailing edge.
        QTest::newRow("at the right edge") << 360 << false;
    }
    void menuOpensTowardsTheMiddle()
    {
        QFETCH(int, buttonX);
        QFETCH(bool, leading);
        QQmlEngine engine;
        const std::unique_ptr<QQuickWindow> shown = shownWindow(engine, "import QtQuick\nimport Velor\nWindow { width: 400; height: 300; visible: true\n"
                                        "RowMoreMenu { objectName: 'more'; x: " + QByteArray::number(buttonX) + "; y: 20\n"
                                        "VelorMenuItem { text: 'Change the shortcut of this action'; systemImage: 'pencil' }\n"
                                        "DeleteMenuItem { divider: true } } }");
        QQuickWindow *window = shown.get();
        QVERIFY(window);
        QQuickItem *button = QuickItems::findItem(window->contentItem(), QStringLiteral("more"));
        QVERIFY(button);
        QTest::mouseClick(window, Qt::LeftButton, {}, button->mapToScene(QPointF(14, 14)).toPoint());
        QObject *menu = button->property("menu").value<QObject *>();
        QVERIFY(TestHelpers::waitForValue([&] { return menu->property("opened").toBool(); }, true));
        auto *item = menu->property("background").value<QQuickItem *>();
        const QRectF control(button->mapToScene(QPointF(0, 0)), button->size());
        // Once the entries are laid out and the menu has its width.
        const QRectF frame = TestHelpers::waitForAnswer([&] { return QRectF(item->mapToScene(QPointF(0, 0)), item->size()); },
                                                        [&](const QRectF &r) {
                                                            return leading ? r.left() == control.left() : r.right() == control.right();
                                                        });
        // The menu opens 4 below the control, whichever edge it hangs from.
        QCOMPARE(frame.top(), control.bottom() + 4);
        if (leading)
            QCOMPARE(frame.left(), control.left());
        else
            QCOMPARE(frame.right(), control.right());
        // At least 8 stay free on both sides: in this 400 wide window the menu lies between 8 and
        // 392.
        QVERIFY(frame.left() >= 8 && frame.right() <= window->width() - 8);
    }

    // The "…" button's tooltip goes while its menu is open: it would peek out from behind it.
    void theMoreTooltipGoesWhileItsMenuIsOpen()
    {
        QQmlEngine engine;
        const std::unique_ptr<QQuickWindow> shown = shownWindow(engine, "import QtQuick\nimport Velor\nWindow { width: 400; height: 300; visible: true\n"
                                        "RowMoreMenu { objectName: 'more'; x: 40; y: 20\n"
                                        "VelorMenuItem { text: 'Edit'; systemImage: 'pencil' } } }");
        QQuickWindow *window = shown.get();
        QVERIFY(window);
        QQuickItem *button = QuickItems::findItem(window->contentItem(), QStringLiteral("more"));
        QQuickItem *bubble = QuickItems::findItem(button, QStringLiteral("tooltipBubble"));
        QVERIFY(button && bubble);
        QTest::mouseMove(window, button->mapToScene(QPointF(14, 14)).toPoint());
        // The tooltip has to be seen first; otherwise the check for opacity 0 at the end would
        // pass without it ever having shown.
        QCOMPARE(TestHelpers::waitForValue([&] { return bubble->opacity(); }, 1.0), 1.0);
        QTest::mouseClick(window, Qt::LeftButton, {}, button->mapToScene(QPointF(14, 14)).toPoint());
        QObject *menu = button->property("menu").value<QObject *>();
        QVERIFY(TestHelpers::waitForValue([&] { return menu->property("opened").toBool(); }, true));
        // The pointer still rests on the button, so it is the open menu, not the pointer leaving,
        // that has to hide the bubble.
        QCOMPARE(TestHelpers::waitForValue([&] { return bubble->opacity(); }, 0.0), 0.0);
    }

    // A management page's header action shows its tooltip over the top of the page's content,
    // not under it.
    void aHeaderActionsTooltipLiesOverThePage()
    {
        QQmlEngine engine;
        const std::unique_ptr<QQuickWindow> shown = shownWindow(engine, "import QtQuick\nimport Velor\nWindow { width: 600; height: 400; visible: true\n"
                                        "ManagementPage { anchors.fill: parent; title: 'Invites'\n"
                                        "actions: [ Rectangle { objectName: 'action'; width: 36; height: 36; color: 'grey'\n"
                                        "InstantTooltip { text: 'Refresh the list of codes'; edge: 'bottom'; spacing: 20 } } ]\n"
                                        "Rectangle { objectName: 'card'; width: parent.width; height: 200; color: '#ff0000' } } }");
        QQuickWindow *window = shown.get();
        QVERIFY(window);
        QQuickItem *action = QuickItems::findItem(window->contentItem(), QStringLiteral("action"));
        QQuickItem *card = QuickItems::findItem(window->contentItem(), QStringLiteral("card"));
        QQuickItem *bubble = QuickItems::findItem(action, QStringLiteral("tooltipBubble"));
        QVERIFY(action && card && bubble);
        // Hovers the middle of the 36 by 36 action. Its tooltip opens downwards with a spacing of
        // 20, which is meant to bring the bubble over the red card.
        QTest::mouseMove(window, action->mapToScene(QPointF(18, 18)).toPoint());
        QCOMPARE(TestHelpers::waitForValue([&] { return bubble->opacity(); }, 1.0), 1.0);
        const QRectF tip = bubble->mapRectToScene(QRectF(0, 0, bubble->width(), bubble->height()));
        const QRectF content = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        QVERIFY2(tip.intersects(content), "the bubble does not reach the content: nothing to see");
        const QImage shot = window->grabWindow();
        // The middle of the overlap, where either the bubble or the card is on top. The grabbed
        // image is in device pixels, so the point is scaled: at a ratio of 2, (100, 60) becomes
        // (200, 120). Pure red there means the card covers the bubble.
        const QPointF inside = tip.intersected(content).center() * shot.devicePixelRatio();
        QVERIFY2(shot.pixelColor(inside.toPoint()) != QColor(0xff, 0, 0), "the content is drawn over the tooltip");
    }

    // A question's answers stand in one row at the trailing edge: "取消" first, the action last,
    // the destructive action filled with the destructive colour. Escape cancels once.
    void confirmationPutsTheActionLast()
    {
        QQmlEngine engine;
        const std::unique_ptr<QQuickWindow> shown = shownWindow(engine, "import QtQuick\nimport Velor\nWindow { width: 600; height: 400; visible: true\n"
                                        "property int accepts: 0; property int rejects: 0\n"
                                        "ConfirmationDialog { objectName: 'question'; title: 'Delete?'; message: 'Gone for good.'\n"
                                        "confirmTitle: 'Delete Permanently'; destructive: true\n"
                                        "onAccepted: accepts += 1; onRejected: rejects += 1 } }");
        QQuickWindow *window = shown.get();
        QVERIFY(window);
        QObject *question = window->findChild<QObject *>(QStringLiteral("question"));
        QVERIFY(QMetaObject::invokeMethod(question, "open"));
        QVERIFY(TestHelpers::waitForValue([&] { return question->property("opened").toBool(); }, true));
        auto *confirm = question->findChild<QQuickItem *>(QStringLiteral("confirmButton"));
        auto *cancel = question->findChild<QQuickItem *>(QStringLiteral("cancelButton"));
        QVERIFY(confirm && cancel);
        // Cancel has to end before the confirm button begins, so the two neither overlap nor
        // touch.
        QVERIFY(cancel->mapToScene(QPointF(0, 0)).x() + cancel->width() < confirm->mapToScene(QPointF(0, 0)).x());
        QVERIFY(confirm->property("primary").toBool() && confirm->property("destructive").toBool());
        QVERIFY(!cancel->property("destructive").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(TestHelpers::waitForValue([&] { return question->property("visible").toBool(); }, false), false);
        QCOMPARE(window->property("rejects").toInt(), 1);
        QCOMPARE(window->property("accepts").toInt(), 0);
        QVERIFY(QMetaObject::invokeMethod(question, "open"));
        QVERIFY(TestHelpers::waitForValue([&] { return question->property("opened").toBool(); }, true));
        QTest::mouseClick(window, Qt::LeftButton, {}, confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint());
        QCOMPARE(TestHelpers::waitForValue([&] { return question->property("visible").toBool(); }, false), false);
        QCOMPARE(window->property("accepts").toInt(), 1);
        // The same dialog was opened twice and the counters run on, so a count of 1 here shows
        // that accepting did not also send a rejection.
        QCOMPARE(window->property("rejects").toInt(), 1);
    }

    // Every button drawn from Qt Quick Controls shows the design system's ring while the keyboard's
    // focus is on it and takes Return as a click: PlainButton and the shared controls built on it
    // do both, so a view's button is one of those (a plain control has neither).
    void everyButtonShowsTheRingAndTakesReturn()
    {
        // Reads the QML sources instead of running them, so it also covers views that no test
        // opens. An empty list means success; otherwise the message has one offender to a line.
        const QStringList found = buttonsWithoutRingOrReturn();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    // Every popup of the views holds the keyboard while it shows (the design system's Sheet,
    // ConfirmationDialog and VelorMenu do; another popup declares its own).
    void everyPopupHoldsTheKeyboard()
    {
        const QStringList found = popupsWithoutTheKeyboard();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    // A link's notice is told to a screen reader as it comes: a notification of its words shows in
    // the window's accessibility tree (not an empty one, made before the words came).
    void aLinksNoticeIsToldToAScreenReader()
    {
        RecordingUrlOpenerScope scope;
        scope.opener.succeeds = false;
        // The link opener is shared, so its notice is taken away even when a check below returns
        // early. Being declared after `scope`, the guard runs while the recording opener is still
        // in place.
        const auto dismiss = qScopeGuard([] { LinkOpener::shared().dismiss(QStringLiteral("updates")); });
        QQmlEngine engine;
        const std::unique_ptr<QQuickWindow> window
            = shownWindow(engine, "import QtQuick\nimport Velor\nWindow { width: 400; height: 300; visible: true\n"
                                  "Column { width: 400; LinkFailureNotice { place: 'updates'; width: 400 } } }");
        QVERIFY(window);
        // Opened only once the window shows, so the notice comes into a tree that already exists,
        // as it would for a user. The opener set to fail is what produces a notice.
        LinkOpener::shared().open(QUrl(QStringLiteral("https://velor.ai/notes")), QStringLiteral("updates"));
        const QString notice = LinkOpener::shared().notice();
        QVERIFY(!notice.isEmpty());
        // Searches the accessibility tree depth first. The lambda takes itself as a parameter
        // because a lambda cannot name itself. A node counts only if its role, its exact words and
        // its visibility all fit, so a hidden or still empty notification is passed over.
        const auto toldIn = [&](const auto &self, QAccessibleInterface *node) -> bool {
            if (!node)
                return false;
            if (node->role() == QAccessible::Notification && node->text(QAccessible::Name) == notice
                && !node->state().invisible)
                return true;
            for (int i = 0; i < node->childCount(); ++i) {
                if (self(self, node->child(i)))
                    return true;
            }
            return false;
        };
        // Asks for the window's interface anew at each try, since the notification may join the
        // tree some time after the notice is set.
        QVERIFY(QTest::qWaitFor([&] { return toldIn(toldIn, QAccessible::queryAccessibleInterface(window.get())); },
                                TestHelpers::kSettleTimeoutMs));
    }

    // Warning texts keep 4.5:1 on the page and the card in either appearance: they are drawn in
    // the warning colour for text (the plain warning orange is 2.1:1 on the light page), which
    // no view uses for anything else.
    void warningTextsAreReadable()
    {
        QQmlEngine engine;
        const std::unique_ptr<QObject> holder = createQml(engine, kPaletteHolder);
        QObject *palette = holder ? holder->property("palette").value<QObject *>() : nullptr;
        QVERIFY(palette);
        for (const auto appearance : {VelorAppearance::light, VelorAppearance::dark}) {
            AppAppearance::shared().setOverride(appearance);
            // Clears the override at the end of each pass and also when a failed check leaves the
            // function early.
            const auto restore = qScopeGuard([] { AppAppearance::shared().setOverride(std::nullopt); });
            const QColor text = palette->property("warningText").value<QColor>();
            for (const char *ground : {"pageBackground", "card"}) {
                const double ratio = MenuContrast::ratio(text, palette->property(ground).value<QColor>());
                QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1").arg(text.name(), QString::fromLatin1(ground)).arg(ratio)));
            }
        }
        // The word boundary lets `VelorPalette.warningText` pass, since a letter follows at once,
        // and catches `VelorPalette.warning` on its own. It is run on the blanked code, so a
        // mention in a comment does not count.
        static const QRegularExpression plainWarning(QStringLiteral("VelorPalette\\.warning\\b(?!Text)"));
        QStringList found;
        const QHash<QString, QmlSource> sources = qmlSources();
        for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
            if (it.value().code.contains(plainWarning))
                found << it.key();
        }
        found.sort();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    void onChangeFiresForEveryChangeButNotTheFirstValue()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        auto object = createQml(engine, "import QtQml\nimport Velor\nOnChange { property var seen: []; value: 1; onChanged: (v) => seen = seen.concat([v]) }");
        QVERIFY(object);
        // The starting value of 1 must not be reported: the list is still empty after creation.
        QCOMPARE(object->property("seen").toList().size(), 0);
        object->setProperty("value", 2);
        // Setting 2 again is no change and must add nothing, which is why the list ends as 2 and
        // 3, not 2, 2 and 3.
        object->setProperty("value", 2);
        object->setProperty("value", 3);
        const QVariantList seen = object->property("seen").toList();
        QCOMPARE(seen, (QVariantList{2, 3}));
    }
};

VELOR_TEST(DesignSystemTest)
#include "DesignSystemTest.moc"
