/*
 * Checks how answer text in Markdown becomes blocks and spans, then plain text, then a styled
 * QTextDocument. The parsing table runs each text through parse() and flattens the result with
 * describe(), so a whole block tree is compared as one string. Many rows run twice, as a finished
 * text and as one still streaming, where unclosed markers at the end are read differently. The
 * later tests render with the shared cardStyle() and inspect characters and block formats, and
 * they hold the incremental StyledTextWriter to the same output as a render from scratch.
 */
#include "answer/AnswerFonts.h"
#include "answer/AnswerMarkdown.h"

#include "support/TestRegistry.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using namespace AnswerMarkdown;

namespace {

// Makes line breaks inside a span visible, so a failed comparison stays on one line and a carriage
// return can be told from a line feed.
QString escaped(QString text)
{
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return text;
}

// A compact form of a block list: «kind[level] prefix [span]styles», blocks joined by " / ";
// styles are b(old), i(talic), c(ode), s(trike), l(ink).
QString describe(const QList<Block> &blocks)
{
    // Indexed by the numeric value of the kind, so the order must follow the enumerators of Kind.
    // A new kind needs its name at the matching place.
    static const char *const names[] = {"heading", "bullet", "ordered", "task", "paragraph",
                                        "quote", "code", "tableHeader", "tableRow", "rule"};
    QStringList parts;
    for (const Block &block : blocks) {
        QString part = QString::fromLatin1(names[block.kind.value]);
        // Levels are printed for headings and list items alone, as in "heading2" or "bullet0"; for
        // other kinds a level would go unnoticed here.
        if (block.kind.value == Kind::heading || block.kind.isListItem())
            part += QString::number(block.kind.level);
        // Trimming hides the space after a bullet or number, so these strings do not check it; the
        // plain text and document tests do.
        if (!block.prefix.isEmpty())
            part += QLatin1Char(' ') + block.prefix.trimmed();
        if (!block.spans.isEmpty())
            part += QLatin1Char(' ');
        // Each span gets its own brackets, so the expected strings also fix where spans split or
        // merge: "[a ]i[b]bi" is two spans.
        for (const Span &span : block.spans) {
            part += QLatin1Char('[') + escaped(span.text) + QLatin1Char(']');
            // The order of this array fixes the order of the letters: bold italic reads "bi", and
            // a bold link "bl".
            const std::pair<InlineStyleOption, char> letters[] = {{InlineStyleOption::bold, 'b'},
                                                                  {InlineStyleOption::italic, 'i'},
                                                                  {InlineStyleOption::code, 'c'},
                                                                  {InlineStyleOption::strike, 's'},
                                                                  {InlineStyleOption::link, 'l'}};
            for (const auto &[option, letter] : letters) {
                if (span.style.testFlag(option))
                    part += QLatin1Char(letter);
            }
        }
        parts.append(part);
    }
    return parts.join(QStringLiteral(" / "));
}

enum Mode { both, streamingOnly, finishedOnly };

// With the default mode one call adds two rows that must give the same blocks. Where the modes
// differ, two calls with streamingOnly and finishedOnly state each result. The suffix keeps the
// row names distinct.
void row(const char *name, const QString &text, const QString &expected, Mode mode = both)
{
    if (mode != finishedOnly)
        QTest::addRow("%s (streaming)", name) << text << true << expected;
    if (mode != streamingOnly)
        QTest::addRow("%s", name) << text << false << expected;
}

// The first two numbers return in the expectations below as pixel size 15 and line distance 5.
// Sizes such as 18 for a heading and 13 for a code block also hold for this base size, so changing
// it means changing them.
CardStyle cardStyle()
{
    return CardStyle{15, 5, QColor(Qt::black), QColor(0, 0, 0, 153), QColor(0, 0, 0, 20)};
}

// The character format of the character at `position`.
QTextCharFormat formatAt(QTextDocument &document, int position)
{
    QTextCursor cursor(&document);
    // QTextCursor::charFormat() describes the character before the cursor, so the cursor has to
    // stand one past the character asked for.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

QString repeated(const QString &piece, int times)
{
    QString text;
    text.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

class AnswerMarkdownTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<QString>("blocks");

        row("empty", QString(), QString());
        row("blank lines", QStringLiteral("\n\n  \n"), QString());
        // While text streams in, a marker alone on the last line is held back, since the next
        // characters may still change its meaning. Once the text is finished it shows as an empty
        // bullet.
        row("lone bullet marker hidden", QStringLiteral("Hello\n- "), QStringLiteral("paragraph [Hello]"), streamingOnly);
        row("lone bullet marker shown", QStringLiteral("Hello\n- "), QStringLiteral("paragraph [Hello] / bullet0 •"), finishedOnly);
        // The trailing newline makes the very last line an empty one, so the dash before it is not
        // held back. Without a space after it, the dash is no bullet either and joins the
        // paragraph.
        row("only the very last line is tested", QStringLiteral("Hello\n-\n"), QStringLiteral("paragraph [Hello\\n-]"));
        row("lone fence hidden", QStringLiteral("text\n```"), QStringLiteral("paragraph [text]"), streamingOnly);
        // "12" could still grow into "12." and start a list item, so it is held back too.
        row("lone number hidden", QStringLiteral("a\n12"), QStringLiteral("paragraph [a]"), streamingOnly);
        row("lone number shown", QStringLiteral("a\n12"), QStringLiteral("paragraph [a\\n12]"), finishedOnly);
        // The closing parenthesis is normalised: the prefix shows "1." for "1)".
        row("ordered with parenthesis", QStringLiteral("1) one"), QStringLiteral("ordered0 1. [one]"));
        // Two spaces of indentation make one level: one space gives 0, two give 1 and four give 2.
        row("four spaces", QStringLiteral("    - deep"), QStringLiteral("bullet2 • [deep]"));
        row("two tabs", QStringLiteral("\t\t- x"), QStringLiteral("bullet3 • [x]"));
        row("one space", QStringLiteral(" + x"), QStringLiteral("bullet0 • [x]"));
        // Full-width digits count as list digits and are kept as written, not converted.
        row("full-width digits", QStringLiteral("１２. x"), QStringLiteral("ordered0 １２. [x]"));
        row("four digits", QStringLiteral("1234. x"), QStringLiteral("paragraph [1234. x]"));
        row("task done", QStringLiteral("- [x] done"), QStringLiteral("task0 ☑ [done]"));
        row("task open", QStringLiteral("- [ ] open"), QStringLiteral("task0 ☐ [open]"));
        row("task capital", QStringLiteral("  * [X] y"), QStringLiteral("task1 ☑ [y]"));
        row("no task box", QStringLiteral("- [y] z"), QStringLiteral("bullet0 • [[y] z]"), finishedOnly);
        row("no task box streaming", QStringLiteral("- [y] z"), QStringLiteral("bullet0 • [y]l"), streamingOnly);
        // Would also fit a bullet with the text "* *", so the rule has to win over the list item.
        row("spaced rule", QStringLiteral("* * *"), QStringLiteral("rule"));
        row("underscore rule", QStringLiteral("___"), QStringLiteral("rule"));
        row("two dashes", QStringLiteral("--"), QStringLiteral("paragraph [--]"));
        row("bold line", QStringLiteral("**bold**"), QStringLiteral("paragraph [bold]b"));
        // The line of dashes yields no block of its own; it turns the line above into a header.
        // Between cells stands a separate " · " span.
        row("table", QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |"),
            QStringLiteral("tableHeader [a][ · ][b] / tableRow [1][ · ][2]"));
        // The second line is already there and is no separator, so even while streaming the bars
        // stay ordinary text. In the next row nothing follows yet, and the line is shown as a
        // header in advance.
        row("table without separator", QStringLiteral("| a | b |\n| 1 | 2 |"), QStringLiteral("paragraph [| a | b |\\n| 1 | 2 |]"));
        row("table header before its separator", QStringLiteral("| a | b"), QStringLiteral("tableHeader [a][ · ][b]"), streamingOnly);
        row("table line without separator", QStringLiteral("| a | b"), QStringLiteral("paragraph [| a | b]"), finishedOnly);
        row("table header then blank", QStringLiteral("| a | b |\n\n"), QStringLiteral("tableHeader [a][ · ][b]"), streamingOnly);
        // An empty cell still counts, hence two separators in a row between a and c. A short row
        // such as "|x|" is not padded to the header's width, and the blank line ends the table.
        row("table cells", QStringLiteral("|**a**|| c |\n|:--|--|--:|\n|x|\n\ntext"),
            QStringLiteral("tableHeader [a]b[ · ][ · ][c] / tableRow [x] / paragraph [text]"));
        // Neighbouring text of equal style normally forms one span. The separator must stay apart
        // even after a cell ending in its own "·", because it is coloured differently from the
        // cells.
        row("separator span never merged", QStringLiteral("| a · | b |\n|---|---|"), QStringLiteral("tableHeader [a ·][ · ][b]"));
        row("table ends at a line without a bar", QStringLiteral("|a|\n|-|\n|b|\nc"),
            QStringLiteral("tableHeader [a] / tableRow [b] / paragraph [c]"));
        // Without a closing fence, code runs to the end of the text and keeps its last line break.
        // The word after the opening fence is dropped.
        row("unclosed fence", QStringLiteral("```text\nlet x = 1\n  y\n"), QStringLiteral("code [let x = 1\\n  y\\n]c"));
        // A closing fence may be indented and followed by words, which are dropped. Inside the
        // block the stars stay as written.
        row("closed fence", QStringLiteral("~~~\n**a**\n  ~~~ end\nafter"), QStringLiteral("code [**a**]c / paragraph [after]"));
        row("empty fence", QStringLiteral("```\n```"), QStringLiteral("code []c"), finishedOnly);
        // Both modes agree, so the block does not flicker when its closing fence arrives as the
        // last line.
        row("closing fence not yet arrived", QStringLiteral("```py\ncode\n```"), QStringLiteral("code [code]c"));
        row("unclosed bold", QStringLiteral("text **bold"), QStringLiteral("paragraph [text **bold]"), finishedOnly);
        row("unclosed bold streaming", QStringLiteral("text **bold"), QStringLiteral("paragraph [text ][bold]b"), streamingOnly);
        // The first paragraph is complete, so its unclosed stars are literal even while streaming.
        // Leniency applies to the last block alone, as that is the one still growing.
        row("only the tail block streams", QStringLiteral("**a\n\nb **c"), QStringLiteral("paragraph [**a] / paragraph [b ][c]b"),
            streamingOnly);
        row("unclosed link", QStringLiteral("see [docs](page"), QStringLiteral("paragraph [see [docs](page]"), finishedOnly);
        // The part of the address received so far is hidden, and the text already appears as a
        // link.
        row("unclosed link streaming", QStringLiteral("see [docs](page"), QStringLiteral("paragraph [see ][docs]l"), streamingOnly);
        row("link text while streaming", QStringLiteral("see [do"), QStringLiteral("paragraph [see ][do]l"), streamingOnly);
        row("bracket then link", QStringLiteral("[a] and [b](u)"), QStringLiteral("paragraph [[a] and ][b]l"));
        row("nested brackets in a link", QStringLiteral("[a [b] c](u) d"), QStringLiteral("paragraph [a [b] c]l[ d]"));
        row("no link", QStringLiteral("[a]b"), QStringLiteral("paragraph [[a]b]"), finishedOnly);
        row("styled link text", QStringLiteral("[**a**](u)"), QStringLiteral("paragraph [a]bl"));
        // Underscores between letters do not start emphasis, so identifiers survive intact.
        row("snake case", QStringLiteral("snake_case_name"), QStringLiteral("paragraph [snake_case_name]"));
        row("underscore emphasis", QStringLiteral("_a_ __b__"), QStringLiteral("paragraph [a]i[ ][b]b"));
        // A backslash disappears before punctuation it escapes; before a letter or at the end of
        // the text it stays.
        row("escapes", QStringLiteral("\\*x\\* \\a \\"), QStringLiteral("paragraph [*x* \\a \\]"));
        // Two backticks as delimiters let a single one stand inside. One space is stripped at each
        // end, but in the next row a span made of a lone space keeps it.
        row("code span of two", QStringLiteral("`` a ` b ``"), QStringLiteral("paragraph [a ` b]c"));
        row("code span of a space", QStringLiteral("` `"), QStringLiteral("paragraph [ ]c"));
        // The star inside the code span must not close the outer emphasis. The code also inherits
        // the italic around it.
        row("markers inside code", QStringLiteral("*a `*` b*"), QStringLiteral("paragraph [a ]i[*]ic[ b]i"));
        row("unclosed code span", QStringLiteral("a `b"), QStringLiteral("paragraph [a `b]"), finishedOnly);
        row("unclosed code span streaming", QStringLiteral("a `b"), QStringLiteral("paragraph [a ][b]c"), streamingOnly);
        row("lone backtick streaming", QStringLiteral("abc `"), QStringLiteral("paragraph [abc ]"), streamingOnly);
        row("nested emphasis", QStringLiteral("*a **b** c*"), QStringLiteral("paragraph [a ]i[b]bi[ c]i"));
        row("bold italic", QStringLiteral("***x***"), QStringLiteral("paragraph [x]bi"));
        // Of the three closing stars the last two end the bold, so the first one is left inside
        // it.
        row("longer closing run", QStringLiteral("**a***"), QStringLiteral("paragraph [a*]b"));
        row("strike", QStringLiteral("~~x~~"), QStringLiteral("paragraph [x]s"));
        row("single tilde", QStringLiteral("~x~"), QStringLiteral("paragraph [~x~]"));
        row("marker before a space", QStringLiteral("a * b *"), QStringLiteral("paragraph [a * b *]"), finishedOnly);
        // The accent combines with the star into one visible character, which is then no marker.
        // In the next row the accent belongs to the letter, and both stars work.
        row("combining mark after a marker", QStringLiteral("*\u0301a* b"), QStringLiteral("paragraph [*\u0301a* b]"));
        row("combining mark inside emphasis", QStringLiteral("*e\u0301*"), QStringLiteral("paragraph [e\u0301]i"));
        // U+1FEF is canonically equivalent to the ASCII backtick, so it opens and closes a code
        // span too.
        row("canonical backtick", QStringLiteral("\u1FEFx\u1FEF"), QStringLiteral("paragraph [x]c"));
        // A run of adjacent marks is removed as a whole, but a space ends that run, so here the
        // second mark remains in the text.
        row("spaced quote", QStringLiteral("> > quoted"), QStringLiteral("quote [> quoted]"));
        row("quote without nesting", QStringLiteral(">>quoted"), QStringLiteral("quote [quoted]"));
        row("quote lines", QStringLiteral("> a\n> *b*"), QStringLiteral("quote [a] / quote [b]i"));
        row("list item is one line", QStringLiteral("- item\n  more"), QStringLiteral("bullet0 • [item] / paragraph [more]"));
        // Paragraph lines are joined into one block with the break kept and their indentation
        // removed; a heading line ends it without a blank line between.
        row("paragraph lines", QStringLiteral("a\n  b\n# c"), QStringLiteral("paragraph [a\\nb] / heading1 [c]"));
        row("hashtag", QStringLiteral("#hashtag"), QStringLiteral("paragraph [#hashtag]"));
        row("seven hashes", QStringLiteral("#######"), QStringLiteral("paragraph [#######]"));
        // Trailing hashes go when a space separates them from the title. In "C#" the hash touches
        // the word and stays.
        row("closing hashes", QStringLiteral("## Title ##"), QStringLiteral("heading2 [Title]"));
        row("hash in a word", QStringLiteral("# C#"), QStringLiteral("heading1 [C#]"));
        row("only hashes", QStringLiteral("### ###"), QStringLiteral("heading3"));
        // A carriage return alone is not a line break and remains in the text, though a line
        // holding nothing else counts as blank, as the next row shows.
        row("lone carriage return", QStringLiteral("a\rb\n- c\r"), QStringLiteral("paragraph [a\\rb] / bullet0 • [c\\r]"));
        row("carriage return line", QStringLiteral("x\n\r\ny"), QStringLiteral("paragraph [x] / paragraph [y]"));
        row("CRLF", QStringLiteral("# T\r\n\r\n- a\r\n| h |\r\n|---|\r\n"), QStringLiteral("heading1 [T] / bullet0 • [a] / tableHeader [h]"));
    }
    void parsing()
    {
        QFETCH(QString, text);
        QFETCH(bool, streaming);
        QTEST(describe(parse(text, streaming)), "blocks");
    }

    void plainText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        // Blocks are joined by one line break however many blank lines separated them, and the
        // table's separator line leaves no trace.
        QTest::newRow("mixed") << QStringLiteral("# Title\n\n- a\n- [x] b\n\n| x | y |\n|---|---|\n| 1 | 2 |")
                               << QStringLiteral("Title\n• a\n☑ b\nx · y\n1 · 2");
        QTest::newRow("spans") << QStringLiteral("**bold** and `code`") << QStringLiteral("bold and code");
        QTest::newRow("rule") << QStringLiteral("---") << QString();
        QTest::newRow("empty") << QString() << QString();
        // A rule has no text but still takes its place among the blocks, which gives the empty
        // line between a and b.
        QTest::newRow("rule between") << QStringLiteral("a\n\n***\nb") << QStringLiteral("a\n\nb");
        QTest::newRow("quote, ordered, code")
            << QStringLiteral("> *q*\n3) x\n```\n  code\n```") << QStringLiteral("q\n3. x\n  code");
    }
    void plainText()
    {
        QFETCH(QString, text);
        QTEST(AnswerMarkdown::plainText(text, false), "plain");
    }

    void containsMarkup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("markup");
        QTest::newRow("sentence") << QStringLiteral("Hello, world.") << false;
        QTest::newRow("version") << QStringLiteral("Version 2.0 is out") << false;
        QTest::newRow("count") << QStringLiteral("Total 2 items") << false;
        // The check errs on the side of true: "a-b" parses as an ordinary paragraph, yet its
        // hyphen is enough. A true answer therefore means that markup is possible, not that some
        // was found.
        QTest::newRow("hyphen") << QStringLiteral("a-b") << true;
        QTest::newRow("backslash") << QStringLiteral("a\\b") << true;
        QTest::newRow("ordered second line") << QStringLiteral("x\n3. y") << true;
        QTest::newRow("parenthesis") << QStringLiteral("1) z") << true;
        // A number counts only at the start of a line, after optional indentation, and needs a dot
        // or parenthesis and then a space. That is why "3.5" and "see 3. y" below are not markup.
        QTest::newRow("indented full-width") << QStringLiteral("x\n  １２. y") << true;
        QTest::newRow("four digits") << QStringLiteral("1234. y") << false;
        QTest::newRow("number inside a line") << QStringLiteral("see 3. y") << false;
        QTest::newRow("no space after") << QStringLiteral("3.5") << false;
    }
    void containsMarkup()
    {
        QFETCH(QString, text);
        QTEST(AnswerMarkdown::containsMarkup(text), "markup");
    }

    // Nesting and unclosed markers in bulk finish, in both modes, without exhausting the stack.
    void adversarialInputs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("nested brackets") << repeated(QStringLiteral("["), 10000) + QStringLiteral("x");
        QTest::newRow("nested links") << repeated(QStringLiteral("["), 5000) + QStringLiteral("x") + repeated(QStringLiteral("](u)"), 5000);
        QTest::newRow("unclosed stars") << repeated(QStringLiteral("*a "), 10000);
        QTest::newRow("star run") << repeated(QStringLiteral("*"), 10000) + QStringLiteral("x");
        QTest::newRow("nested emphasis") << repeated(QStringLiteral("*_"), 5000) + QStringLiteral("x") + repeated(QStringLiteral("_*"), 5000);
        QTest::newRow("underscore runs") << repeated(QStringLiteral("_a__b___"), 3000);
        // The leading x keeps the line from opening a code fence, so the long run goes through the
        // inline parsing this row is meant to load.
        QTest::newRow("backticks") << QStringLiteral("x") + repeated(QStringLiteral("`"), 100000);
        QTest::newRow("backtick runs") << repeated(QStringLiteral("`a``b"), 20000);
    }
    void adversarialInputs()
    {
        QFETCH(QString, text);
        for (const bool streaming : {false, true}) {
            const QList<Block> blocks = parse(text, streaming);
            // Content is not compared for these inputs. Returning at all, with something to show,
            // is the result being tested.
            QVERIFY(!blocks.isEmpty());
            QVERIFY(!AnswerMarkdown::plainText(text, streaming).isEmpty());
        }
    }

    void deepNestingIsShownLiterally()
    {
        // Forty nested emphasis levels: the first 32 are styled, the rest stays as written.
        const QString text = repeated(QStringLiteral("*a "), 40);
        // Streaming is on so that each unclosed star opens a level; in a finished text all forty
        // would be literal and the limit would not be reached.
        const QList<Span> spans = inlineSpans(text, true);
        QVERIFY(!spans.isEmpty());
        QVERIFY(spans.last().text.contains(QLatin1Char('*')));
        // Styles are a set of flags, so 32 nested italics still equal one italic, and the literal
        // stars carry the style of the deepest level allowed.
        QCOMPARE(spans.last().style, InlineStyle(InlineStyleOption::italic));
    }

    void styledTextSeparatesBlocksWithOneLineBreak()
    {
        const auto document = attributedString(QStringLiteral("# Heading\nPara *x*\n\n---\n\nEnd"), false, cardStyle());
        // The rule becomes an empty paragraph, hence two line breaks before "End". Standing alone,
        // as in the next check, it leaves the document empty.
        QCOMPARE(document->toPlainText(), QStringLiteral("Heading\nPara x\n\nEnd"));
        QVERIFY(attributedString(QStringLiteral("---"), false, cardStyle())->isEmpty());
        QVERIFY(attributedString(QString(), true, cardStyle())->isEmpty());
    }

    // A streamed answer written chunk by chunk into one document reads exactly as the whole
    // answer written at once, whatever the chunks cut: list spacing that changes with the next
    // block, a code fence that opens and closes, a table whose header becomes a header, a block
    // that disappears when the stream ends.
    void styledTextWrittenInChunksEqualsWholeWrite_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("chunk");
        const QString answer = QStringLiteral("# Title\nSome *text* and `code`.\n\n- one\n- two\n  - nested\n> quote\n> more\n\n"
                                              "```\nlet x = 1\nlet y = 2\n```\n| a | b |\n|---|---|\n| 1 | 2 |\n\n1. first\n2. second\n---\nEnd **bold**");
        // Chunks of one stop at every position of the answer; the larger ones make several blocks
        // change in a single write.
        for (const int chunk : {1, 3, 7, 40})
            QTest::addRow("chunks of %d", chunk) << answer << chunk;
    }
    void styledTextWrittenInChunksEqualsWholeWrite()
    {
        QFETCH(QString, answer);
        QFETCH(int, chunk);
        QTextDocument streamed;
        // Writer and document are kept for the whole loop, because the writer builds on what it
        // wrote before. The document it is compared with is new on each pass.
        StyledTextWriter writer;
        // The bound lets the last pass reach the full answer when its length is no multiple of the
        // chunk. For 100 characters in chunks of 40, end is 40, 80 and 120, and left(120) returns
        // all 100.
        for (qsizetype end = chunk; end < answer.size() + chunk; end += chunk) {
            const QString sofar = answer.left(end);
            writer.write(streamed, sofar, true, cardStyle());
            QTextDocument whole;
            renderAttributedString(whole, sofar, true, cardStyle());
            // HTML carries formats as well as text, so a stale margin, colour or list spacing
            // fails here too.
            QCOMPARE(streamed.toHtml(), whole.toHtml());
        }
        writer.write(streamed, answer, false, cardStyle()); // the stream ended
        QTextDocument whole;
        renderAttributedString(whole, answer, false, cardStyle());
        QCOMPARE(streamed.toHtml(), whole.toHtml());
    }

    // A document someone else changed since, or another style, is written whole.
    void styledTextWriterStartsOverAfterOtherEdits()
    {
        QTextDocument document;
        StyledTextWriter writer;
        writer.write(document, QStringLiteral("- a\n- b"), true, cardStyle());
        // A new cursor stands at position 0, so the x lands before the first item. Rewriting just
        // the changed tail would leave it there.
        QTextCursor(&document).insertText(QStringLiteral("x"));
        writer.write(document, QStringLiteral("- a\n- b\n- c"), true, cardStyle());
        QCOMPARE(document.toPlainText(), QStringLiteral("• a\n• b\n• c"));

        CardStyle red = cardStyle();
        red.color = Qt::red;
        // The text equals that of the previous write and only the colour differs, so a writer that
        // compared text alone would skip this one.
        writer.write(document, QStringLiteral("- a\n- b\n- c"), true, red);
        QTextDocument whole;
        renderAttributedString(whole, QStringLiteral("- a\n- b\n- c"), true, red);
        QCOMPARE(document.toHtml(), whole.toHtml());
    }

    void styledTextSpacing()
    {
        const auto document = attributedString(QStringLiteral("- a\n- b\n> q\n> r\n```\nc\n```\n# h"), false, cardStyle());
        // Two list items, two quote lines, one code block and one heading, numbered 0 to 5 in that
        // order. The checks below rely on these numbers.
        QCOMPARE(document->blockCount(), 6);
        const auto block = [&](int number) { return document->findBlockByNumber(number).blockFormat(); };
        QCOMPARE(block(0).bottomMargin(), 3.0); // a list item before another
        QCOMPARE(block(1).bottomMargin(), 6.0); // the last item of the list
        QCOMPARE(block(2).bottomMargin(), 2.0); // a quote line before another
        // Qt starts a first line at the left margin plus the text indent, so the sum is checked
        // and not how it is divided.
        QCOMPARE(block(2).leftMargin() + block(2).textIndent(), 12.0);
        QCOMPARE(block(3).bottomMargin(), 6.0);
        // Lines of code stand closer together than other text: a distance of 2 where the card
        // style has 5.
        QCOMPARE(block(4).lineHeight(), 2.0);
        QCOMPARE(block(4).lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
        QCOMPARE(block(1).lineHeight(), 5.0);
        QCOMPARE(block(5).topMargin(), 8.0);
        QCOMPARE(formatAt(*document, document->findBlockByNumber(2).position()).foreground().color(), cardStyle().secondary);
    }

    void styledTextIndentsWrappedListLines()
    {
        const auto document = attributedString(QStringLiteral("    - deep item"), false, cardStyle());
        const QTextBlockFormat format = document->firstBlock().blockFormat();
        // The width depends on the fonts installed, so it is measured with the font the renderer
        // is expected to use and not written as a number.
        const double prefix = QFontMetricsF(AnswerFonts::font(AnswerFonts::systemFamily(), 15, QFont::Normal)).horizontalAdvance(QStringLiteral("• "));
        QVERIFY(prefix > 0);
        QCOMPARE(format.leftMargin() + format.textIndent(), 32.0); // first line
        // Wrapped lines start under the item's text, past the bullet. The text indent must then be
        // minus the prefix width, which pulls the first line back to 32.
        QCOMPARE(format.leftMargin(), 32.0 + prefix);             // wrapped lines
    }

    void styledTextFonts()
    {
        const auto heading = attributedString(QStringLiteral("# a `c`"), false, cardStyle());
        const QTextCharFormat headingText = formatAt(*heading, 0);
        QCOMPARE(headingText.font().pixelSize(), 18);
        QCOMPARE(headingText.fontWeight(), int(QFont::DemiBold));
        // The rendered text is "a c" without backticks, so index 2 is the code character. Code in
        // a heading is one pixel smaller than the heading and does not take its weight.
        const QTextCharFormat headingCode = formatAt(*heading, 2);
        QCOMPARE(headingCode.font().pixelSize(), 17);
        QCOMPARE(headingCode.font().family(), AnswerFonts::monospacedFamily());
        QCOMPARE(headingCode.fontWeight(), int(QFont::Normal));
        QCOMPARE(headingCode.background().color(), cardStyle().codeBackground);

        const auto code = attributedString(QStringLiteral("```\nx\n```"), false, cardStyle());
        QCOMPARE(formatAt(*code, 0).font().pixelSize(), 13);
        QCOMPARE(formatAt(*code, 0).background().color(), cardStyle().codeBackground);

        // Positions count rendered characters: "x s l" puts x at 0, s at 2 and l at 4. The box
        // later in the line is no task, since the line does not start with a list marker.
        const auto styled = attributedString(QStringLiteral("***x*** ~~s~~ [l](u) - [ ] t"), false, cardStyle());
        const QTextCharFormat boldItalic = formatAt(*styled, 0);
        QCOMPARE(boldItalic.fontWeight(), int(QFont::DemiBold));
        // Italic is set only when the family has an italic face, so the expected value depends on
        // the machine running the test.
        QCOMPARE(boldItalic.fontItalic(), AnswerFonts::hasItalicFace(AnswerFonts::systemFamily()));
        QCOMPARE(boldItalic.font().pixelSize(), 15);
        const QTextCharFormat strike = formatAt(*styled, 2);
        QVERIFY(strike.fontStrikeOut());
        QCOMPARE(strike.foreground().color(), cardStyle().secondary);
        const QTextCharFormat link = formatAt(*styled, 4);
        QVERIFY(link.fontUnderline());
        // Only the underline is dimmed; the link text keeps the normal colour.
        QCOMPARE(link.underlineColor(), cardStyle().secondary);
        QCOMPARE(link.foreground().color(), cardStyle().color);

        const auto task = attributedString(QStringLiteral("- [ ] t\n\n| a | b |\n|-|-|"), false, cardStyle());
        QCOMPARE(task->toPlainText(), QStringLiteral("☐ t\na · b"));
        QCOMPARE(formatAt(*task, 0).foreground().color(), cardStyle().secondary); // the box is dimmed
        QCOMPARE(formatAt(*task, 2).foreground().color(), cardStyle().color);
        // In "☐ t\na · b" the line break is character 3 and a is 4, so 5 is the space that opens
        // the separator span.
        QCOMPARE(formatAt(*task, 5).foreground().color(), cardStyle().secondary); // the cell separator
        QCOMPARE(formatAt(*task, 4).fontWeight(), int(QFont::DemiBold));          // the header
    }
};

VELOR_TEST(AnswerMarkdownTest)
#include "AnswerMarkdownTest.moc"
