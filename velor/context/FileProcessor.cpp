/*
 * Extracts text from plain text files, PPTX presentations and PDFs, cut to a length limit, and
 * falls back to page pictures for a PDF with too little text. Each extractor returns one result
 * holding either the content or an error with a domain and code, so failures travel as values.
 * Text and presentation files are first checked by extension, and a presentation is then read
 * slide by slide from its zip archive. Reading is bounded where it can be: text files are decoded
 * in chunks, and PDF text is collected only until the cut is certain.
 */
#include "context/FileProcessor.h"

#include "app/L10n.h"
#include "core/Text.h"

#include "platform/documents/PDFDocument.h"
#include "platform/files/FileSystem.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QStringDecoder>

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>

namespace FileProcessor {

namespace {

// The mark after a cut text: data kept in the item, the same in every language.
const QString kTruncationMarker = QStringLiteral("\n\n...(已截取)"); // l10n-ignore

Extraction failure(int code, const QString &description, std::optional<qint64> pageCount = std::nullopt)
{
    Extraction result;
    result.error = Error{kErrorDomain, code, description};
    result.pageCount = pageCount;
    return result;
}

Extraction fileSystemFailure(int code, const QString &description)
{
    Extraction result;
    result.error = Error{kFileSystemDomain, code, description};
    return result;
}

Extraction archiveFailure(const QString &underlying)
{
    return failure(7, L10n::format(QStringLiteral("PPTX 解压失败: {0}"), {underlying}));
}

// Where the complete UTF-8 sequences of `bytes` end: a sequence cut by the end of a chunk waits
// for the next one.
qsizetype completeUtf8Length(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    // Looks back from the end for the last lead byte, which is at most four bytes away in valid
    // UTF-8. Continuation bytes are stepped over, and an ASCII byte at the end means nothing is
    // cut.
    for (qsizetype back = 1; back <= std::min<qsizetype>(4, size); ++back) {
        const auto byte = uchar(bytes.at(size - back));
        if (byte < 0x80)
            return size;
        if ((byte & 0xC0) == 0x80)
            continue;
        const qsizetype needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        // The sequence is whole when at least as many bytes remain as its lead byte asks for. A
        // chunk ending in E4 BD finds the lead at back = 2 but needs 3, so both bytes are left for
        // the next chunk.
        return back >= needed ? size : size - back;
    }
    // Four continuation bytes in a row have no lead and no later chunk can mend them, so
    // everything is handed on and the decoder reports the error.
    return size;
}

} // namespace

QString extensionOf(const QString &path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place marks a hidden file, not an extension: ".txt" gives an empty text,
    // "a.TXT" gives "txt".
    return dot <= 0 ? QString() : name.mid(dot + 1).toLower();
}

QString truncated(const QString &text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    // The marker counts towards the limit. It is 10 units long, so with maxChars 100 at most 90
    // units of the text stay; with 10 or less the marker stands alone.
    const qsizetype limit = maxChars - kTruncationMarker.size();
    return (limit < 1 ? QString() : Text::prefixUtf16(text, limit)) + kTruncationMarker;
}

Extraction extractPlainText(const QString &path, qsizetype maxChars)
{
    const QString extension = extensionOf(path);
    if (!textExtensions.contains(extension))
        return failure(3, QStringLiteral("Unsupported extension: ") + extension);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fileSystemFailure(int(file.error()), file.errorString());
    // The whole file is checked to be UTF-8, a chunk at a time; only what the cut needs is kept
    // (the limit and room for the character the cut falls in).
    const qsizetype keep = maxChars + 4096;
    // Stateless decoding carries nothing from one call to the next, so a character split between
    // two chunks would count as an error; that is why only complete sequences are passed in. A
    // leading byte order mark is kept as U+FEFF and removed after the loop.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text;
    QByteArray pending;
    const QString notUtf8 = L10n::format(QStringLiteral("文件不是 UTF-8 编码的文本"));
    for (;;) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty()) {
            // An empty read means either the end of the file or a failed read; only the error
            // state tells them apart.
            if (file.error() != QFileDevice::NoError)
                return fileSystemFailure(int(file.error()), file.errorString());
            break;
        }
        pending += chunk;
        const qsizetype complete = completeUtf8Length(pending);
        const QString part = decoder.decode(QByteArrayView(pending).first(complete));
        if (decoder.hasError())
            return fileSystemFailure(int(QFileDevice::ReadError), notUtf8);
        pending.remove(0, complete);
        // Past the limit the loop still decodes, so a bad byte late in the file is found, but the
        // text stops growing.
        if (text.size() < keep)
            text += part.first(std::min(part.size(), keep - text.size()));
    }
    // Bytes left over at the end of the file are a character that was never finished, so the file
    // is not valid UTF-8.
    if (!pending.isEmpty())
        return fileSystemFailure(int(QFileDevice::ReadError), notUtf8);
    // Removed before the cut, so the mark does not use up a unit of the limit.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    Extraction result;
    result.text = truncated(text, maxChars);
    return result;
}

Extraction extractPresentation(const QString &path, qsizetype maxChars)
{
    const QString extension = extensionOf(path);
    if (!presentationExtensions.contains(extension))
        return failure(4, QStringLiteral("Unsupported extension: ") + extension);
    // The old format is a binary file and not a zip archive, so it is turned away with its own
    // message before the archive is opened.
    if (extension == QLatin1String("ppt"))
        return failure(5, L10n::format(QStringLiteral("旧 .ppt 二进制格式不支持,请另存为 .pptx 再分享")));
    return extractPPTXText(path, maxChars);
}

QStringList collectTextRuns(const pugi::xml_node &element)
{
    // Walked without recursion: a hostile file may nest elements very deeply.
    const auto textOf = [](const pugi::xml_node &run) {
        std::string text;
        for (pugi::xml_node node = run.first_child(); node && node != run;) {
            if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
                text += node.value();
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
            // Climbs until a sibling is found but never past the run: the check for the run comes
            // first, because its own siblings belong to other text.
            while (node != run && !node.next_sibling())
                node = node.parent();
            if (node != run)
                node = node.next_sibling();
        }
        return QString::fromStdString(text);
    };
    QStringList runs;
    for (pugi::xml_node node = element; node;) {
        // The name is compared with its prefix as written, since pugixml does not resolve
        // namespaces.
        if (node.type() == pugi::node_element && std::strcmp(node.name(), "a:t") == 0)
            runs.append(textOf(node));
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // The climb ends at the starting element, so the walk stays inside it even when that
        // element has siblings. A null element never enters the loop and gives an empty list.
        while (node != element && !node.next_sibling())
            node = node.parent();
        if (node == element)
            break;
        node = node.next_sibling();
    }
    return runs;
}

Extraction extractPPTXText(const QString &path, qsizetype maxChars)
{
    QString error;
    const std::unique_ptr<BoundedZip> archive = BoundedZip::open(path, kPresentationLimits, &error);
    if (!archive)
        return archiveFailure(error);

    // With this option \d also matches digits of other scripts, which is why the captured digits
    // are checked again below.
    static const QRegularExpression pattern(QStringLiteral("^slide(\\d+)\\.xml$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    struct Slide {
        qint64 number;
        // The entry's position in the archive, needed to read it after the slides have been sorted
        // by number.
        qsizetype index;
    };
    std::vector<Slide> slides;
    bool hasSlides = false;
    const QStringList &names = archive->entryNames();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!names.at(i).startsWith(QLatin1String("ppt/slides/")))
            continue;
        // Set by any entry in the folder, even one that is no slide, so code 8 means the folder is
        // absent, while a folder without usable text ends in code 9.
        hasSlides = true;
        // Only the last part of the path is tested, and to its end, so
        // "ppt/slides/_rels/slide1.xml.rels" is not taken for a slide.
        const QRegularExpressionMatch match = pattern.match(names.at(i).section(QLatin1Char('/'), -1));
        if (!match.hasMatch())
            continue;
        // A number in other scripts' digits, or one too long for a 64-bit integer, names no slide.
        const QString digits = match.captured(1);
        bool ascii = std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        bool fits = false;
        const qint64 number = digits.toLongLong(&fits);
        if (ascii && fits)
            slides.push_back({number, i});
    }
    if (!hasSlides)
        return failure(8, L10n::format(QStringLiteral("PPTX 中找不到 slides 目录")));
    // Sorting by number puts slide2 before slide10, which the order of names would not. Equal
    // numbers, as in slide1 and slide01, keep their archive order.
    std::stable_sort(slides.begin(), slides.end(), [](const Slide &a, const Slide &b) { return a.number < b.number; });

    QString output;
    for (const Slide &slide : slides) {
        const std::optional<QByteArray> data = archive->read(slide.index, &error);
        // An entry that cannot be read fails the whole extraction, whereas one that is read but
        // does not parse as XML is only skipped below.
        if (!data)
            return archiveFailure(error);
        // Names keep their prefixes; no document type is read and no entity but XML's own expands.
        pugi::xml_document document;
        if (!document.load_buffer(data->constData(), size_t(data->size()), pugi::parse_default))
            continue;
        QStringList kept;
        for (const QString &run : collectTextRuns(document.document_element())) {
            const QString text = Text::trimmed(run);
            if (!text.isEmpty())
                kept.append(text);
        }
        // A slide without text gets no heading, so the numbers in the output may jump, for example
        // from 1 to 3. It still counts in the page count.
        if (kept.isEmpty())
            continue;
        output += QStringLiteral("=== 幻灯片 ") + QString::number(slide.number) + QStringLiteral(" ===\n") // l10n-ignore
                  + kept.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
    }
    const QString text = Text::trimmed(output);
    if (text.isEmpty())
        return failure(9, L10n::format(QStringLiteral("PPTX 中没有可提取的文字 (可能是纯图片幻灯片)")), qint64(slides.size()));
    Extraction result;
    result.text = truncated(text, maxChars);
    result.pageCount = qint64(slides.size());
    return result;
}

Extraction extractPDF(const QString &path, const QString &imageDirectory, qsizetype maxChars,
                      qsizetype minTextChars, int maxPages, double maxPixelSide, double jpegQuality)
{
    const std::unique_ptr<PDFDocument> document = PDFDocument::open(path);
    if (!document || document->isLocked())
        return failure(1, L10n::format(QStringLiteral("PDFDocument 加载失败 (可能为加密 PDF)")));
    const int pages = document->pageCount();

    // Pages past the cut change nothing: collecting stops once the text is long enough for it
    // (with room for the character the cut falls in).
    QString collected;
    for (int i = 0; i < pages; ++i) {
        // Text comes first: pages are rendered only when the whole document yields fewer than
        // minTextChars characters, so a PDF with enough text never touches the image folder.
        const QString text = document->pageText(i);
        if (text.isEmpty())
            continue;
        collected += text + QStringLiteral("\n\n");
        // The cheap length test comes first, so trimming and counting characters happen only once
        // the text may be long enough. Both are repeated on the trimmed text, because leading and
        // trailing white space counts neither towards the cut nor towards the minimum.
        if (collected.size() > maxChars + 4096) {
            const QString trimmed = Text::trimmed(collected);
            if (trimmed.size() > maxChars + 4096 && Text::graphemeCount(trimmed) >= minTextChars)
                break;
        }
    }
    const QString text = Text::trimmed(collected);
    // The minimum is counted in grapheme clusters, while the cut below is measured in UTF-16
    // units.
    if (Text::graphemeCount(text) >= minTextChars) {
        Extraction result;
        result.text = truncated(text, maxChars);
        // The document's full page count, even when collecting stopped early.
        result.pageCount = pages;
        return result;
    }

    FileSystem &files = FileSystem::shared();
    files.createFolder(imageDirectory);
    QStringList written;
    for (int i = 0; i < std::min(maxPages, pages); ++i) {
        const QSizeF size = document->pageSize(i);
        if (!size.isValid())
            continue;
        const double longer = std::max(size.width(), size.height());
        // Scales the longer side to maxPixelSide, up or down. A page of 612 by 792 points with a
        // limit of 1584 gets scale 2, so the picture is 1224 by 1584 pixels. A size of zero passes
        // the validity check above, so it must not become a divisor.
        const double scale = longer > 0 ? maxPixelSide / longer : 1.0;
        const int width = std::max(1, int(std::ceil(size.width() * scale)));
        const int height = std::max(1, int(std::ceil(size.height() * scale)));
        // Page sizes are in points, 72 to the inch, so scale 1 is 72 dots per inch and scale 2 is
        // 144.
        const QImage rendered = document->renderPage(i, 72.0 * scale);
        if (rendered.isNull())
            continue;
        // JPEG has no transparency, so the page is drawn over opaque white; see-through parts come
        // out white.
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            // The inner block ends the painter before the picture is encoded, so the drawing is
            // finished and the image released.
            QPainter painter(&picture);
            painter.drawImage(QPointF(0, 0), rendered);
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        // Maps a quality of 0.8 to 80; values outside 0 to 1 are clamped to the range the writer
        // takes.
        writer.setQuality(std::clamp(int(std::lround(jpegQuality * 100)), 0, 100));
        if (!writer.write(picture) || jpeg.isEmpty())
            continue;
        // Named by the page index counted from 0, so a page that was skipped leaves a gap in the
        // file names.
        const QString file = QDir(imageDirectory).filePath(QStringLiteral("page_%1.jpg").arg(i));
        // A picture that did not reach the disk is not listed.
        if (files.writeAtomically(file, jpeg))
            written.append(file);
    }
    // One written picture is enough for success; this error is returned only when not a single
    // page reached the disk.
    if (written.isEmpty())
        return failure(2, L10n::format(QStringLiteral("PDF 无可提取文本且渲染失败")), pages);
    Extraction result;
    result.renderedPagePaths = written;
    result.pageCount = pages;
    return result;
}

} // namespace FileProcessor
