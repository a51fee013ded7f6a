/*
 * Keeps a text document in step with an answer that may still be growing, and supplies the
 * operation that reads it back. The setters store a field and call update(), which does nothing
 * until make() has written the document once and then compares the fields with those of the last
 * render. renderLast() does the writing and remembers what it wrote, so that grown plain text can
 * be appended instead of rewritten. Reading goes through a closure placed in the reader, which
 * looks at the view's selection first and at the last rendered text otherwise.
 */
#include "hud/SelectableTextView.h"

#include "answer/AnswerFonts.h"
#include "answer/AnswerMarkdown.h"

#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

// Holds no text itself: until a read operation is set, read() gives an empty string.
AnswerSelectionReader::AnswerSelectionReader(QObject *parent) : QObject(parent) {}

QString AnswerSelectionReader::read(bool keepMarkdown) const { return m_read ? m_read(keepMarkdown) : QString(); }

SelectableTextView::SelectableTextView(QObject *parent) : AnswerDocumentWriter(15, lineSpacing, parent) {}

const QFont &SelectableTextView::bodyFont()
{
    static const QFont font = AnswerFonts::font(AnswerFonts::systemFamily(), 15, QFont::Normal);
    return font;
}

AnswerMarkdown::CardStyle SelectableTextView::cardStyle(const QColor &color)
{
    AnswerMarkdown::CardStyle style;
    style.fontSize = 15;
    style.lineSpacing = lineSpacing;
    style.color = color;
    style.secondary = color;
    style.secondary.setAlphaF(0.6f);
    style.codeBackground = color;
    style.codeBackground.setAlphaF(0.08f);
    return style;
}

void SelectableTextView::render(QTextDocument &document, const QString &text, bool markdown, bool streaming, const QColor &color)
{
    // Markdown without markup takes the plain path below, so both kinds of answer look the same
    // there.
    if (markdown && AnswerMarkdown::containsMarkup(text)) {
        AnswerMarkdown::renderAttributedString(document, text, streaming, cardStyle(color));
        return;
    }
    // Replaced through a cursor (clear() would also reset the view's document settings).
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    QTextBlockFormat paragraph;
    paragraph.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    // Set after the removal, when one empty block is left: the paragraphs that insertText() makes
    // at line breaks take over this block's format.
    cursor.setBlockFormat(paragraph);
    QTextCharFormat format;
    format.setFont(bodyFont());
    format.setForeground(color);
    cursor.setCharFormat(format);
    cursor.insertText(text, format);
    cursor.endEditBlock();
}

QString SelectableTextView::shownText(const QString &text, bool markdown)
{
    return markdown && AnswerMarkdown::containsMarkup(text) ? AnswerMarkdown::plainText(text, false) : text;
}

void SelectableTextView::setView(QQuickItem *view)
{
    if (m_view == view)
        return;
    m_view = view;
    // View, reader and document may arrive in any order; installRead() returns early until it has
    // them all, so each setter simply tries again.
    installRead();
    Q_EMIT viewChanged();
}

void SelectableTextView::setReader(AnswerSelectionReader *reader)
{
    if (m_reader == reader)
        return;
    m_reader = reader;
    installRead();
    Q_EMIT viewChanged();
}

void SelectableTextView::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT fieldsChanged();
    update();
}

void SelectableTextView::setMarkdown(bool markdown)
{
    if (m_markdown == markdown)
        return;
    m_markdown = markdown;
    Q_EMIT fieldsChanged();
    update();
}

void SelectableTextView::setStreaming(bool streaming)
{
    if (m_streaming == streaming)
        return;
    m_streaming = streaming;
    Q_EMIT fieldsChanged();
    update();
}

void SelectableTextView::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT fieldsChanged();
    // update() doesn't compare colours, so the repaint is done here. It leaves renderCount alone
    // and emits neither rendered() nor scrollToEnd(), since the text is the same.
    if (QTextDocument *document = textDocument(); document && m_made)
        renderLast(*document); // the same text in the new colour
}

QTextDocument *SelectableTextView::textDocument() const
{
    return document() ? document()->textDocument() : nullptr;
}

void SelectableTextView::write(QTextDocument &document)
{
    if (!m_made) {
        make();
        return;
    }
    // A new style, the same text: written whole.
    m_styledWriter.reset();
    // Forgetting the written text makes the append test in renderLast() fail, which forces a full
    // render in the new style.
    m_plainWritten.reset();
    renderLast(document);
}

void SelectableTextView::make()
{
    QTextDocument *document = textDocument();
    if (!document)
        return;
    // Must be set before installRead() below, which does nothing while it is false.
    m_made = true;
    m_raw = m_text;
    m_renderedMarkdown = m_markdown;
    m_renderedStreaming = m_streaming;
    renderLast(*document);
    ++m_renderCount;
    Q_EMIT rendered();
    installRead();
}

void SelectableTextView::update()
{
    QTextDocument *document = textDocument();
    if (!m_made || !document)
        return;
    if (m_text == m_raw && m_markdown == m_renderedMarkdown && m_streaming == m_renderedStreaming)
        return;
    // Taken before m_raw is overwritten. Going from "Hi" to "Hi there" compares 8 with 2 and
    // scrolls; a change of the streaming flag alone renders but doesn't scroll.
    const qsizetype before = m_raw.size();
    m_raw = m_text;
    m_renderedMarkdown = m_markdown;
    m_renderedStreaming = m_streaming;
    renderLast(*document);
    ++m_renderCount;
    Q_EMIT rendered();
    if (m_text.size() > before)
        Q_EMIT scrollToEnd();
}

void SelectableTextView::renderLast(QTextDocument &document)
{
    if (m_renderedMarkdown && AnswerMarkdown::containsMarkup(m_raw)) {
        // Each branch clears the other's memory. A streamed answer can gain its first markup
        // midway, and a later return to plain text must not append to a document that holds styled
        // text.
        m_plainWritten.reset();
        m_styledWriter.write(document, m_raw, m_renderedStreaming, cardStyle(m_color));
        return;
    }
    m_styledWriter.reset();
    // Plain text that only grew, in the same colour, in a document nobody else changed: the new
    // end is appended in the format of the text before it.
    if (m_plainWritten && m_plainCharacters == document.characterCount() && !m_plainWritten->isEmpty()
        && m_raw.startsWith(*m_plainWritten) && m_plainColor == m_color) {
        QTextCursor cursor(&document);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(m_raw.mid(m_plainWritten->size()));
    } else {
        render(document, m_raw, false, false, m_color);
    }
    m_plainWritten = m_raw;
    m_plainColor = m_color;
    // Read back from the document rather than from m_raw, since characterCount() also counts the
    // closing paragraph separator.
    m_plainCharacters = document.characterCount();
}

void SelectableTextView::installRead()
{
    if (!m_made || !m_reader || !m_view)
        return;
    // The closure lives in the reader, which can outlast both this object and the view, so it
    // holds guarded pointers and checks them at each read.
    const QPointer<SelectableTextView> self = this;
    const QPointer<QQuickItem> view = m_view;
    m_reader->setRead([self, view](bool keepMarkdown) -> QString {
        // A card that closed (its panel hidden or gone) has nothing to read.
        if (!self || !view || !view->window() || !view->window()->isVisible())
            return {};
        QTextDocument *document = self->textDocument();
        if (!document)
            return {};
        const QString displayed = document->toPlainText();
        const int start = view->property("selectionStart").toInt();
        const int end = view->property("selectionEnd").toInt();
        // Equal positions mean no selection, and the whole answer is read instead.
        if (end > start)
            return displayed.mid(start, end - start);
        // Uses the fields of the last render, so the result matches what is on display.
        if (self->m_renderedMarkdown)
            return keepMarkdown ? self->m_raw : AnswerMarkdown::plainText(self->m_raw, false);
        return displayed;
    });
}
