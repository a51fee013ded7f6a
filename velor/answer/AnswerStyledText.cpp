// The HUD answer card's styled text: the parsed blocks written into a text document.

#include "answer/AnswerFonts.h"
#include "answer/AnswerMarkdown.h"

#include <QFontMetricsF>
#include <QHash>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <optional>

namespace AnswerMarkdown {

namespace {

// The defaults are those of a plain paragraph. lookOf replaces size, colour and line spacing with
// the card style's values and then changes only what a block's kind needs.
struct BlockLook {
    double size = 15;
    QFont::Weight weight = QFont::Normal;
    QColor color;
    double firstLineIndent = 0;
    double spacingBefore = 0;
    double spacingAfter = 6;
    double lineSpacing = 5;
};

// The space after a block can depend on the kind of the block that follows, so list items and
// quotes sit closer together within a run than at its end. This is why StyledTextWriter::write
// renders the last unchanged block again.
BlockLook lookOf(const Block &block, std::optional<Kind> next, const CardStyle &style)
{
    BlockLook look;
    look.size = style.fontSize;
    look.color = style.color;
    look.lineSpacing = style.lineSpacing;
    switch (block.kind.value) {
    case Kind::heading:
        // With a font size of 15, level 1 gives 18, level 2 gives 17 and levels 3 to 6 all give
        // 16.
        look.size += block.kind.level == 1 ? 3 : block.kind.level == 2 ? 2 : 1;
        look.weight = QFont::DemiBold;
        look.spacingBefore = 8;
        break;
    case Kind::bullet:
    case Kind::ordered:
    case Kind::task:
        look.firstLineIndent = double(block.kind.level) * 16;
        if (next && next->isListItem())
            look.spacingAfter = 3;
        break;
    case Kind::quote:
        look.color = style.secondary;
        look.firstLineIndent = 12;
        if (next && next->value == Kind::quote)
            look.spacingAfter = 2;
        break;
    case Kind::code:
        look.lineSpacing = 2;
        break;
    case Kind::tableHeader:
        look.weight = QFont::DemiBold;
        look.spacingAfter = 3;
        break;
    case Kind::tableRow:
        // A row followed by another row gets 3; the last row keeps the default 6, which sets the
        // table off from what comes next.
        if (next && next->value == Kind::tableRow)
            look.spacingAfter = 3;
        break;
    case Kind::paragraph:
    case Kind::rule:
        break;
    }
    return look;
}

// The fonts of one rendering, made once each: the styled text is rebuilt on every streamed chunk.
class Fonts {
public:
    Fonts()
        : m_system(AnswerFonts::systemFamily())
        , m_monospaced(AnswerFonts::monospacedFamily())
    {
    }
    const QFont &system(double size, QFont::Weight weight, bool italic = false) { return get(m_system, size, weight, italic); }
    const QFont &monospaced(double size) { return get(m_monospaced, size, QFont::Normal, false); }

private:
    // The reference points into the hash, and a later insertion may move its entries, so callers
    // copy the font or use it at once.
    const QFont &get(const QString &family, double size, QFont::Weight weight, bool italic)
    {
        // Every property that varies is part of the key; leaving one out would hand back a font
        // made for another look.
        const QString key = family + QLatin1Char('/') + QString::number(size) + QLatin1Char('/') + QString::number(int(weight))
                            + (italic ? QLatin1Char('i') : QLatin1Char('r'));
        auto found = m_fonts.find(key);
        if (found == m_fonts.end())
            found = m_fonts.insert(key, AnswerFonts::font(family, size, weight, italic));
        return *found;
    }

    QString m_system;
    QString m_monospaced;
    QHash<QString, QFont> m_fonts;
};

void renderBlock(QTextCursor &cursor, const Block &block, std::optional<Kind> next, const CardStyle &style, Fonts &fonts)
{
    const BlockLook look = lookOf(block, next, style);
    const QFont blockFont = fonts.system(look.size, look.weight);

    // Wrapped lines of a list item align with the text after its marker.
    const double prefixWidth = block.prefix.isEmpty() ? 0 : QFontMetricsF(blockFont).horizontalAdvance(block.prefix);
    QTextBlockFormat paragraph;
    paragraph.setLineHeight(look.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    paragraph.setTopMargin(look.spacingBefore);
    paragraph.setBottomMargin(look.spacingAfter);
    // The left margin applies to all lines and the negative indent pulls back the first one. For a
    // nested item at level 1 with a marker 20 wide, the margin is 36: the marker starts at 16, and
    // its text and the wrapped lines start at 36.
    paragraph.setLeftMargin(look.firstLineIndent + prefixWidth);
    paragraph.setTextIndent(-prefixWidth);
    cursor.setBlockFormat(paragraph);

    QTextCharFormat base;
    // The base carries only the colour; the marker and each span set their own font.
    base.setForeground(look.color);

    if (!block.prefix.isEmpty()) {
        QTextCharFormat prefix = base;
        prefix.setFont(blockFont);
        if (block.kind.value == Kind::task)
            prefix.setForeground(style.secondary); // the box is shown dimmed
        cursor.insertText(block.prefix, prefix);
    }
    if (block.kind.value == Kind::rule)
        return; // adds no characters: an empty line between its neighbours

    SpanLook spanLook;
    // Bold asks for DemiBold, the weight headings and table headers already have, so bold text
    // there looks no heavier. The lambda captures locals by reference and must not outlive this
    // call.
    spanLook.textFont = [&](bool bold, bool italic) { return fonts.system(look.size, bold ? QFont::DemiBold : look.weight, italic); };
    // At size 15 a code block is set in 13 and inline code in a paragraph in 14.
    spanLook.codeFont = fonts.monospaced(look.size - (block.kind.value == Kind::code ? 2 : 1));
    spanLook.codeBackground = style.codeBackground;
    spanLook.secondary = style.secondary;
    spanLook.tableLine = block.kind.isTableLine();
    for (const Span &span : block.spans)
        cursor.insertText(span.text, spanFormat(base, span, spanLook));
}

} // namespace

QTextCharFormat spanFormat(const QTextCharFormat &base, const Span &span, const SpanLook &look)
{
    QTextCharFormat format = base;
    // Code takes precedence over bold and italic, which are ignored here; strike and link still
    // apply on top.
    if (span.style.testFlag(InlineStyleOption::code)) {
        format.setFont(look.codeFont);
        if (look.codeBackground)
            format.setBackground(*look.codeBackground);
    } else {
        format.setFont(look.textFont(span.style.testFlag(InlineStyleOption::bold), span.style.testFlag(InlineStyleOption::italic)));
    }
    if (span.style.testFlag(InlineStyleOption::strike)) {
        // Strike-out and underline have to follow setFont, which writes all font properties into
        // the format and would switch them off again.
        format.setFontStrikeOut(true);
        format.setForeground(look.secondary);
    }
    if (span.style.testFlag(InlineStyleOption::link)) {
        format.setFontUnderline(true);
        format.setUnderlineColor(look.secondary);
    }
    if (look.tableLine && span.style == InlineStyle() && span.text == tableCellSeparator)
        format.setForeground(look.secondary);
    return format;
}

void renderAttributedString(QTextDocument &document, const QString &markdown, bool streaming, const CardStyle &style)
{
    // A fresh writer remembers no document, so this is a whole write.
    StyledTextWriter().write(document, markdown, streaming, style);
}

void StyledTextWriter::reset()
{
    m_document.clear();
    m_characterCount = -1;
    m_blocks.clear();
    m_starts.clear();
}

void StyledTextWriter::write(QTextDocument &document, const QString &markdown, bool streaming, const CardStyle &style)
{
    QList<Block> blocks = parse(markdown, streaming);

    // The blocks kept from the last write: those before the first that changed, less the one just
    // before it, whose spacing depends on the kind of the block that follows.
    qsizetype kept = 0;
    // The pointer becomes null when its document is destroyed, so a new document at the same
    // address is not mistaken for the old one.
    if (m_document == &document && document.characterCount() == m_characterCount && m_style == style && m_streaming == streaming) {
        const qsizetype common = std::min(blocks.size(), m_blocks.size());
        while (kept < common && blocks.at(kept) == m_blocks.at(kept))
            ++kept;
        // Both sizes are compared because an answer that lost its last blocks also matches all the
        // way through the common part.
        if (kept == blocks.size() && kept == m_blocks.size())
            return;
        // If blocks 0 to 3 are equal and block 4 differs, kept goes from 4 to 3 and writing
        // resumes at block 3.
        kept = std::max<qsizetype>(0, kept - 1);
    }

    // Replaced through a cursor rather than clear(), which would also reset a text view's
    // document settings.
    QTextCursor cursor(&document);
    // Groups the removal and all insertions into one edit, so the document is laid out once and
    // undone in one step.
    cursor.beginEditBlock();
    if (kept == 0) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        cursor.setBlockFormat(QTextBlockFormat());
        cursor.setCharFormat(QTextCharFormat());
    } else {
        // The start lies before the block's line break, so the removal takes that break too and
        // the loop inserts it again. If block 0 is "Hi", block 1 starts at 2 although its text
        // begins at 3.
        cursor.setPosition(m_starts.at(kept));
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    m_starts.resize(kept);
    Fonts fonts;
    // Exactly one line break between blocks, in the plain base font and no paragraph style.
    QTextCharFormat separator;
    separator.setFont(fonts.system(style.fontSize, QFont::Normal));
    separator.setForeground(style.color);
    for (qsizetype i = kept; i < blocks.size(); ++i) {
        // Recorded before insertBlock, so that the position includes the line break.
        m_starts.append(cursor.position());
        if (i > 0)
            cursor.insertBlock(QTextBlockFormat(), separator);
        const std::optional<Kind> next = i + 1 < blocks.size() ? std::optional<Kind>(blocks.at(i + 1).kind) : std::nullopt;
        renderBlock(cursor, blocks.at(i), next, style, fonts);
    }
    cursor.endEditBlock();

    m_document = &document;
    // Read after the last insertion, since the next write compares it with the document's count
    // before it keeps any block.
    m_characterCount = document.characterCount();
    m_style = style;
    m_streaming = streaming;
    // Moved last, as the loop still reads the list; its indexes match those of m_starts.
    m_blocks = std::move(blocks);
}

std::unique_ptr<QTextDocument> attributedString(const QString &markdown, bool streaming, const CardStyle &style)
{
    auto document = std::make_unique<QTextDocument>();
    renderAttributedString(*document, markdown, streaming, style);
    return document;
}

} // namespace AnswerMarkdown
