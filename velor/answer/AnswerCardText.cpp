/*
 * Passes the whole answer and its style to one render call per rewrite, starting at size 15 and
 * spacing 5.
 */
#include "answer/AnswerCardText.h"

#include "answer/AnswerMarkdown.h"

AnswerCardText::AnswerCardText(QObject *parent)
    : AnswerDocumentWriter(15, 5, parent)
{
}

void AnswerCardText::write(QTextDocument &document)
{
    AnswerMarkdown::renderAttributedString(document, m_markdown, m_streaming,
                                           {fontSize(), lineSpacing(), m_color, secondary(), codeBackground()});
}
