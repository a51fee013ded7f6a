#pragma once

#include <QColor>
#include <QFlags>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTextCharFormat>
#include <QTextDocument>

#include <functional>
#include <memory>
#include <optional>

// The small markdown dialect of the assistant's answers. Answers often arrive chunk by chunk, so
// the parser is written for partial input: with `streaming` set, a trailing line that is only a
// block marker is hidden, a trailing table line is a header before its separator arrives, and the
// unclosed inline constructs of the last block already show in their style. Every renderer (the
// HUD card's styled text, the plain text of copies and history rows, the answer view) works from
// the flat block list of `parse`. Everything here is a pure function of its input.
namespace AnswerMarkdown {

enum class InlineStyleOption : quint8 {
    bold = 1,
    italic = 2,
    code = 4,
    strike = 8,
    link = 16,
};
Q_DECLARE_FLAGS(InlineStyle, InlineStyleOption)

// One run of text with one style.
struct Span {
    QString text;
    InlineStyle style;
    friend bool operator==(const Span &, const Span &) = default;
};

struct Kind {
    enum Case : quint8 { heading, bullet, ordered, task, paragraph, quote, code, tableHeader, tableRow, rule };
    Case value = paragraph;
    // Heading: 1 to 6 (the number of "#"); list items: nesting depth 0 to 3; 0 for every other kind.
    qint64 level = 0;

    [[nodiscard]] bool isListItem() const { return value == bullet || value == ordered || value == task; }
    [[nodiscard]] bool isTableLine() const { return value == tableHeader || value == tableRow; }
    friend bool operator==(const Kind &, const Kind &) = default;
};

struct Block {
    Kind kind;
    // The marker shown before a list item's text ("• ", "1. ", "☐ ", "☑ "); empty otherwise.
    QString prefix;
    QList<Span> spans;
    friend bool operator==(const Block &, const Block &) = default;
};

// The style of the HUD answer card's text. Sizes and spacings are device-independent pixels.
struct CardStyle {
    double fontSize = 15;
    double lineSpacing = 5;
    QColor color;          // ordinary text
    QColor secondary;      // quotes, struck text, task boxes, link underlines, table separators
    QColor codeBackground; // behind code
    friend bool operator==(const CardStyle &, const CardStyle &) = default;
};

// The blocks of an answer in document order; an empty or blank text gives none. Never fails.
[[nodiscard]] QList<Block> parse(const QString &text, bool streaming);

// The merged spans of one piece of inline text (adjacent spans of one style joined, no empty span).
[[nodiscard]] QList<Span> inlineSpans(const QString &text, bool streaming);

// The answer as plain text: each block is one line of its prefix and its spans' texts, the lines
// joined with "\n" (a rule gives an empty line). Used wherever an answer is copied or listed.
[[nodiscard]] QString plainText(const QString &markdown, bool streaming);

// Whether the text needs markdown rendering at all (a quick test; false means one plain run).
[[nodiscard]] bool containsMarkup(const QString &text);

// The cell separator the parser puts between the cells of a table line.
inline const QString tableCellSeparator = QStringLiteral(" \u00B7 ");

// What one run may look like in a given view: its text font for the bold and italic marks, the
// code font, the background behind code (none inside a code block, which is code already) and the
// dimmed colour of struck text, link underlines and table separators.
struct SpanLook {
    std::function<QFont(bool bold, bool italic)> textFont;
    QFont codeFont;
    std::optional<QColor> codeBackground;
    QColor secondary;
    bool tableLine = false;
};

// The character format of one run over `base`: the one rule for how inline marks are drawn,
// shared by the HUD card and the answer view.
[[nodiscard]] QTextCharFormat spanFormat(const QTextCharFormat &base, const Span &span, const SpanLook &look);

// The styled text of the HUD answer card: the rendered blocks separated by exactly one "\n".
// Built by cursor insertion, never from HTML (answers are outside input).
[[nodiscard]] std::unique_ptr<QTextDocument> attributedString(const QString &markdown, bool streaming,
                                                              const CardStyle &style);
// The same, written into an existing document (the one of a text view), replacing its content.
void renderAttributedString(QTextDocument &document, const QString &markdown, bool streaming,
                            const CardStyle &style);

// Writes the styled text into one document again and again as an answer streams in. The blocks
// that are the same as at the last write stay in the document, so a chunk costs the blocks it
// changed rather than the whole answer. A document edited by anyone else since, or another
// style, is written whole.
class StyledTextWriter {
public:
    void write(QTextDocument &document, const QString &markdown, bool streaming, const CardStyle &style);
    // The next write is a whole one.
    void reset();

private:
    QPointer<QTextDocument> m_document;
    int m_characterCount = -1; // the document's after the last write
    CardStyle m_style;
    bool m_streaming = false;
    QList<Block> m_blocks;
    QList<int> m_starts; // each block's first position, the line break before it included
};

} // namespace AnswerMarkdown

Q_DECLARE_OPERATORS_FOR_FLAGS(AnswerMarkdown::InlineStyle)
