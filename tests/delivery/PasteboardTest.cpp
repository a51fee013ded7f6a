/*
 * Checks which clipboard types are kept, how a snapshot is cut short, and which text or image a
 * read hands out. The RecentCopy rules mostly work on a plain list of type names, while
 * PasteboardSnapshot and PasteboardReads are given the clipboard itself. Each slot builds its own
 * FakeClipboard, so no contents pass from one slot to the next. Time limits run on a fake clock
 * that the clipboard shares, and size limits on large arrays that are never filled.
 */
#include "delivery/Pasteboard.h"

#include "fakes/FakeClipboard.h"
#include "fakes/FakeTime.h"
#include "platform/files/PrivateTemp.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QUrl>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

using namespace std::chrono_literals;
using namespace TestHelpers;
using Entry = FakeClipboard::Entry;

namespace {

// Zero bytes that cost nothing until touched: the sizes of huge clipboard data without the memory.
QByteArray hugeData(qint64 size)
{
    // One 200 MiB block is allocated on the first call and kept until the process ends, because
    // fromRawData does not copy and the arrays point straight into it. A requested size must stay
    // within that block; the largest here is 96 MiB plus one byte.
    static char *zeros = static_cast<char *>(std::calloc(size_t(200) * 1024 * 1024, 1));
    return QByteArray::fromRawData(zeros, size);
}

// The callers compare only the dimensions after decoding, so the single colour carries no meaning.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The clipboard's type rules, the snapshot around a paste and its limits, and the reads for ask
// requests, on the in-memory clipboard.
class PasteboardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void partition_data()
    {
        // The kept list is compared in order, the extras only by their number.
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<int>("extras");

        // The dropped image does not become an extra either, so extras stays 0.
        QTest::newRow("text and png: the image is not saved")
            << QStringList{"UTF8_STRING", "image/png"} << QStringList{"UTF8_STRING"} << 0;
        // Of several images one is kept, and the other is not counted as an extra.
        QTest::newRow("tiff and bmp") << QStringList{"image/tiff", "image/bmp"} << QStringList{"image/tiff"} << 0;
        // The two text types come last and are still kept, so unknown types ahead of them cannot
        // crowd them out. Of the 60 unknown types 46 remain, which makes 46 + 2 = 48 in all.
        QStringList many;
        for (int i = 0; i < 60; ++i)
            many << QStringLiteral("application/x-unknown-%1").arg(i);
        many << "UTF8_STRING" << "text/plain";
        QTest::newRow("60 unknown and 2 text") << many << QStringList{"UTF8_STRING", "text/plain"} << 46;
        // Markers belong to the kept types, not to the extras, which the snapshot can drop for
        // time or size.
        QTest::newRow("markers kept") << QStringList{"x-kde-passwordManagerHint", "org.nspasteboard.ConcealedType", "text/html"}
                                      << QStringList{"x-kde-passwordManagerHint", "org.nspasteboard.ConcealedType", "text/html"} << 0;
        // Skipped names appear in neither list, so they do not use up room among the extras.
        QTest::newRow("meta targets and promises skipped")
            << QStringList{"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "application/x-file-promise", "text/uri-list"}
            << QStringList{"text/uri-list"} << 0;
        QTest::newRow("html alone is not text: its image is kept")
            << QStringList{"text/html", "image/png", "image/x-icon"} << QStringList{"text/html", "image/png"} << 0;
    }
    void partition()
    {
        QFETCH(QStringList, types);
        QFETCH(QStringList, kept);
        QFETCH(int, extras);
        const RecentCopy::Partition result = RecentCopy::partition(types);
        QCOMPARE(result.kept, kept);
        QCOMPARE(result.extras.size(), extras);
    }

    void preferredImage()
    {
        // The JPEG wins although the TIFF is listed first: the choice follows a ranking, not the
        // order of the list.
        QCOMPARE(RecentCopy::preferredImageType({"image/tiff", "image/jpeg"}), std::optional<QString>("image/jpeg"));
        // A file manager's copy of a PNG file: its name is text, so no image type is preferred.
        QCOMPARE(RecentCopy::preferredImageType({"text/plain", "text/uri-list", "image/png"}), std::nullopt);
    }

    // The text column is what RecentCopy::text returns under the limit, and probed is what
    // probedText returns, which takes no limit. An invalid QVariant stands for no text.
    void textRules_data()
    {
        QTest::addColumn<QList<Entry>>("contents");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<QVariant>("probed");

        const QByteArray secret = "secret";
        // Surrounding white space is returned untouched, unlike in
        // PasteboardReads::pasteboardText, which trims it.
        QTest::newRow("plain") << QList<Entry>{{"UTF8_STRING", " hi \n"}} << qint64(1000) << QVariant(" hi \n") << QVariant(" hi \n");
        QTest::newRow("marked secret") << QList<Entry>{{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", secret}}
                                       << qint64(1000) << QVariant() << QVariant();
        // The hint counts by its value: only "secret" in the row above hides the text, its mere
        // presence does not.
        QTest::newRow("hint that is not secret") << QList<Entry>{{"UTF8_STRING", "x"}, {"x-kde-passwordManagerHint", "public"}}
                                                 << qint64(1000) << QVariant("x") << QVariant("x");
        // This marker works by presence alone, since its data is empty.
        QTest::newRow("concealed marker") << QList<Entry>{{"UTF8_STRING", "x"}, {"org.nspasteboard.ConcealedType", ""}}
                                          << qint64(1000) << QVariant() << QVariant();
        // White space alone counts as no text, even for the probe.
        QTest::newRow("blank") << QList<Entry>{{"UTF8_STRING", " \n\t"}} << qint64(1000) << QVariant() << QVariant();
        // The limit is inclusive and does not count bytes: 1,000 é take 2,000 bytes in UTF-8 and
        // still pass.
        QTest::newRow("1,000 scalars") << QList<Entry>{{"UTF8_STRING", QString(1000, u'é').toUtf8()}} << qint64(1000)
                                       << QVariant(QString(1000, u'é')) << QVariant(QString(1000, u'é'));
        // Replacing one x with the emoji leaves 1,001 code points in 1,002 UTF-16 units, one
        // scalar over the limit. Only text() refuses it; the probe returns it whole.
        const QString astral = QString(1001, u'x').replace(0, 1, QStringLiteral("😀"));
        QTest::newRow("1,001 scalars") << QList<Entry>{{"UTF8_STRING", astral.toUtf8()}} << qint64(1000) << QVariant() << QVariant(astral);
        // A lone byte E9 is é in Latin-1 but not valid UTF-8, so this row fails if STRING is
        // decoded like UTF8_STRING.
        QTest::newRow("Latin-1 STRING only") << QList<Entry>{{"STRING", QByteArray("caf\xe9")}} << qint64(1000)
                                             << QVariant(QStringLiteral("café")) << QVariant(QStringLiteral("café"));
        QTest::newRow("image only") << QList<Entry>{{"image/png", "png"}} << qint64(1000) << QVariant() << QVariant();
    }
    void textRules()
    {
        QFETCH(QList<Entry>, contents);
        QFETCH(qint64, limit);
        QFETCH(QVariant, text);
        QFETCH(QVariant, probed);
        FakeClipboard clipboard;
        clipboard.set(contents);
        const QStringList types = *clipboard.types(1);
        // Keeps a missing text apart from an empty one: nullopt becomes an invalid QVariant, an
        // empty string a valid one.
        const auto asVariant = [](const std::optional<QString> &value) { return value ? QVariant(*value) : QVariant(); };
        QCOMPARE(asVariant(RecentCopy::text(types, limit, clipboard)), text);
        QCOMPARE(asVariant(RecentCopy::probedText(true, types, clipboard)), probed);
        // With false as the first argument the result is empty for every row, even where plain
        // text is there.
        QCOMPARE(RecentCopy::probedText(false, types, clipboard), std::nullopt);
    }

    // When taken is false, take returned nothing at all; an empty savedTypes with taken true is a
    // valid snapshot without items. An empty logged means that no snapshot line may be logged.
    void snapshot_data()
    {
        QTest::addColumn<QList<Entry>>("contents");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QStringList>("savedTypes");
        QTest::addColumn<QString>("logged");

        QTest::newRow("empty clipboard: an empty snapshot") << QList<Entry>{} << true << QStringList{} << QString();
        QTest::newRow("order of the item, image skipped beside text")
            << QList<Entry>{{"text/html", "<b>x</b>"}, {"UTF8_STRING", "x"}, {"image/png", "p"}, {"application/x-custom", "c"}} << true
            << QStringList{"text/html", "UTF8_STRING", "application/x-custom"} << QString();
        // The first read, 100 ms, still fits; the second brings the total to 300 ms and goes over.
        // The html is lost, and so is the quick text/plain behind it, but what was already read is
        // kept.
        QTest::newRow("slow owner: partial last item")
            << QList<Entry>{{"UTF8_STRING", "x", 100ms}, {"text/html", "<b>x</b>", 200ms}, {"text/plain", "x"}} << true
            << QStringList{"UTF8_STRING"} << QStringLiteral("over time on last item");
        // With nothing read before the time ran out there is no partial item to keep, so the whole
        // snapshot fails.
        QTest::newRow("owner that never answers the first type")
            << QList<Entry>{{"UTF8_STRING", "x", 0ms, true}, {"text/plain", "x"}} << false << QStringList{}
            << QStringLiteral("over time on last item");
        // Extras go as a group: x-a is dropped along with the x-b that came too late, while the
        // text stays and the snapshot counts as taken.
        QTest::newRow("slow extras dropped")
            << QList<Entry>{{"UTF8_STRING", "x"}, {"application/x-a", "a", 100ms}, {"application/x-b", "b", 200ms}} << true
            << QStringList{"UTF8_STRING"} << QStringLiteral("extras dropped reason=time");
        // One byte over the limit for a single type. Such a type is passed over without a log
        // line, and the reading goes on to the TIFF.
        QTest::newRow("a type over 96 MiB left out")
            << QList<Entry>{{"image/png", hugeData(PasteboardSnapshot::maxTypeBytes + 1)}, {"image/tiff", "t"}} << true
            << QStringList{"image/tiff"} << QString();
        // Each type is under 96 MiB, but 90 + 80 = 170 MiB is over the total. Both are kept types,
        // so nothing can be given up and the snapshot is abandoned.
        QTest::newRow("over 160 MiB in all: abandoned")
            << QList<Entry>{{"text/html", hugeData(90 * 1024 * 1024)}, {"text/rtf", hugeData(80 * 1024 * 1024)}} << false
            << QStringList{} << QStringLiteral("gave up reason=size items=1/1");
        // The same 170 MiB, but here the second type is an extra, so dropping it brings the total
        // back to 90 MiB.
        QTest::newRow("extras over 160 MiB dropped")
            << QList<Entry>{{"text/html", hugeData(90 * 1024 * 1024)}, {"application/x-a", hugeData(80 * 1024 * 1024)}} << true
            << QStringList{"text/html"} << QStringLiteral("extras dropped reason=size");
    }
    void snapshot()
    {
        QFETCH(QList<Entry>, contents);
        QFETCH(bool, taken);
        QFETCH(QStringList, savedTypes);
        QFETCH(QString, logged);
        FakeTimeScope time;
        LogCapture log;
        FakeClipboard clipboard;
        // The entries' delays must run on the same clock as the snapshot's deadline, so this is
        // set before take.
        clipboard.clock = &time.clock;
        clipboard.set(contents);
        const std::optional<PasteboardSnapshot> snapshot = PasteboardSnapshot::take(clipboard);
        QCOMPARE(snapshot.has_value(), taken);
        if (snapshot) {
            QStringList types;
            for (const PasteboardItemSnapshot &item : snapshot->items) {
                for (const auto &[type, data] : item.dataByType)
                    types << type;
            }
            QCOMPARE(types, savedTypes);
            // An empty snapshot has no item at all, rather than one item without data.
            QCOMPARE(snapshot->items.isEmpty(), savedTypes.isEmpty());
        }
        // Rows without an expected message also prove that the snapshot stays silent.
        if (logged.isEmpty())
            QVERIFY2(log.tagged(QStringLiteral("MAC-TEXT pasteboard snapshot")).isEmpty(), qPrintable(log.messages().join('\n')));
        else
            QVERIFY2(log.contains(logged), qPrintable(log.messages().join('\n')));
    }

    void pasteboardText()
    {
        FakeClipboard clipboard;
        clipboard.setText(QStringLiteral("  word \n"));
        QCOMPARE(PasteboardReads::pasteboardText(clipboard, 8192), std::optional<QString>("word"));
        // The thumb with its skin tone is two code points but one visible character. A limit of 2
        // therefore gives the emoji and the a; counted in code points, the a would be missing.
        clipboard.setText(QStringLiteral("👍🏽ab"));
        QCOMPARE(PasteboardReads::pasteboardText(clipboard, 2), std::optional<QString>("👍🏽a"));
        clipboard.set({{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}});
        QCOMPARE(PasteboardReads::pasteboardText(clipboard, 8192), std::nullopt);
    }

    void pasteboardImage()
    {
        QTemporaryDir dir;
        FakeClipboard clipboard;
        clipboard.set({{"image/png", png(400, 300)}});
        std::optional<QImage> image = PasteboardReads::pasteboardImage(clipboard, 128);
        QVERIFY(image);
        // The longer side is brought down to 128 and the other follows: 300 * 128 / 400 = 96.
        QCOMPARE(image->size(), QSize(128, 96));
        // Secret contents are never handed to a request.
        clipboard.set({{"image/png", png(4, 4)}, {"x-kde-passwordManagerHint", "secret"}});
        QVERIFY(!PasteboardReads::pasteboardImage(clipboard, 128));
        // A file manager's copy: the file list is read, files that are not images are passed over.
        QFile notImage(dir.filePath("notes.txt"));
        QVERIFY(notImage.open(QIODevice::WriteOnly) && notImage.write("text") == 4);
        // Closing writes the buffered bytes to disk before the read below opens the files.
        notImage.close();
        QFile file(dir.filePath("shot.png"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(png(64, 32)) > 0);
        file.close();
        // The text file comes first in the list, so the read succeeds only if it moves on to the
        // second entry.
        const QByteArray uris = QUrl::fromLocalFile(notImage.fileName()).toEncoded() + "\r\n" + QUrl::fromLocalFile(file.fileName()).toEncoded();
        clipboard.set({{"text/plain", "shot.png"}, {"text/uri-list", uris}});
        image = PasteboardReads::pasteboardImage(clipboard, 1280);
        QVERIFY(image);
        // The limit of 1280 is larger than the image, which is not scaled up.
        QCOMPARE(image->size(), QSize(64, 32));
    }

    void imageFile()
    {
        QTemporaryDir dir;
        PrivateTemp::setFolderForTesting(dir.path());
        // The folder setting is global, and a failing QVERIFY returns early, so a guard puts it
        // back for the other tests on every way out.
        const auto restore = qScopeGuard([] { PrivateTemp::setFolderForTesting({}); });
        FakeClipboard clipboard;
        clipboard.set({{"image/png", png(40, 30)}});
        const std::optional<QString> path = PasteboardReads::saveClipboardImageToTemporaryFile(clipboard, 20);
        QVERIFY(path);
        QVERIFY(path->startsWith(dir.path() + "/VelorMacClipboardImages/"));
        // Neither the group nor others may read the file, since it holds what the user copied.
        QCOMPARE(QFileInfo(*path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
        // The clipboard held a PNG, and the file is read back as JPEG. The limit of 20 turns 40 x
        // 30 into 20 x 15.
        QImage saved(*path, "JPEG");
        QCOMPARE(saved.size(), QSize(20, 15));
        // The next start removes what a run left behind.
        PasteboardReads::removeLeftoverImages();
        QVERIFY(!QFile::exists(*path));
    }
};

VELOR_TEST(PasteboardTest)
#include "PasteboardTest.moc"
