/*
 * Registers the display face on first use and makes one family name work whichever face is found.
 * Each public function goes through registration(), so callers need no set order among them, but a
 * QGuiApplication must exist first, as QFontDatabase requires one.
 */
#include "app/DisplayFont.h"

#include "core/Log.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>

#include <mutex>

namespace {

struct Registration {
    bool builtIn = false;
    QString resolvedFamily;
};

// The built-in face, from the system's fonts when the package it came from is installed: a font
// added from a resource is copied into memory and kept there.
QString faceFile()
{
#ifdef VELOR_DISPLAY_FONT_SYSTEM_FILE
    const QString system = QStringLiteral(VELOR_DISPLAY_FONT_SYSTEM_FILE);
    if (QFile::exists(system))
        return system;
#endif
    return QStringLiteral(":/Velor/resources/fonts/VelorDisplay-Regular.otf");
}

const Registration &registration()
{
    // A static local is initialised once, even with several threads calling; a failed registration
    // is kept too and not tried again.
    static const Registration result = [] {
        Registration r;
        const int id = QFontDatabase::addApplicationFont(faceFile());
        // addApplicationFont() returns -1 on failure; a file that yields no family counts as
        // failed as well.
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (!families.isEmpty()) {
            r.builtIn = true;
            r.resolvedFamily = families.constFirst();
        } else {
            QFont serif;
            serif.setStyleHint(QFont::Serif);
            serif.setFamilies({QStringLiteral("serif")});
            // QFontInfo names the font actually matched, not the generic "serif" that was asked
            // for.
            r.resolvedFamily = QFontInfo(serif).family();
            qCInfo(lcApp).noquote() << "MAC-FONT display=fallback family=" + r.resolvedFamily;
        }
        // Done in both cases, so kFamily also resolves when the registered face calls itself
        // something else.
        QFont::insertSubstitution(DisplayFont::kFamily, r.resolvedFamily);
        return r;
    }();
    return result;
}

} // namespace

namespace DisplayFont {

QString family()
{
    (void)registration();
    return kFamily;
}

bool isBuiltInFaceAvailable()
{
    return registration().builtIn;
}

QFont font(qreal pointSize)
{
    QFont result(family());
    result.setStyleHint(QFont::Serif);
    result.setWeight(QFont::Normal);
    result.setPointSizeF(pointSize);
    return result;
}

} // namespace DisplayFont
