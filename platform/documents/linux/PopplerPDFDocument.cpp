/*
 * Reads PDFs through poppler behind the PDFDocument interface. The page methods each load their
 * page afresh and free it on return, and answer with an empty value when poppler gives no page for
 * the index.
 */
#include "platform/documents/linux/PopplerPDFDocument.h"

#include <poppler-qt6.h>

namespace {

class PopplerPDFDocument final : public PDFDocument {
public:
    explicit PopplerPDFDocument(std::unique_ptr<Poppler::Document> document) : m_document(std::move(document)) {}

    bool isLocked() const override { return m_document->isLocked(); }
    int pageCount() const override { return m_document->numPages(); }

    QString pageText(int index) const override
    {
        const std::unique_ptr<Poppler::Page> page = m_document->page(index);
        // A null rectangle asks poppler for the text of the whole page.
        return page ? page->text(QRectF()) : QString();
    }

    QSizeF pageSize(int index) const override
    {
        const std::unique_ptr<Poppler::Page> page = m_document->page(index);
        return page ? page->pageSizeF() : QSizeF();
    }

    QImage renderPage(int index, double dotsPerInch) const override
    {
        const std::unique_ptr<Poppler::Page> page = m_document->page(index);
        return page ? page->renderToImage(dotsPerInch, dotsPerInch) : QImage();
    }

private:
    std::unique_ptr<Poppler::Document> m_document;
};

} // namespace

PDFDocument *velorOpenPDFDocument(const QString &path)
{
    // A file that needs a password still loads, so the caller gets a document whose isLocked() is
    // true, not null.
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    return document ? new PopplerPDFDocument(std::move(document)) : nullptr;
}
