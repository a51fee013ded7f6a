/*
 * Exercises the image cache directly and through the service's prefetch, using real files and a
 * fake HTTP backend. A typical test serves some bytes, describes them in an item by address and
 * SHA-256 digest, runs the prefetch task to its end, then inspects the cache folder and the
 * requests the backend saw. The backend lives for the whole class, while init() resets it and
 * replaces the folders and preferences before each test. Cached files are named after the digest
 * and the address's extension, so most expectations come down to which names exist.
 */
#include "announcements/AnnouncementImageCache.h"
#include "announcements/AnnouncementsAPI.h"
#include "announcements/AnnouncementsService.h"

#include "network/SharedURLSession.h"
#include "platform/files/AtomicFile.h"
#include "platform/preferences/Preferences.h"

#include "support/FakeBackend.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Fills a buffer with a repeatable pattern, so a digest computed from it is the same in each run.
// The values step by 7 modulo 251 from the seed: index 0 gives the seed itself, index 36 gives
// seed + 1 because 252 % 251 is 1. Different seeds give different contents and so different
// digests.
QByteArray bytes(qsizetype size, char seed)
{
    // The buffer may start uninitialised because the loop writes every byte of it.
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(seed + (i * 7) % 251);
    return data;
}

AnnouncementItem::Image image(const QString &url, const QString &sha256)
{
    return {url, sha256, std::nullopt, std::nullopt};
}

// Builds one page per list entry, in order; a nullopt entry makes a page without an image. The
// title and body are fixed fillers.
AnnouncementItem withPages(const QString &id, QList<std::optional<AnnouncementItem::Image>> images)
{
    AnnouncementItem item;
    item.id = id;
    for (auto &picture : images)
        item.pages.append({std::move(picture), QStringLiteral("t"), QStringLiteral("b")});
    return item;
}

// Sets a file size limit for the process while it exists, so that a write fails part-way with
// EFBIG (SIGXFSZ ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The signal has to be ignored before the limit drops: by default SIGXFSZ ends the
        // process, and only when it is ignored does the write return an error instead.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in reverse order, so the signal stays ignored until the old limit is
    // back in force.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

} // namespace

class AnnouncementImageCacheTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<QTemporaryDir> m_folder; // per test: the cache folder is <folder>/cache
    std::unique_ptr<QTemporaryDir> m_served; // files the server answers with
    // Owns the preferences whose raw pointer service() hands to the local store, so it has to stay
    // alive while a service from the same test is in use.
    std::unique_ptr<Preferences> m_preferences;

    [[nodiscard]] QString cacheFolder() const { return m_folder->filePath(QStringLiteral("cache")); }

    // Builds a service around the caller's cache object, so a test can prefetch through the
    // service and then question the very same cache.
    [[nodiscard]] AnnouncementsService service(const std::shared_ptr<AnnouncementImageCache> &images) const
    {
        // Copied into the callback by value, so the callback does not depend on the test object or
        // the backend pointer.
        const QUrl base = m_backend->baseUrl();
        auto api = std::make_shared<AnnouncementsAPI>([base] { return std::optional(base); },
                                                      [] { return std::optional<QString>(); }, QStringLiteral("mac/1(1)"),
                                                      SharedURLSession::shared());
        return AnnouncementsService(api, std::make_shared<AnnouncementsLocalStore>(m_preferences.get()), images);
    }

    // Serves `data` at `path` and returns the image's address.
    QString serve(const QString &path, const QByteArray &data)
    {
        // Hashing the path gives a flat file name. The path itself contains slashes and would name
        // subfolders that do not exist in the served folder.
        const QString file = m_served->filePath(QString::number(qHash(path)));
        if (!AtomicFile::write(file, data))
            qFatal("cannot write the served file");
        // The backend is told the file's location rather than its contents, so the file has to be
        // complete before this call.
        m_backend->respond(QStringLiteral("GET"), path, Json::Value{{"file", file.toStdString()}});
        // The leading slash is dropped so that the path resolves below the base address.
        // "/media/a.png" with its slash would replace the whole path of the base.
        return m_backend->baseUrl().resolved(QUrl(path.mid(1))).toString();
    }

    [[nodiscard]] QStringList cacheEntries() const
    {
        // Hidden and system entries are included so that leftovers such as dot files or dangling
        // links count as well. Sorting by name gives a fixed order to compare with.
        return QDir(cacheFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        // A failure in initTestCase makes Qt Test skip all the test functions, so none of them
        // runs without a backend.
        QVERIFY(m_backend->isRunning());
    }
    void cleanupTestCase() { m_backend.reset(); }
    // Runs before each test function and each data row. Replacing the temporary folders deletes
    // the previous ones with everything in them.
    void init()
    {
        m_backend->reset();
        m_folder = std::make_unique<QTemporaryDir>();
        m_served = std::make_unique<QTemporaryDir>();
        m_preferences = Preferences::inMemory();
    }

    void namesAndKeys_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<QString>("name"); // empty: no file
        const QString digest = QString(64, QLatin1Char('a'));
        // The extension is lower-cased for the file name. The next row shows that a query after it
        // does not count.
        QTest::newRow("PNG in capitals") << "https://x/a.PNG" << digest << digest + ".png";
        QTest::newRow("jpg") << "https://x/a.jpg?v=2" << digest << digest + ".jpg";
        QTest::newRow("jpeg") << "https://x/a.jpeg" << digest << digest + ".jpeg";
        QTest::newRow("webp") << "/media/a.webp" << digest << digest + ".webp";
        // An extension other than the image types in the rows above is replaced by ".img", as is a
        // missing one.
        QTest::newRow("gif") << "https://x/a.gif" << digest << digest + ".img";
        QTest::newRow("no extension") << "https://x/a" << digest << digest + ".img";
        // The blank in the host makes the address invalid, so its ".png" is not used and the name
        // ends in ".img".
        QTest::newRow("unparsable") << "https://x y/a.png" << digest << digest + ".img";
        // The digest is lower-cased, so both spellings lead to the same file.
        QTest::newRow("upper-case digest") << "https://x/a.png" << QString(64, QLatin1Char('A')) << digest + ".png";
        // The name is built from the digest, so a digest that is not exactly 64 hexadecimal digits
        // gives no path at all.
        QTest::newRow("63 digits") << "https://x/a.png" << QString(63, QLatin1Char('a')) << QString();
        QTest::newRow("not hex") << "https://x/a.png" << QString(63, QLatin1Char('a')) + "g" << QString();
    }
    void namesAndKeys()
    {
        QFETCH(QString, url);
        QFETCH(QString, sha256);
        QFETCH(QString, name);
        const AnnouncementImageCache cache(cacheFolder());
        const auto path = cache.filePath(image(url, sha256));
        QCOMPARE(path.has_value(), !name.isEmpty());
        if (path)
            QCOMPARE(*path, cacheFolder() + "/" + name);
        const AnnouncementItem item = withPages(QStringLiteral("a"), {image(url, sha256)});
        QVERIFY(!cache.hasCachedImages(item));
        // An item without images has nothing missing and therefore counts as cached.
        QVERIFY(cache.hasCachedImages(withPages(QStringLiteral("b"), {std::nullopt})));
        // init() creates only the parent folder, so the cache must have made this one itself.
        QVERIFY(QFileInfo(cacheFolder()).isDir());

        // A cache without a folder stays usable: it offers no path and reports nothing as cached.
        const AnnouncementImageCache without(std::nullopt);
        QVERIFY(!without.filePath(image(url, sha256)));
        QVERIFY(!without.hasCachedImages(item));
    }

    void prefetchStoresCheckedImages()
    {
        auto images = std::make_shared<AnnouncementImageCache>(cacheFolder());
        AnnouncementsService announcements = service(images);
        const QByteArray good = bytes(1000, 'a');
        // Exactly at the limit, which is inclusive: this image has to be stored. The test for
        // images over the limit adds one byte.
        const QByteArray exact = bytes(AnnouncementImageCache::kMaxImageBytes, 'b');
        const QString goodDigest = AnnouncementImageCache::sha256Hex(good);
        // Three cases in one item: a good image whose digest is given in capitals, one whose bytes
        // do not match its digest, and one of the largest allowed size.
        const AnnouncementItem item = withPages(QStringLiteral("a"), {
            image(serve(QStringLiteral("/media/good.PNG"), good), goodDigest.toUpper()),
            image(serve(QStringLiteral("/media/wrong.png"), bytes(10, 'c')), AnnouncementImageCache::sha256Hex(bytes(11, 'z'))),
            image(serve(QStringLiteral("/media/exact.jpg"), exact), AnnouncementImageCache::sha256Hex(exact)),
        });
        // The mismatch makes the whole prefetch report false, yet it does not stop the other two
        // images from being stored.
        QVERIFY(!TestHelpers::runTask(announcements.prefetchImages({item}, false), std::chrono::seconds(60)));

        const QString goodFile = cacheFolder() + "/" + goodDigest + ".png";
        const QString exactName = AnnouncementImageCache::sha256Hex(exact) + ".jpg";
        const QStringList entries = cacheEntries();
        // Compared as sets, because the order of the names depends on the digests.
        QCOMPARE(QSet<QString>(entries.begin(), entries.end()), (QSet<QString>{exactName, goodDigest + ".png"}));
        // The digests agree with the system's tool.
        QCOMPARE(TestHelpers::toolOutput(QStringLiteral("sha256sum"), {goodFile}).left(64), goodDigest);
        QCOMPARE(TestHelpers::toolOutput(QStringLiteral("sha256sum"), {cacheFolder() + "/" + exactName}).left(64),
                 AnnouncementImageCache::sha256Hex(exact));
        // The item as a whole is not cached while one of its images is missing, though its first
        // image can already be looked up.
        QVERIFY(!images->hasCachedImages(item));
        QVERIFY(images->cachedFilePath(item.pages[0].image.value()));

        // Cached images are not fetched again.
        const auto before = m_backend->requests().size();
        // Uses only the two images that were stored, so the prefetch succeeds and the request
        // count has to stay the same.
        const AnnouncementItem cached = withPages(QStringLiteral("b"), {item.pages[0].image, item.pages[2].image});
        QVERIFY(TestHelpers::runTask(announcements.prefetchImages({cached}, false)));
        QCOMPARE(m_backend->requests().size(), before);
    }

    void anImageOverTheLimitIsAbortedAndRefused()
    {
        auto images = std::make_shared<AnnouncementImageCache>(cacheFolder());
        AnnouncementsService announcements = service(images);
        // One byte too many, then a body that would take ten minutes to end: only a reply that
        // stops reading once past the limit finishes.
        const QByteArray tooLarge = bytes(AnnouncementImageCache::kMaxImageBytes + 1, 'd');
        // Set up by hand instead of through serve(), since the body has to arrive in timed chunks.
        // The binary part travels as base64 because the script is JSON.
        m_backend->respond(QStringLiteral("GET"), QStringLiteral("/media/large.png"),
                           Json::Value{{"chunks", Json::Value::array({
                                                      Json::Value{{"dataBase64", QByteArray(tooLarge).toBase64().toStdString()}},
                                                      Json::Value{{"data", "x"}, {"delayMs", 600000}},
                                                  })}});
        // The digest matches the oversized bytes, so the size alone is the ground for refusal.
        const AnnouncementItem item = withPages(
            QStringLiteral("a"), {image(QStringLiteral("/media/large.png"), AnnouncementImageCache::sha256Hex(tooLarge))});
        // Well under the request's 30 s time-out.
        QVERIFY(!TestHelpers::runTask(announcements.prefetchImages({item}, false), std::chrono::seconds(25)));
        QVERIFY(cacheEntries().isEmpty());
        // Storing the same bytes directly is refused too, so the limit does not depend on the
        // download path.
        QVERIFY(!images->store(item.pages[0].image.value(), tooLarge));
    }

    void firstPageOnly()
    {
        auto images = std::make_shared<AnnouncementImageCache>(cacheFolder());
        AnnouncementsService announcements = service(images);
        const QByteArray data = bytes(500, 'e');
        const AnnouncementItem item = withPages(
            QStringLiteral("a"), {std::nullopt, image(serve(QStringLiteral("/media/second.webp"), data),
                                                      AnnouncementImageCache::sha256Hex(data))});
        // With the flag set only the first page counts. It has no image, so the prefetch succeeds
        // without a request, although the second page's image is still missing.
        QVERIFY(TestHelpers::runTask(announcements.prefetchImages({item}, true)));
        QVERIFY(m_backend->requests().isEmpty());
        QVERIFY(TestHelpers::runTask(announcements.prefetchImages({item}, false)));
        QCOMPARE(m_backend->requests().size(), 1);
        QVERIFY(images->hasCachedImages(item));
    }

    void withoutAFolderNothingIsFetched()
    {
        auto images = std::make_shared<AnnouncementImageCache>(std::nullopt);
        AnnouncementsService announcements = service(images);
        // The digest is well formed, so it is the absent folder that makes the prefetch fail
        // before a request goes out.
        const AnnouncementItem item = withPages(QStringLiteral("a"), {image(QStringLiteral("/media/a.png"), QString(64, QLatin1Char('a')))});
        QVERIFY(!TestHelpers::runTask(announcements.prefetchImages({item}, false)));
        QVERIFY(m_backend->requests().isEmpty());
    }

    void pruneKeepsTheListedImagesOnly()
    {
        const AnnouncementImageCache cache(cacheFolder());
        const QString a = QString(64, QLatin1Char('a'));
        const QString b = QString(64, QLatin1Char('b'));
        const QString c = QString(64, QLatin1Char('c'));
        for (const QString &name : {a + ".png", b + ".img", c + ".png", QStringLiteral(".hidden")})
            QVERIFY(AtomicFile::write(cacheFolder() + "/" + name, "x"));
        // A folder with another one inside can only go if pruning removes folders recursively.
        QVERIFY(QDir().mkpath(cacheFolder() + "/folder/inner"));
        // A link to a file outside the folder: the link goes, its target stays.
        const QString outside = m_folder->filePath(QStringLiteral("outside.png"));
        QVERIFY(AtomicFile::write(outside, "keep me"));
        QVERIFY(QFile::link(outside, cacheFolder() + "/link.png"));
        // This link points at the parent of the cache folder. Following it during a recursive
        // removal would delete that parent, so only the link itself may go.
        QVERIFY(QFile::link(m_folder->path(), cacheFolder() + "/linked-folder"));

        const AnnouncementItem first = withPages(QStringLiteral("1"), {std::nullopt, image(QStringLiteral("https://x/a.png"), a)});
        // The address has no extension and the digest is in capitals. Pruning has to derive the
        // same name as storing would, the lower-case digest with ".img", or it would delete a
        // listed image.
        const AnnouncementItem second = withPages(QStringLiteral("2"), {image(QStringLiteral("https://x/b"), b.toUpper())});
        cache.prune({first, second});
        // The unlisted image, the hidden file, the folder and both links are gone.
        QCOMPARE(cacheEntries(), (QStringList{a + ".png", b + ".img"}));
        QVERIFY(QFileInfo::exists(outside));
        QVERIFY(QFileInfo(m_folder->path()).isDir());
    }

    void anInterruptedWriteLeavesNoFile()
    {
        auto images = std::make_shared<AnnouncementImageCache>(cacheFolder());
        AnnouncementsService announcements = service(images);
        const QByteArray data = bytes(1'500'000, 'f');
        // serve() writes its 1.5 MB file here, before the limit exists. Inside the block below
        // that write would fail as well.
        const AnnouncementItem item = withPages(
            QStringLiteral("a"), {image(serve(QStringLiteral("/media/big.png"), data), AnnouncementImageCache::sha256Hex(data))});
        // Starts as true, so the check after the block passes only if the task really reported a
        // failure.
        bool stored = true;
        {
            // The download lands in memory; the write of the file stops at 1 MB.
            const FileSizeLimit limit(1'000'000);
            stored = TestHelpers::runTask(announcements.prefetchImages({item}, false), std::chrono::seconds(30));
        }
        QVERIFY(!stored);
        // The listing includes hidden entries, so a partly written temporary file would be noticed
        // too.
        QVERIFY(cacheEntries().isEmpty());
        QVERIFY(!images->hasCachedImages(item));
    }
};

VELOR_TEST(AnnouncementImageCacheTest)
#include "AnnouncementImageCacheTest.moc"
