/*
 * Registers font files with Qt's application font database and finds them again by PostScript
 * name. Registration first hands over the file path and, if that fails, the file's bytes; a face
 * accepted either way is recorded under its path, which is the key for withdrawing it. Lookup goes
 * from name to recorded face to QFont, then checks which face Qt really chose. The table and the
 * note belong to the process, so one instance sees what another registered.
 */
#include "answer/CardFontRegistrar.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <QRawFont>
#include <QStringList>
#include <QtEndian>

namespace {

struct Face {
    int id = -1;
    QString postScriptName;
    QString family;
    QString styleName;
};

// The process-wide registrations and the last note.
struct Registry {
    QMutex lock;
    QHash<QString, Face> faces; // by file path
    std::optional<QString> note;
};

Registry &registry()
{
    static Registry shared;
    return shared;
}

// Takes the lock itself, and QMutex is not recursive, so a caller already holding it would
// deadlock.
void setNote(std::optional<QString> note)
{
    Registry &r = registry();
    const QMutexLocker locker(&r.lock);
    r.note = std::move(note);
}

QString nameOf(const QRawFont &font)
{
    return font.isValid() ? CardFontRegistrar::postScriptName(font.fontTable("name")) : QString();
}

// Registers under `id`, keeping the face in the table. False when the database gave no family.
bool keep(const QString &path, int id, const QString &name, const QRawFont &raw)
{
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        // Without a family no QFont can be built, so the id is given back and does not linger
        // unrecorded.
        QFontDatabase::removeApplicationFont(id);
        return false;
    }
    Registry &r = registry();
    const QMutexLocker locker(&r.lock);
    r.faces.insert(path, Face{id, name, families.first(), raw.styleName()});
    return true;
}

} // namespace

QString CardFontRegistrar::postScriptName(const QByteArray &table)
{
    // Header: format, count, string offset; then 12-byte records.
    if (table.size() < 6)
        return {};
    const auto *data = reinterpret_cast<const uchar *>(table.constData());
    const int count = qFromBigEndian<quint16>(data + 2);
    const int stringOffset = qFromBigEndian<quint16>(data + 4);
    QString fallback;
    for (int i = 0; i < count; ++i) {
        // The third record, i = 2, starts at byte 6 + 24 = 30.
        const int at = 6 + 12 * i;
        // A table cut short ends the scan; a fallback name found so far still counts.
        if (at + 12 > table.size())
            break;
        const quint16 platform = qFromBigEndian<quint16>(data + at);
        const quint16 nameId = qFromBigEndian<quint16>(data + at + 6);
        const int length = qFromBigEndian<quint16>(data + at + 8);
        const int offset = stringOffset + qFromBigEndian<quint16>(data + at + 10);
        // With strings starting at 42, a record offset of 10 and a length of 16, the table must
        // hold at least 68 bytes. A record pointing past the end is skipped, not fatal.
        if (nameId != 6 || offset + length > table.size())
            continue;
        const QByteArray bytes = table.mid(offset, length);
        if (platform == 3 || platform == 0) {
            // UTF-16 big-endian
            QString text;
            for (int k = 0; k + 1 < bytes.size(); k += 2)
                text.append(QChar(qFromBigEndian<quint16>(bytes.constData() + k)));
            // The first non-empty UTF-16 name wins at once, even over a platform 1 name met
            // earlier.
            if (!text.isEmpty())
                return text;
        } else if (platform == 1 && fallback.isEmpty()) {
            fallback = QString::fromLatin1(bytes);
        }
    }
    return fallback;
}

std::optional<QString> CardFontRegistrar::registerFont(const QString &path)
{
    QStringList pieces;
    {
        // The size does not matter here: the raw font serves only to read the name and style.
        const QRawFont raw(path, 12);
        const QString name = nameOf(raw);
        if (name.isEmpty()) {
            pieces.append(QStringLiteral("descriptors nil"));
        } else {
            std::optional<QString> sameName;
            {
                Registry &r = registry();
                const QMutexLocker locker(&r.lock);
                if (r.faces.contains(path)) {
                    // Already registered from this file.
                    r.note.reset();
                    return name;
                }
                for (const Face &face : std::as_const(r.faces)) {
                    if (face.postScriptName == name)
                        sameName = name;
                }
            }
            if (sameName) {
                // Another file already gave this name: the face is usable under it.
                setNote(QStringLiteral("url 305 同名已在")); // l10n-ignore
                return name;
            }
            const int id = QFontDatabase::addApplicationFont(path);
            if (id >= 0 && keep(path, id, name, raw)) {
                setNote(std::nullopt);
                return name;
            }
            pieces.append(QStringLiteral("url %1 %2").arg(id).arg(QStringLiteral("the font database refused the file")));
        }
    }
    // Second way in: the bytes themselves.
    QFile file(path);
    // An unreadable file gives no bytes, hence no name, and ends as "cgfont nil" below.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const QRawFont raw(bytes, 12);
    const QString name = nameOf(raw);
    if (name.isEmpty()) {
        pieces.append(QStringLiteral("cgfont nil"));
        setNote(pieces.join(QStringLiteral("; ")));
        return std::nullopt;
    }
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    // Recorded under the path as well, so unregisterFont() works the same for both ways in.
    if (id < 0 || !keep(path, id, name, raw)) {
        pieces.append(QStringLiteral("graphics %1 %2").arg(id).arg(QStringLiteral("the font database refused the data")));
        setNote(pieces.join(QStringLiteral("; ")));
        return std::nullopt;
    }
    // A success on the second try keeps the first one's reason, for example "descriptors nil;
    // graphics ok".
    pieces.append(QStringLiteral("graphics ok"));
    setNote(pieces.join(QStringLiteral("; ")));
    return name;
}

void CardFontRegistrar::unregisterFont(const QString &path)
{
    std::optional<Face> removed;
    {
        Registry &r = registry();
        const QMutexLocker locker(&r.lock);
        if (const auto it = r.faces.find(path); it != r.faces.end()) {
            // Copied out so the database call below runs after the lock is released.
            removed = *it;
            r.faces.erase(it);
        }
    }
    if (removed)
        QFontDatabase::removeApplicationFont(removed->id);
}

std::optional<QString> CardFontRegistrar::lastNote() const
{
    Registry &r = registry();
    const QMutexLocker locker(&r.lock);
    return r.note;
}

std::optional<QFont> CardFontRegistrar::font(const QString &postScriptName, double pointSize) const
{
    std::optional<Face> face;
    {
        Registry &r = registry();
        const QMutexLocker locker(&r.lock);
        for (const Face &candidate : std::as_const(r.faces)) {
            if (candidate.postScriptName == postScriptName) {
                face = candidate;
                break;
            }
        }
    }
    if (!face)
        return std::nullopt;
    QFont font(face->family);
    // The family alone can cover several faces; the style name narrows it to the recorded one.
    if (!face->styleName.isEmpty())
        font.setStyleName(face->styleName);
    font.setPointSizeF(pointSize);
    // The font system substitutes silently; make sure it picked this face.
    if (nameOf(QRawFont::fromFont(font)) != postScriptName)
        return std::nullopt;
    return font;
}
