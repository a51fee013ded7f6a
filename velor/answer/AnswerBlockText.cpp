#include "answer/AnswerBlockText.h"

#include "answer/AnswerFonts.h"
#include "answer/AnswerMarkdown.h"

#include <QQuickTextDocument>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

using AnswerMarkdown::InlineStyle;
using AnswerMarkdown::InlineStyleOption;

AnswerBlockText::AnswerBlockText(QObject *parent)
    : QObject(parent)
{
}

template <typename T> void AnswerBlockText::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    write();
    Q_EMIT changed();
}

void AnswerBlockText::setDocument(QQuickTextDocument *document)
{
    if (m_document == document)
        return;
    m_document = document;
    write();
    Q_EMIT changed();
}

void AnswerBlockText::setRuns(const QVariantList &runs) { assign(m_runs, runs); }
void AnswerBlockText::setInCodeBlock(bool inCodeBlock) { assign(m_inCodeBlock, inCodeBlock); }
void AnswerBlockText::setTableLine(bool tableLine) { assign(m_tableLine, tableLine); }
void AnswerBlockText::setFontSize(qreal fontSize) { assign(m_fontSize, fontSize); }
void AnswerBlockText::setWeight(int weight) { assign(m_weight, weight); }
void AnswerBlockText::setLineSpacing(qreal lineSpacing) { assign(m_lineSpacing, lineSpacing); }
void AnswerBlockText::setSecondary(const QColor &secondary) { assign(m_secondary, secondary); }
void AnswerBlockText::setCodeBackground(const QColor &codeBackground) { assign(m_codeBackground, codeBackground); }

void AnswerBlockText::write()
{
    if (!m_document || !m_document->textDocument())
        return;
    QTextDocument *document = m_document->textDocument();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    QTextBlockFormat paragraph;
    paragraph.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(paragraph);

    const QString system = AnswerFonts::systemFamily();
    const QString monospaced = AnswerFonts::monospacedFamily();
    const auto weight = QFont::Weight(m_weight);
    for (const QVariant &run : std::as_const(m_runs)) {
        const QVariantMap fields = run.toMap();
        const QString text = fields.value(QStringLiteral("text")).toString();
        const InlineStyle style = InlineStyle::fromInt(fields.value(QStringLiteral("style")).toInt());
        QTextCharFormat format;
        if (style.testFlag(InlineStyleOption::code)) {
            format.setFont(AnswerFonts::font(monospaced, m_inCodeBlock ? m_fontSize : m_fontSize - 1, QFont::Normal));
            if (!m_inCodeBlock)
                format.setBackground(m_codeBackground);
        } else {
            format.setFont(AnswerFonts::font(system, m_fontSize, style.testFlag(InlineStyleOption::bold) ? QFont::DemiBold : weight,
                                             style.testFlag(InlineStyleOption::italic)));
        }
        if (style.testFlag(InlineStyleOption::strike)) {
            format.setFontStrikeOut(true);
            format.setForeground(m_secondary);
        }
        if (style.testFlag(InlineStyleOption::link))
            format.setFontUnderline(true);
        if (m_tableLine && style == InlineStyle() && text == QStringLiteral(" \u00B7 "))
            format.setForeground(m_secondary);
        cursor.insertText(text, format);
    }
    cursor.endEditBlock();
}
