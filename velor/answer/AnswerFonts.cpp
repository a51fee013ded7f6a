/*
 * Chooses the families and builds the fonts for answer text. font asks hasItalicFace before it
 * slants anything, and that answer is remembered per family under a mutex for the life of the
 * process.
 */
#include "answer/AnswerFonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>

#include <cmath>

namespace AnswerFonts {

QString systemFamily()
{
    return QGuiApplication::font().family();
}

QString monospacedFamily()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

bool hasItalicFace(const QString &family)
{
    // The font database is asked once per family: styled text is rebuilt on every streamed chunk.
    static QMutex mutex;
    static QHash<QString, bool> known;
    const QMutexLocker lock(&mutex);
    if (const auto found = known.constFind(family); found != known.cend())
        return *found;
    bool italic = false;
    for (const QString &style : QFontDatabase::styles(family)) {
        if (QFontDatabase::italic(family, style)) {
            italic = true;
            break;
        }
    }
    known.insert(family, italic);
    return italic;
}

QFont font(const QString &family, double size, QFont::Weight weight, bool italic)
{
    QFont result(family);
    // Pixel sizes are whole numbers of at least 1, so 12.5 becomes 13 and 0 becomes 1.
    result.setPixelSize(std::max(1, int(std::lround(size))));
    result.setWeight(weight);
    // Asking for italic without such a face would make Qt slant the upright one.
    result.setItalic(italic && hasItalicFace(family));
    return result;
}

} // namespace AnswerFonts
