/*
 * Exercises document extraction against files written on the spot: text files, zipped
 * presentations and PDFs, good and broken. A test builds its input with writeFile, writeZip or
 * writePdf in a shared temporary folder, calls a FileProcessor function and checks the returned
 * Extraction, whose text, page count, picture paths and error can be unset. File names should
 * differ between tests because the folder lives as long as the test object. Two tests also need
 * outside programs, python3 and identify.
 */
#include "context/FileProcessor.h"

#include "DocumentFixtures.h"
#include "fakes/FaultyFileSystem.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace DocumentFixtures;
using FileProcessor::Extraction;

namespace {

// The marker is 10 UTF-16 units long: two line breaks, three dots, and five units for the
// bracketed word. Truncated text is therefore cut at 32768 - 10 = 32758 before the marker is
// added.
const QString kMarker = QStringLiteral("\n\n...(已截取)"); // l10n-ignore

// The QFile closes when it goes out of scope, so the bytes are flushed before an extractor opens
// the path. A failed check returns from this helper alone: the test is marked as failed, but the
// caller carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Gives -1 both for success and for an error of another domain, so a file system error with the
// same number cannot pass for one of the extractor's own codes.
int codeOf(const Extraction &result)
{
    return result.error && result.error->domain == FileProcessor::kErrorDomain ? result.error->code : -1;
}

} // namespace

// Document text extraction on documents the test makes: plain text, presentations (well-formed,
// damaged and hostile archives) and PDFs with text or only pictures.
class FileProcessorTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Writes the parts as an archive and extracts it with a limit of 32768 units. QVERIFY returns
    // without a value and cannot be used here, so a fixture that cannot be written aborts the run.
    Extraction presentation(const QString &name, const QList<Entry> &entries)
    {
        if (!writeZip(path(name), entries))
            qFatal("libzip refused the fixture");
        return FileProcessor::extractPresentation(path(name), 32768);
    }

private Q_SLOTS:
    void truncation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString full(32768, QLatin1Char('a'));
        QTest::newRow("exactly the limit") << full << full;
        // 32758 characters plus the 10 of the marker bring the 32769 units back to exactly 32768.
        QTest::newRow("one unit over") << full + QLatin1Char('b') << QString(32758, QLatin1Char('a')) + kMarker;
        // The cut at 32758 falls inside the surrogate pair of the emoji at 32757.
        const QString emoji = QString(32757, QLatin1Char('a')) + QStringLiteral("😀") + QString(20, QLatin1Char('c'));
        QTest::newRow("cut inside an emoji") << emoji << QString(32757, QLatin1Char('a')) + kMarker;
        // A combined character (e + accent) at the cut stays whole or goes whole.
        const QString combined = QString(32757, QLatin1Char('a')) + QStringLiteral("e\u0301") + QString(20, QLatin1Char('c'));
        QTest::newRow("cut inside a combined character") << combined << QString(32757, QLatin1Char('a')) + kMarker;
    }
    void truncation()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(FileProcessor::truncated(text, 32768), expected);
        // The marker counts towards the limit. A character dropped whole at the cut leaves the
        // result one unit short, 32757 + 10 = 32767, hence <= and not equality.
        QVERIFY(FileProcessor::truncated(text, 32768).size() <= 32768);
    }

    void plainText()
    {
        writeFile(path("Notes.TXT"), "第一行\nsecond line\n");
        const Extraction capitals = FileProcessor::extractPlainText(path("Notes.TXT"), 32768);
        QCOMPARE(capitals.text, QStringLiteral("第一行\nsecond line\n"));
        // Plain text has no pages, so the page fields stay unset rather than zero or empty.
        QVERIFY(!capitals.pageCount && !capitals.error && !capitals.renderedPagePaths);

        writeFile(path("letter.docx"), "PK");
        const Extraction word = FileProcessor::extractPlainText(path("letter.docx"), 32768);
        QCOMPARE(codeOf(word), 3);
        QCOMPARE(word.error->description, QStringLiteral("Unsupported extension: docx"));
        QVERIFY(!word.text);

        // Invalid UTF-8 far past the cut still fails the read: the whole file is checked.
        writeFile(path("long.md"), QByteArray(200000, 'x') + "\xff\xfe");
        // The bad bytes start at offset 200000, long after the part that would be returned. No
        // partial text is given, and the error belongs to the file system domain.
        const Extraction invalid = FileProcessor::extractPlainText(path("long.md"), 32768);
        QVERIFY(!invalid.text);
        QCOMPARE(invalid.error->domain, FileProcessor::kFileSystemDomain);
        // A sequence cut by the end of the file is invalid too; one split across chunks is not.
        writeFile(path("cut.csv"), "abc\xe4\xb8");
        QVERIFY(FileProcessor::extractPlainText(path("cut.csv"), 32768).error);
        // The 1048575 x bytes put the first byte of the three-byte 中 at the end of the first MiB
        // and its other two in the next. A decoder reading MiB chunks has to carry the partial
        // sequence over.
        writeFile(path("split.json"), QByteArray((1 << 20) - 1, 'x') + "中" + "yz");
        const Extraction split = FileProcessor::extractPlainText(path("split.json"), 32768);
        QVERIFY(!split.error);
        QCOMPARE(split.text->size(), 32768);

        const Extraction missing = FileProcessor::extractPlainText(path("absent.txt"), 32768);
        QCOMPARE(missing.error->domain, FileProcessor::kFileSystemDomain);
        QVERIFY(!missing.error->description.isEmpty());
    }

    void slidesInNumberOrder()
    {
        // Sorting by name would put slide10 ahead of slide2; the number decides. The relationship
        // part, the layout, the non-ASCII digit and the number too large for 64 bits do not count
        // as slides, which leaves 3.
        const Extraction result = presentation(QStringLiteral("order.pptx"), presentationParts({
            {"ppt/slides/slide10.xml", slideXml({"ten"})},
            {"ppt/slides/slide2.xml", slideXml({"  two  ", "   ", "second run"})},
            {"ppt/slides/_rels/slide2.xml.rels", "<Relationships/>"},
            {"ppt/slides/slide1.xml", slideXml({"one"})},
            {"ppt/slides/slide٣.xml", slideXml({"arabic digit"})},
            {"ppt/slides/slide99999999999999999999.xml", slideXml({"too long"})},
            {"ppt/slideLayouts/slideLayout1.xml", slideXml({"layout"})},
        }));
        // Runs are trimmed, and the blank one is dropped. A line break joins the runs of a slide,
        // an empty line separates slides.
        QCOMPARE(result.text, QStringLiteral("=== 幻灯片 1 ===\none\n\n=== 幻灯片 2 ===\ntwo\nsecond run\n\n" // l10n-ignore
                                             "=== 幻灯片 10 ===\nten")); // l10n-ignore
        QCOMPARE(result.pageCount, 3);
        QVERIFY(!result.error);
    }

    void slideNumbersFromTheFileNames()
    {
        // Slide 5 has no text and slide 6 is not well-formed XML. Both are left out of the text
        // without failing the import, yet both count as pages, giving 4. Headings take their
        // numbers from the file names, 3 and 7, not from the position in the list.
        const Extraction result = presentation(QStringLiteral("gaps.pptx"), presentationParts({
            {"ppt/slides/slide7.xml", slideXml({"seven"})},
            {"ppt/slides/slide3.xml", slideXml({"three"})},
            {"ppt/slides/slide5.xml", slideXml({})},
            {"ppt/slides/slide6.xml", "<p:sld><a:t>not closed"},
        }));
        QCOMPARE(result.text, QStringLiteral("=== 幻灯片 3 ===\nthree\n\n=== 幻灯片 7 ===\nseven")); // l10n-ignore
        QCOMPARE(result.pageCount, 4);
    }

    void presentationFailures()
    {
        // Slides are present but hold no text, which is code 9 and still reports 2 pages. The
        // image part does not add to the count.
        const Extraction pictures = presentation(QStringLiteral("pictures.pptx"), presentationParts({
            {"ppt/slides/slide1.xml", slideXml({})},
            {"ppt/slides/slide2.xml", slideXml({"   "})},
            {"ppt/media/image1.png", "\x89PNG"},
        }));
        QCOMPARE(codeOf(pictures), 9);
        QCOMPARE(pictures.pageCount, 2);

        // Without a slide part the code is 8, and the page count stays unset instead of 0.
        const Extraction noSlides = presentation(QStringLiteral("empty.pptx"), presentationParts({}));
        QCOMPARE(codeOf(noSlides), 8);
        QVERIFY(!noSlides.pageCount);

        writeFile(path("damaged.pptx"), "PK\x03\x04 this is not an archive");
        const Extraction damaged = FileProcessor::extractPresentation(path("damaged.pptx"), 32768);
        QCOMPARE(codeOf(damaged), 7);
        QVERIFY(damaged.error->description.startsWith(QStringLiteral("PPTX 解压失败："))); // l10n-ignore
        QVERIFY(!damaged.pageCount);

        // The old binary format is refused by its name alone: the file does not exist.
        const Extraction old = FileProcessor::extractPresentation(path("absent.ppt"), 32768);
        QCOMPARE(codeOf(old), 5);
        QCOMPARE(codeOf(FileProcessor::extractPresentation(path("slides.key"), 32768)), 4);
    }

    void hostileArchives()
    {
        // Entries that climb out of the folder they would be unpacked into, written with python3's
        // zipfile, which stores any name.
        const QString escape = path("escape.pptx");
        // The process id keeps the name apart from that of another run going on at the same time.
        const QString target = QFileInfo(m_dir.path()).dir().filePath(QStringLiteral("velor-escaped-%1.xml").arg(QCoreApplication::applicationPid()));
        // The arguments are the archive, the bare file name and the slide text. The first entry is
        // an ordinary slide, so the refusal comes from the second entry's name with its .. steps,
        // not from the content.
        const QString script = QStringLiteral(
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
            "    z.writestr('ppt/slides/slide1.xml', sys.argv[3])\n"
            "    z.writestr('ppt/slides/../../' + sys.argv[2], sys.argv[3])\n");
        QCOMPARE(QProcess::execute(QStringLiteral("python3"), {"-c", script, escape, QFileInfo(target).fileName(),
                                                              QString::fromUtf8(slideXml({"x"}))}), 0);
        const QStringList tempBefore = QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const Extraction climbed = FileProcessor::extractPresentation(escape, 32768);
        QCOMPARE(codeOf(climbed), 7);
        QVERIFY(!QFileInfo::exists(target));
        // A refused archive may leave no unpacking folder behind. Just the pptx_ names are
        // compared, since other programs may change the temporary folder meanwhile.
        QCOMPARE(QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).filter(QStringLiteral("pptx_")),
                 tempBefore.filter(QStringLiteral("pptx_")));
        QVERIFY(!BoundedZip::isSafeName(QStringLiteral("/etc/passwd")));
        QVERIFY(!BoundedZip::isSafeName(QStringLiteral("ppt\\..\\x")));
        // Two dots within a longer file name are not a step to the parent folder, so the name must
        // be accepted.
        QVERIFY(BoundedZip::isSafeName(QStringLiteral("ppt/slides/slide1..xml")));

        // A slide part that inflates past 16 MiB stops the import at the limit, quickly.
        QByteArray huge = "<a:t>";
        // 17 MiB of one repeated letter deflates to a small archive, so the limit has to apply to
        // the inflated bytes, not to the size on disk.
        huge += QByteArray(17 * 1024 * 1024, 'x');
        huge += "</a:t>";
        QVERIFY(writeZip(path("bomb.pptx"), presentationParts({{"ppt/slides/slide1.xml", huge}})));
        huge.clear();
        const Extraction bomb = FileProcessor::extractPresentation(path("bomb.pptx"), 32768);
        QCOMPARE(codeOf(bomb), 7);

        // More entries than the directory may hold.
        QList<Entry> many;
        // The entries are empty and none is a slide. An archive without slides would give 8, so
        // the code 7 shows that the entry count stopped it first.
        for (int i = 0; i < 10001; ++i)
            many.append({QStringLiteral("ppt/media/%1.bin").arg(i), QByteArray()});
        QVERIFY(writeZip(path("many.pptx"), many));
        QCOMPARE(codeOf(FileProcessor::extractPresentation(path("many.pptx"), 32768)), 7);
    }

    void pdfText_data()
    {
        QTest::addColumn<int>("characters");
        QTest::addColumn<bool>("keptAsText");
        // The threshold is the 200 passed to extractPDF, and it is inclusive: 199 characters are
        // treated as a scan, 200 as text.
        QTest::newRow("199 characters") << 199 << false;
        QTest::newRow("200 characters") << 200 << true;
    }
    void pdfText()
    {
        QFETCH(int, characters);
        QFETCH(bool, keptAsText);
        const QString file = path(QStringLiteral("text-%1.pdf").arg(characters));
        QVERIFY(writePdf(file, {QString(characters, QLatin1Char('x'))}));
        const QString images = path(QStringLiteral("images-%1").arg(characters));
        // After the picture folder come the text limit of 32768, the least text length of 200, at
        // most 3 pictures and a long side of 1024 pixels. Pictures are numbered from 0, so a
        // single page becomes page_0.jpg.
        const Extraction result = FileProcessor::extractPDF(file, images, 32768, 200, 3, 1024, 0.7);
        QCOMPARE(result.pageCount, 1);
        if (keptAsText) {
            QCOMPARE(result.text, QString(characters, QLatin1Char('x')));
            QVERIFY(!result.renderedPagePaths);
        } else {
            QVERIFY(!result.text);
            QCOMPARE(result.renderedPagePaths, QStringList{QDir(images).filePath("page_0.jpg")});
        }
    }

    void scannedPages_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QStringList>("pictures");
        QTest::newRow("two pages") << 2 << QStringList{"page_0.jpg", "page_1.jpg"};
        QTest::newRow("ten pages") << 10 << QStringList{"page_0.jpg", "page_1.jpg", "page_2.jpg"};
    }
    void scannedPages()
    {
        QFETCH(int, pages);
        QFETCH(QStringList, pictures);
        const QString file = path(QStringLiteral("scan-%1.pdf").arg(pages));
        // An empty text makes writePdf draw a filled square, so these pages have no characters to
        // extract.
        QVERIFY(writePdf(file, QStringList(pages, QString())));
        const QString images = path(QStringLiteral("scan-%1").arg(pages));
        const Extraction result = FileProcessor::extractPDF(file, images, 32768, 200, 3, 1024, 0.7);
        // Rendering stops after three pages, but the count still covers the whole document, 10 in
        // the second row.
        QCOMPARE(result.pageCount, pages);
        QVERIFY(!result.text && !result.error);
        QStringList expected;
        for (const QString &name : pictures)
            expected << QDir(images).filePath(name);
        QCOMPARE(result.renderedPagePaths, expected);
        // The folder is listed too, so a fourth picture that was written but not reported would
        // fail the test.
        QCOMPARE(QDir(images).entryList(QDir::Files, QDir::Name), pictures);
    }

    void landscapePagePicture()
    {
        const QString file = path("landscape.pdf");
        QVERIFY(writePdf(file, {QString()}, QSizeF(842, 595)));
        const Extraction result = FileProcessor::extractPDF(file, path("landscape"), 32768, 200, 3, 1024, 0.7);
        QVERIFY(result.renderedPagePaths);
        const QString picture = result.renderedPagePaths->first();
        QImageReader reader(picture);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        // The long side of 842 points becomes 1024 pixels and the short side follows: 595 * 1024 /
        // 842 = 723.6, rounded to 724.
        QCOMPARE(reader.size(), QSize(1024, 724));
        QProcess identify;
        // ImageMagick's identify reads the file independently of Qt and prints format, width and
        // height.
        identify.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %w %h"), picture});
        QVERIFY(identify.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(identify.readAllStandardOutput()).trimmed(), QStringLiteral("JPEG 1024 724"));
    }

    void picturesThatWereNotWritten()
    {
        const QString file = path("scan-3.pdf");
        QVERIFY(writePdf(file, QStringList(3, QString())));
        {
            // The fake is not handed to extractPDF; it acts while it exists. The block ends this
            // one before the next is created.
            FaultyFileSystem files;
            const QString images = path("partly");
            files.unwritable.insert(QDir(images).filePath("page_1.jpg"));
            const Extraction partly = FileProcessor::extractPDF(file, images, 32768, 200, 3, 1024, 0.7);
            // One failed write does not stop the rest. The third picture keeps the number of its
            // page instead of moving up to page_1.
            QCOMPARE(partly.renderedPagePaths, (QStringList{QDir(images).filePath("page_0.jpg"), QDir(images).filePath("page_2.jpg")}));
        }
        FaultyFileSystem files;
        files.failWrites = true;
        const Extraction none = FileProcessor::extractPDF(file, path("none"), 32768, 200, 3, 1024, 0.7);
        // With no picture written there is nothing to return, so the result is an error, though
        // the page count of 3 is kept.
        QCOMPARE(codeOf(none), 2);
        QCOMPARE(none.pageCount, 3);
        QVERIFY(!none.renderedPagePaths);
    }

    void unreadablePdf()
    {
        writeFile(path("locked.pdf"), "%PDF-1.7\nnot really a document");
        const Extraction result = FileProcessor::extractPDF(path("locked.pdf"), path("locked"), 32768, 200, 3, 1024, 0.7);
        // The header looks like a PDF, but no document follows. The load fails before pages are
        // counted or the picture folder is created.
        QCOMPARE(codeOf(result), 1);
        QVERIFY(!result.pageCount);
        QVERIFY(!QFileInfo::exists(path("locked")));
    }
};

// The moc output defines the meta-object of the class above, so its include has to stay below the
// class.
VELOR_TEST(FileProcessorTest)
#include "FileProcessorTest.moc"
