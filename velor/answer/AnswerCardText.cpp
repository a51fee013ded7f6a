#include "answer/AnswerCardText.h"

#include "answer/AnswerMarkdown.h"

#include <QQuickTextDocument>

AnswerCardText::AnswerCardText(QObject *parent)
    : QObject(parent)
{
}

template <typename T> void AnswerCardText::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    write();
    Q_EMIT changed();
}

void AnswerCardText::setDocument(QQuickTextDocument *document)
{
    if (m_document == document)
        return;
    m_document = document;
    write();
    Q_EMIT changed();
}

void AnswerCardText::setMarkdown(const QString &markdown) { assign(m_markdown, markdown); }
void AnswerCardText::setStreaming(bool streaming) { assign(m_streaming, streaming); }
void AnswerCardText::setFontSize(qreal fontSize) { assign(m_fontSize, fontSize); }
void AnswerCardText::setLineSpacing(qreal lineSpacing) { assign(m_lineSpacing, lineSpacing); }
void AnswerCardText::setColor(const QColor &color) { assign(m_color, color); }
void AnswerCardText::setSecondary(const QColor &secondary) { assign(m_secondary, secondary); }
void AnswerCardText::setCodeBackground(const QColor &codeBackground) { assign(m_codeBackground, codeBackground); }

void AnswerCardText::write()
{
    if (!m_document || !m_document->textDocument())
        return;
    AnswerMarkdown::renderAttributedString(*m_document->textDocument(), m_markdown, m_streaming,
                                           {m_fontSize, m_lineSpacing, m_color, m_secondary, m_codeBackground});
}
