#pragma once

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QPair>
#include <QPdfWriter>
#include <QString>
#include <QStringList>

#include <zip.h>

#include <cstdlib>
#include <cstring>

// Documents the import tests make for themselves: zip archives (presentations) and PDFs.
namespace DocumentFixtures {

using Entry = QPair<QString, QByteArray>;

// A zip archive of the entries in this order (deflated); false when libzip refused.
inline bool writeZip(const QString &path, const QList<Entry> &entries)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const Entry &entry : entries) {
        // libzip frees the copy once written (an empty entry needs none).
        void *copy = nullptr;
        if (!entry.second.isEmpty()) {
            copy = std::malloc(size_t(entry.second.size()));
            std::memcpy(copy, entry.second.constData(), size_t(entry.second.size()));
        }
        zip_source_t *source = zip_source_buffer(archive, copy, zip_uint64_t(entry.second.size()), copy ? 1 : 0);
        if (!source || zip_file_add(archive, entry.first.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

// A slide part whose shapes hold these text runs (one paragraph each).
inline QByteArray slideXml(const QStringList &runs)
{
    QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                     R"(<p:sld xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
                     R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld><p:spTree>)";
    for (const QString &run : runs)
        xml += "<p:sp><p:txBody><a:p><a:r><a:t>" + run.toHtmlEscaped().toUtf8() + "</a:t></a:r></a:p></p:txBody></p:sp>";
    return xml + "</p:spTree></p:cSld></p:sld>";
}

inline QList<Entry> presentationParts(const QList<Entry> &slides)
{
    QList<Entry> entries{{QStringLiteral("[Content_Types].xml"), QByteArray("<Types/>")},
                         {QStringLiteral("ppt/presentation.xml"), QByteArray("<p:presentation/>")}};
    entries += slides;
    return entries;
}

// A PDF with one page per entry, each `points` large: a text drawn in one line, or, for an empty
// text, only a filled square (a scanned page).
inline bool writePdf(const QString &path, const QStringList &pages, QSizeF points = QSizeF(595, 842))
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(points, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(3);
    painter.setFont(font);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        if (pages.at(i).isEmpty())
            painter.fillRect(QRectF(40, 40, 200, 200), QColor(20, 40, 120));
        else
            painter.drawText(QPointF(10, 20), pages.at(i));
    }
    return painter.end();
}

} // namespace DocumentFixtures
