/*
 * Writes the styled runs of one block into a text document. Each write clears the document, sets
 * the line spacing, builds one look from the current properties and inserts the runs in order with
 * the format that look gives them. Starts at size 13 with a line spacing of 3.
 */
#include "answer/AnswerBlockText.h"

#include "answer/AnswerFonts.h"
#include "answer/AnswerMarkdown.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

using AnswerMarkdown::InlineStyle;

AnswerBlockText::AnswerBlockText(QObject *parent)
    : AnswerDocumentWriter(13, 3, parent)
{
}

void AnswerBlockText::write(QTextDocument &document)
{
    QTextCursor cursor(&document);
    // Groups the removal and the insertions into one edit, so the document is laid out once at the
    // end.
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    QTextBlockFormat paragraph;
    // LineDistanceHeight adds the spacing between lines instead of setting the height of a line.
    paragraph.setLineHeight(lineSpacing(), QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(paragraph);

    const QString system = AnswerFonts::systemFamily();
    const auto weight = QFont::Weight(m_weight);
    const qreal size = fontSize();
    AnswerMarkdown::SpanLook look;
    look.textFont = [&](bool bold, bool italic) { return AnswerFonts::font(system, size, bold ? QFont::DemiBold : weight, italic); };
    // Inline code is one pixel smaller than its surroundings, 12 beside text of 13; inside a code
    // block it keeps the full size.
    look.codeFont = AnswerFonts::font(AnswerFonts::monospacedFamily(), m_inCodeBlock ? size : size - 1, QFont::Normal);
    if (!m_inCodeBlock)
        look.codeBackground = codeBackground();
    look.secondary = secondary();
    look.tableLine = m_tableLine;
    for (const QVariant &run : std::as_const(m_runs)) {
        const QVariantMap fields = run.toMap();
        const AnswerMarkdown::Span span{fields.value(QStringLiteral("text")).toString(),
                                        InlineStyle::fromInt(fields.value(QStringLiteral("style")).toInt())};
        cursor.insertText(span.text, AnswerMarkdown::spanFormat(QTextCharFormat(), span, look));
    }
    cursor.endEditBlock();
}
