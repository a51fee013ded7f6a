/*
 * Gives QML a flat set of named colours, text sizes and a font family, worked out on each read
 * rather than stored. A colour getter either passes a design token to resolve(), with several
 * names often sharing one token, or picks between two literal colours by dark(). Both kinds depend
 * on the shared appearance and have one notify signal in common, which the constructor ties to it.
 * The sizes and the font family are declared constant and take no part in that.
 */
#pragma once

#include "app/VelorPalette.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The QML singleton VelorPalette: every colour token and every other name the views use for it
// (the same names as VelorPalette.h), resolved for the current appearance, plus text colours and
// the display font's family. Bindings that read a colour follow the appearance when it changes.
class PaletteObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(VelorPalette)
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY appearanceChanged)
    Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor card READ card NOTIFY appearanceChanged)
    Q_PROPERTY(QColor hairline READ hairline NOTIFY appearanceChanged)
    Q_PROPERTY(QColor subtleFill READ subtleFill NOTIFY appearanceChanged)
    Q_PROPERTY(QColor faintFill READ faintFill NOTIFY appearanceChanged)
    Q_PROPERTY(QColor ink READ ink NOTIFY appearanceChanged)
    Q_PROPERTY(QColor onInk READ onInk NOTIFY appearanceChanged)
    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor contentBorder READ contentBorder NOTIFY appearanceChanged)
    Q_PROPERTY(QColor capsuleFill READ capsuleFill NOTIFY appearanceChanged)
    Q_PROPERTY(QColor capsuleInk READ capsuleInk NOTIFY appearanceChanged)
    Q_PROPERTY(QColor canvas READ canvas NOTIFY appearanceChanged)
    Q_PROPERTY(QColor macPageBackground READ macPageBackground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor sheetBackground READ sheetBackground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor contentSurface READ contentSurface NOTIFY appearanceChanged)
    Q_PROPERTY(QColor macCard READ macCard NOTIFY appearanceChanged)
    Q_PROPERTY(QColor macCardFill READ macCardFill NOTIFY appearanceChanged)
    Q_PROPERTY(QColor cardBackground READ cardBackground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor macHairline READ macHairline NOTIFY appearanceChanged)
    Q_PROPERTY(QColor macCardBorder READ macCardBorder NOTIFY appearanceChanged)
    Q_PROPERTY(QColor hairlineBorder READ hairlineBorder NOTIFY appearanceChanged)
    Q_PROPERTY(QColor cardBorder READ cardBorder NOTIFY appearanceChanged)
    Q_PROPERTY(QColor hoverFill READ hoverFill NOTIFY appearanceChanged)
    Q_PROPERTY(QColor macSubtleFill READ macSubtleFill NOTIFY appearanceChanged)
    Q_PROPERTY(QColor quietFill READ quietFill NOTIFY appearanceChanged)
    Q_PROPERTY(QColor inkColor READ inkColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor macInk READ macInk NOTIFY appearanceChanged)
    Q_PROPERTY(QColor contrastFill READ contrastFill NOTIFY appearanceChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor macOnInk READ macOnInk NOTIFY appearanceChanged)
    Q_PROPERTY(QColor macInverseInk READ macInverseInk NOTIFY appearanceChanged)
    Q_PROPERTY(QColor inverseLabel READ inverseLabel NOTIFY appearanceChanged)
    Q_PROPERTY(QColor contrastText READ contrastText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor primaryText READ ink NOTIFY appearanceChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor tertiaryText READ tertiaryText NOTIFY appearanceChanged)
    Q_PROPERTY(QColor destructive READ destructive NOTIFY appearanceChanged)
    // The system green: text that was added (a correction's inserted part).
    Q_PROPERTY(QColor positive READ positive NOTIFY appearanceChanged)
    // Warnings and failed states (the system's orange).
    Q_PROPERTY(QColor warning READ warning NOTIFY appearanceChanged)
    // The warning orange of a text (a notice): dark enough in the light appearance to be read on
    // the light grounds (4.5:1 and more); the system's orange in the dark one.
    Q_PROPERTY(QColor warningText READ warningText NOTIFY appearanceChanged)
    Q_PROPERTY(QString displayFontFamily READ displayFontFamily CONSTANT)
    // The focus and link colour.
    Q_PROPERTY(QColor accent READ accent NOTIFY appearanceChanged)
    // The text sizes of the desktop's text styles, in px.
    Q_PROPERTY(int headlineSize READ headlineSize CONSTANT)
    Q_PROPERTY(int calloutSize READ calloutSize CONSTANT)
    Q_PROPERTY(int captionSize READ captionSize CONSTANT)

public:
    explicit PaletteObject(QObject *parent = nullptr);
    [[nodiscard]] static PaletteObject *create(QQmlEngine *engine, QJSEngine *);

    // Asks the shared appearance at each call. The getters with two literal colours branch on it;
    // the token ones go through resolve() instead.
    [[nodiscard]] bool dark() const;
    [[nodiscard]] QColor accent() const { return dark() ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF); }
    // The three sizes depend on no object state, hence static and CONSTANT: a size that varied at
    // run time would need a NOTIFY as well, or bindings would keep the old one.
    [[nodiscard]] static int headlineSize() { return 13; }
    [[nodiscard]] static int calloutSize() { return 12; }
    [[nodiscard]] static int captionSize() { return 10; }
    // From here to capsuleInk() each getter has a token of its own; those after it, up to
    // contrastText(), reuse some of these tokens under other names.
    [[nodiscard]] QColor pageBackground() const { return resolve(DesignTokens::pageBackground); }
    [[nodiscard]] QColor card() const { return resolve(DesignTokens::card); }
    [[nodiscard]] QColor hairline() const { return resolve(DesignTokens::hairline); }
    [[nodiscard]] QColor subtleFill() const { return resolve(DesignTokens::subtleFill); }
    [[nodiscard]] QColor faintFill() const { return resolve(DesignTokens::faintFill); }
    [[nodiscard]] QColor ink() const { return resolve(DesignTokens::ink); }
    [[nodiscard]] QColor onInk() const { return resolve(DesignTokens::onInk); }
    [[nodiscard]] QColor windowBackground() const { return resolve(DesignTokens::windowBackground); }
    [[nodiscard]] QColor contentBorder() const { return resolve(DesignTokens::contentBorder); }
    [[nodiscard]] QColor capsuleFill() const { return resolve(DesignTokens::capsuleFill); }
    [[nodiscard]] QColor capsuleInk() const { return resolve(DesignTokens::capsuleInk); }
    // Four more names for the pageBackground token: changing the token moves them together, and
    // giving one its own colour means changing its getter alone. windowBackground() is not among
    // them.
    [[nodiscard]] QColor canvas() const { return resolve(DesignTokens::pageBackground); }
    [[nodiscard]] QColor macPageBackground() const { return resolve(DesignTokens::pageBackground); }
    [[nodiscard]] QColor sheetBackground() const { return resolve(DesignTokens::pageBackground); }
    [[nodiscard]] QColor contentSurface() const { return resolve(DesignTokens::pageBackground); }
    [[nodiscard]] QColor macCard() const { return resolve(DesignTokens::card); }
    [[nodiscard]] QColor macCardFill() const { return resolve(DesignTokens::card); }
    [[nodiscard]] QColor cardBackground() const { return resolve(DesignTokens::card); }
    // The hairline token under four more names; contentBorder() is not one of them and reads a
    // different token.
    [[nodiscard]] QColor macHairline() const { return resolve(DesignTokens::hairline); }
    [[nodiscard]] QColor macCardBorder() const { return resolve(DesignTokens::hairline); }
    [[nodiscard]] QColor hairlineBorder() const { return resolve(DesignTokens::hairline); }
    [[nodiscard]] QColor cardBorder() const { return resolve(DesignTokens::hairline); }
    [[nodiscard]] QColor hoverFill() const { return resolve(DesignTokens::subtleFill); }
    [[nodiscard]] QColor macSubtleFill() const { return resolve(DesignTokens::subtleFill); }
    [[nodiscard]] QColor quietFill() const { return resolve(DesignTokens::subtleFill); }
    // The ink token again. The QML property primaryText has no getter of its own and reads ink()
    // directly.
    [[nodiscard]] QColor inkColor() const { return resolve(DesignTokens::ink); }
    [[nodiscard]] QColor macInk() const { return resolve(DesignTokens::ink); }
    [[nodiscard]] QColor contrastFill() const { return resolve(DesignTokens::ink); }
    // Five more names for the onInk token: a view that pairs contrastText with contrastFill gets
    // the same two colours as one that pairs onInk with ink.
    [[nodiscard]] QColor onPrimary() const { return resolve(DesignTokens::onInk); }
    [[nodiscard]] QColor macOnInk() const { return resolve(DesignTokens::onInk); }
    [[nodiscard]] QColor macInverseInk() const { return resolve(DesignTokens::onInk); }
    [[nodiscard]] QColor inverseLabel() const { return resolve(DesignTokens::onInk); }
    [[nodiscard]] QColor contrastText() const { return resolve(DesignTokens::onInk); }
    // Translucent, as tertiaryText() is: the ground shows through, so the colour seen differs from
    // one surface to another.
    [[nodiscard]] QColor secondaryText() const;
    [[nodiscard]] QColor tertiaryText() const;
    [[nodiscard]] QColor destructive() const;
    [[nodiscard]] QColor positive() const { return dark() ? QColor(0x30, 0xD1, 0x58) : QColor(0x24, 0x8A, 0x3D); }
    // The light value, #FF9500, has a contrast of only about 2.2:1 on white, which is why text has
    // warningText().
    [[nodiscard]] QColor warning() const { return dark() ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00); }
    // Shares its dark value with warning(); only the light one differs. #A84A00 gives about 5.8:1
    // on white, so a lighter orange here has to be measured again on the light grounds.
    [[nodiscard]] QColor warningText() const { return dark() ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xA8, 0x4A, 0x00); }
    // Has no notify signal, so a change of family alone would not make a binding read it again.
    [[nodiscard]] QString displayFontFamily() const;

Q_SIGNALS:
    // Carries no value: QML calls the getters again, even for a colour that comes out the same. A
    // new colour property needs only to name it as its NOTIFY.
    void appearanceChanged();

private:
    // Settles a token for the appearance in force at the call. The result is a plain QColor that
    // does not change later, so C++ code that keeps one has to ask again after
    // appearanceChanged().
    [[nodiscard]] QColor resolve(const DynamicColor &color) const;
};
