/*
 * Finds the reader's entry point once, on the first open; a null result is kept too, so later
 * opens return none.
 */
#include "platform/documents/PDFDocument.h"

#include "platform/documents/linux/PopplerPDFDocument.h"

std::unique_ptr<PDFDocument> PDFDocument::open(const QString &path)
{
    static auto *const openDocument = OptionalModule::entry<decltype(velorOpenPDFDocument)>("pdf-poppler", "velorOpenPDFDocument");
    if (!openDocument)
        return nullptr;
    return std::unique_ptr<PDFDocument>(openDocument(path));
}
