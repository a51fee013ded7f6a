/*
 * Keeps the target document and its shared style, and lets a subclass's write refill the document
 * after a change.
 */
#include "answer/AnswerDocumentWriter.h"

#include <QTextDocument>

AnswerDocumentWriter::AnswerDocumentWriter(qreal fontSize, qreal lineSpacing, QObject *parent)
    : QObject(parent)
    , m_fontSize(fontSize)
    , m_lineSpacing(lineSpacing)
{
}

void AnswerDocumentWriter::setDocument(QQuickTextDocument *document)
{
    if (m_document == document)
        return;
    m_document = document;
    rewrite();
    Q_EMIT changed();
}

void AnswerDocumentWriter::write(QTextDocument &) {}

void AnswerDocumentWriter::rewrite()
{
    // The QPointer turns null when the view's document is destroyed, which makes this a no-op.
    if (m_document && m_document->textDocument())
        write(*m_document->textDocument());
}
