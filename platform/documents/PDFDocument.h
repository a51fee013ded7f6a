#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>

// A PDF file opened for its text and for pictures of its pages. Not thread-safe; one document may
// be used on any one thread at a time.
//
// Linux: poppler (the module "pdf-poppler", opened by the first document).
class PDFDocument {
public:
    // None when the file cannot be opened as a PDF, or when the PDF reader is not installed.
    [[nodiscard]] static std::unique_ptr<PDFDocument> open(const QString &path);

    virtual ~PDFDocument() = default;

    // Encrypted with a password that was not given: nothing can be read.
    [[nodiscard]] virtual bool isLocked() const = 0;
    [[nodiscard]] virtual int pageCount() const = 0;
    // The text of page `index` (from 0) in reading order; empty when it has none or cannot be read.
    [[nodiscard]] virtual QString pageText(int index) const = 0;
    // The page's size in points; an invalid size when the page cannot be read.
    [[nodiscard]] virtual QSizeF pageSize(int index) const = 0;
    // The page drawn at `dotsPerInch`; a null image when it cannot be drawn.
    [[nodiscard]] virtual QImage renderPage(int index, double dotsPerInch) const = 0;
};
