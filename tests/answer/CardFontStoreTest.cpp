/*
 * Drives a CardFontStore against fake networking, a fake registrar, a fake clock and a real
 * temporary folder. A test sets what the fetcher answers and serves, runs sync or refresh, then
 * compares the log, the folder listing, the registrar's calls and the state read back from disk.
 * Harness holds all of these, and make() has to come before sync, refresh or install, which go
 * through the store it builds. Building the store already tidies the folder and registers the font
 * it keeps, so tests of that step write their files first and then call make().
 */
#include "answer/CardFontStore.h"
#include "fakes/FakeTime.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "fakes/CardFontFakes.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

const QByteArray kFontA = fakeFontBytes("OTTO", "aaaa");
// The length is given because the tag holds zero bytes, at which a view made from the bare literal
// would end. The tests expect a font with this tag to be stored as .ttf, and one with "OTTO" as
// .otf.
const QByteArray kFontB = fakeFontBytes(QByteArrayView("\x00\x01\x00\x00", 4), "bbbb");
const QUrl kBase(QStringLiteral("https://api.example.com/v1/"));
const QString kStamp = QStringLiteral("412|1700000000");

QString otf(const QByteArray &bytes) { return sha256Of(bytes) + QStringLiteral(".otf"); }
QString ttf(const QByteArray &bytes) { return sha256Of(bytes) + QStringLiteral(".ttf"); }

// One card-font folder with a store over fakes, on a fake clock.
struct Harness {
    TestHelpers::TemporaryHome home;
    FakeTimeScope time;
    QString directory = home.filePath(QStringLiteral("card-fonts"));
    std::shared_ptr<FakeCardFontFetcher> fetcher = std::make_shared<FakeCardFontFetcher>();
    std::shared_ptr<FakeCardFontRegistrar> registrar = std::make_shared<FakeCardFontRegistrar>();
    QStringList log;
    // Declared last, so it is destroyed first, while the log, clock and folder it uses still
    // exist.
    std::unique_ptr<CardFontStore> store;

    Harness() { QDir().mkpath(directory); }

    CardFontStore &make(const QString &stamp = kStamp)
    {
        CardFontStore::Parts parts;
        parts.directory = directory;
        parts.fetcher = fetcher;
        parts.registrar = registrar;
        // The callback holds this Harness's address, so a Harness must stay where it was made
        // while its store lives.
        parts.log = [this](const QString &line) { log.append(line); };
        parts.installStamp = stamp;
        store = std::make_unique<CardFontStore>(std::move(parts));
        return *store;
    }
    void sync() { TestHelpers::runTask(store->sync(kBase)); }
    void refresh() { TestHelpers::runTask(store->refresh(kBase)); }

    [[nodiscard]] QStringList listing() const
    {
        // Hidden entries are listed too, so a temporary file left behind would show. Sorted by
        // name, a font's hex digest comes before "state.json".
        return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    [[nodiscard]] QString path(const QString &name) const { return QDir(directory).filePath(name); }
    [[nodiscard]] CardFontState fileState() const { return CardFontState::read(path(QStringLiteral("state.json"))); }
    void writeState(const CardFontState &state) const
    {
        QFile file(path(QStringLiteral("state.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(state.encode());
    }
    void writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Sets the file's modification time an hour back.
    void age(const QString &name) const
    {
        // ReadWrite, because WriteOnly alone would empty the file while opening it.
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Counts from the real clock, as the system stamps the other files with real time, not
        // with the fake clock's.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    [[nodiscard]] double now() const { return time.clock.nowSecondsSince1970(); }

    // Installs `bytes` through a run, then forgets the log and calls.
    void install(const QByteArray &bytes)
    {
        fetcher->answer = [bytes] { return remoteFontFor(bytes); };
        fetcher->body = [bytes] { return bytes; };
        sync();
        // Clears the list of calls but not the set of registered fonts: the font stays registered,
        // while the counts in the test start from zero. The answer and body stay set until the
        // test replaces them.
        log.clear();
        registrar->calls.clear();
        fetcher->fetchCount = fetcher->downloadCount = 0;
    }
};

} // namespace

// The card-font store: one check with the backend and each of its outcomes, the start-up tidy,
// the throttle and the single flight.
class CardFontStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fetchFailureChangesNothing()
    {
        Harness h;
        h.make();
        // The return type is spelled out because a lambda that only throws would be deduced to
        // return void.
        h.fetcher->answer = []() -> std::optional<RemoteCardFont> { throw CardFontFetchError("cards/font: bad server response (HTTP 500)"); };
        h.sync();
        QCOMPARE(h.log, QStringList{QStringLiteral("CARD-FONT: 问接口失败,保持现状:cards/font: bad server response (HTTP 500)")});
        // Not even a state file: a failed question is not recorded as a settled check.
        QCOMPARE(h.listing(), QStringList());
        QCOMPARE(h.fetcher->downloadCount, 0);
    }

    void registersANewFont()
    {
        Harness h;
        h.make();
        h.fetcher->answer = [] { return remoteFontFor(kFontA); };
        h.fetcher->body = [] { return kFontA; };
        h.sync();
        // The fake font is 64 bytes long, hence the number in the log and left(63) for a body one
        // byte short.
        QCOMPARE(h.log, QStringList{QStringLiteral("CARD-FONT: 已启用 %1(64 字节)").arg(sha256Of(kFontA).left(8))});
        QCOMPARE(h.listing(), (QStringList{otf(kFontA), QStringLiteral("state.json")}));
        QCOMPARE(h.registrar->registered, QSet<QString>{otf(kFontA)});
        const CardFontState state = h.fileState();
        QCOMPARE(state.current, (CardFontState::Current{sha256Of(kFontA), otf(kFontA), QStringLiteral("PS-") + otf(kFontA).left(8)}));
        QCOMPARE(state.failure, std::nullopt);
        QCOMPARE(state.settledAt, h.now());
        QCOMPARE(h.store->current(), state.current);
    }

    void noFontRemovesTheInstalledOne()
    {
        Harness h;
        h.make();
        h.install(kFontA);
        h.fetcher->answer = [] { return std::nullopt; };
        h.time.clock.advance(10s);
        h.sync();
        QCOMPARE(h.log, QStringList{QStringLiteral("CARD-FONT: 后台恢复默认字体,本地那份已删")});
        QCOMPARE(h.listing(), QStringList{QStringLiteral("state.json")});
        QVERIFY(h.registrar->registered.isEmpty());
        QCOMPARE(h.fileState(), (CardFontState{std::nullopt, std::nullopt, h.now()}));
        QFile written(h.path(QStringLiteral("state.json")));
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The exact bytes: absent fields are left out, not written as null, and a whole number of
        // seconds has no decimal point.
        QCOMPARE(written.readAll(), QByteArray("{\"settledAt\":") + QByteArray::number(qint64(h.now())) + "}");

        // Nothing installed any more: a second run says nothing and only settles.
        h.log.clear();
        // A remembered failure is seeded to show that an answer of no font clears it as well.
        h.writeState(CardFontState{std::nullopt, CardFontFailure{sha256Of(kFontB), h.now(), kStamp}, std::nullopt});
        h.sync();
        QCOMPARE(h.log, QStringList());
        QCOMPARE(h.fileState(), (CardFontState{std::nullopt, std::nullopt, h.now()}));
    }

    void sameFontSettlesWithoutDownloading()
    {
        Harness h;
        h.make();
        h.install(kFontA);
        h.time.clock.advance(20s);
        h.fetcher->answer = [] {
            RemoteCardFont font = remoteFontFor(kFontA);
            // The digest arrives in upper case and still has to match the stored lower-case one;
            // otherwise the font would be downloaded again.
            font.sha256 = font.sha256.toUpper();
            return font;
        };
        h.sync();
        QCOMPARE(h.fetcher->downloadCount, 0);
        QCOMPARE(h.log, QStringList());
        QCOMPARE(h.fileState().settledAt, h.now());
        QCOMPARE(h.registrar->calls, QStringList());
    }

    void downloadFailureClearsSettledAt()
    {
        Harness h;
        h.make();
        // An earlier settledAt is put in place, so the empty state at the end proves it was
        // cleared and not merely never set. No failure is recorded either, unlike after a refused
        // download, so nothing holds back the next try.
        h.writeState(CardFontState{std::nullopt, std::nullopt, h.now() - 1000});
        h.fetcher->answer = [] { return remoteFontFor(kFontA); };
        h.fetcher->body = []() -> QByteArray { throw FileDownload::Error(FileDownload::Error::Kind::badResponse, QStringLiteral("bad server response (HTTP 404)"), 404); };
        h.sync();
        QCOMPARE(h.log, QStringList{QStringLiteral("CARD-FONT: 没下下来(下次再试):bad server response (HTTP 404)")});
        QCOMPARE(h.fileState(), CardFontState());
        QCOMPARE(h.listing(), QStringList{QStringLiteral("state.json")});
    }

    void refusedDownloads_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("one byte too long") << kFontA + "x";
        QTest::newRow("one byte short") << kFontA.left(63);
        QTest::newRow("other digest") << fakeFontBytes("OTTO", "cccc");
        // A marker, not the body served: the test swaps in a whole collection below.
        QTest::newRow("font collection") << QByteArray("ttcf");
    }
    void refusedDownloads()
    {
        QFETCH(QByteArray, body);
        QByteArray served = body;
        QByteArray announced = kFontA;
        if (body == "ttcf") { // a collection whose size and digest are right
            served = fakeFontBytes("ttcf", "dddd");
            announced = served;
        }
        Harness h;
        h.make();
        h.fetcher->answer = [announced] { return remoteFontFor(announced); };
        h.fetcher->body = [served] { return served; };
        h.sync();
        QCOMPARE(h.log, QStringList{QStringLiteral("CARD-FONT: 校验不过或不是 TTF / OTF,丢弃 ") + sha256Of(announced).left(8)});
        QCOMPARE(h.listing(), QStringList{QStringLiteral("state.json")});
        // Both are set: the run counts as settled, and the failure keeps the announced digest, the
        // time and the stamp.
        QCOMPARE(h.fileState(), (CardFontState{std::nullopt, CardFontFailure{sha256Of(announced), h.now(), kStamp}, h.now()}));

        // Remembered for a day under this build: settled without a download.
        h.log.clear();
        h.time.clock.advance(86'399s);
        h.sync();
        QCOMPARE(h.fetcher->downloadCount, 1);
        QCOMPARE(h.log, QStringList());
        // Settling moves settledAt but keeps the failure's first time. That is why one more
        // second, 86'400 after the refusal, is enough for a new try.
        QVERIFY(h.fileState().failure.has_value());
        QCOMPARE(h.fileState().settledAt, h.now());
        // A day later it is tried again.
        h.time.clock.advance(1s);
        h.sync();
        QCOMPARE(h.fetcher->downloadCount, 2);
    }

    void newInstallStampRetriesAFailedFont()
    {
        Harness h;
        // The failure is 60 seconds old, well within the day, so the different stamp is what
        // allows the retry.
        h.writeState(CardFontState{std::nullopt, CardFontFailure{sha256Of(kFontA), h.now() - 60, kStamp}, std::nullopt});
        h.make(QStringLiteral("413|1700009999"));
        h.fetcher->answer = [] { return remoteFontFor(kFontA); };
        h.fetcher->body = [] { return kFontA; };
        h.sync();
        QCOMPARE(h.fetcher->downloadCount, 1);
        QCOMPARE(h.fileState().current->fileName, otf(kFontA));
        QCOMPARE(h.fileState().failure, std::nullopt);
    }

    void moveFailureClearsSettledAtQuietly()
    {
        Harness h;
        h.make();
        // A folder in the way of the font's name: the rename cannot replace it.
        QDir().mkpath(h.path(otf(kFontA) + QStringLiteral("/inside")));
        h.writeState(CardFontState{std::nullopt, std::nullopt, h.now() - 1000});
        h.fetcher->answer = [] { return remoteFontFor(kFontA); };
        h.fetcher->body = [] { return kFontA; };
        h.sync();
        // The state ends up as after a failed download, but here no log line is written.
        QCOMPARE(h.log, QStringList());
        QCOMPARE(h.fileState(), CardFontState());
        // The folder in the way is still there and the downloaded temporary file is gone.
        QCOMPARE(h.listing(), (QStringList{otf(kFontA), QStringLiteral("state.json")}));
        QVERIFY(QFileInfo(h.path(otf(kFontA))).isDir());
    }

    void refusedRegistrationKeepsThePreviousFont()
    {
        Harness h;
        h.make();
        h.install(kFontA);
        h.registrar->refused.insert(ttf(kFontB));
        h.fetcher->answer = [] { return remoteFontFor(kFontB); };
        h.fetcher->body = [] { return kFontB; };
        h.sync();
        QCOMPARE(h.log, QStringList{QStringLiteral("CARD-FONT: 系统不认这款字体,丢弃 %1:descriptors nil; cgfont nil").arg(sha256Of(kFontB).left(8))});
        // The old font is unregistered before the new one is tried, so a refusal has to register
        // it again, or no card font would be active.
        QCOMPARE(h.registrar->calls, (QStringList{QStringLiteral("unregister ") + otf(kFontA), QStringLiteral("register ") + ttf(kFontB),
                                                  QStringLiteral("register ") + otf(kFontA)}));
        QCOMPARE(h.registrar->registered, QSet<QString>{otf(kFontA)});
        QCOMPARE(h.listing(), (QStringList{otf(kFontA), QStringLiteral("state.json")}));
        const CardFontState state = h.fileState();
        QCOMPARE(state.current->fileName, otf(kFontA));
        // The failure sits beside the old current font: B is remembered as refused while A stays
        // in use.
        QCOMPARE(state.failure, (CardFontFailure{sha256Of(kFontB), h.now(), kStamp}));
        QCOMPARE(state.settledAt, h.now());
    }

    void replacesTheOldFontAfterRegistering()
    {
        Harness h;
        h.make();
        h.install(kFontA);
        h.fetcher->answer = [] { return remoteFontFor(kFontB); };
        h.fetcher->body = [] { return kFontB; };
        h.sync();
        QCOMPARE(h.registrar->calls, (QStringList{QStringLiteral("unregister ") + otf(kFontA), QStringLiteral("register ") + ttf(kFontB)}));
        // An accepted font needs no third registrar call, and the old file leaves the folder.
        QCOMPARE(h.listing(), (QStringList{ttf(kFontB), QStringLiteral("state.json")}));
    }

    // A torn file already at the font's name is replaced, never trusted.
    void truncatedDestinationIsReplaced()
    {
        Harness h;
        h.make();
        // 20 of the 64 bytes, written after make() so the start-up tidy has not seen it. An
        // existing name must not count as proof of its content.
        h.writeFile(otf(kFontA), kFontA.left(20));
        h.fetcher->answer = [] { return remoteFontFor(kFontA); };
        h.fetcher->body = [] { return kFontA; };
        h.sync();
        QFile installed(h.path(otf(kFontA)));
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QCOMPARE(installed.readAll(), kFontA);
        QCOMPARE(h.fileState().current->fileName, otf(kFontA));
        QCOMPARE(h.listing(), (QStringList{otf(kFontA), QStringLiteral("state.json")}));
    }

    // A damaged state file naming a path outside the folder never leads to touching it.
    void foreignNameInStateTouchesNothingOutside()
    {
        Harness h;
        const QString outside = h.home.filePath(QStringLiteral("x"));
        {
            QFile file(outside);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep");
        }
        h.make();
        // From the card-fonts folder this name leads to the file x beside it.
        h.writeState(CardFontState{CardFontState::Current{sha256Of(kFontA), QStringLiteral("../x"), QStringLiteral("PS")}, std::nullopt, std::nullopt});
        h.fetcher->answer = [] { return std::nullopt; };
        h.sync();
        QVERIFY(QFile::exists(outside));
        // The record counts as nothing installed: no unregister call and, as with an empty state,
        // no log line.
        QCOMPARE(h.registrar->calls, QStringList());
        QCOMPARE(h.log, QStringList());
    }

    void restoreKeepsThePreferredFontOnly()
    {
        Harness h;
        const QByteArray older = fakeFontBytes("OTTO", "1111");
        h.writeFile(otf(kFontA), kFontA);
        h.writeFile(otf(older), older);
        h.writeFile(QStringLiteral("card-font-1234.download"), "partial");
        // Right content, but an upper-case name: the tidy removes it.
        h.writeFile(otf(kFontA).toUpper(), kFontA);
        // With no font recorded, the newer file is preferred, so the aged one is deleted.
        h.age(otf(older));
        // This time must survive the tidy, which is no check with the backend.
        h.writeState(CardFontState{std::nullopt, std::nullopt, 1234.5});
        h.make();
        QCOMPARE(h.listing(), (QStringList{otf(kFontA), QStringLiteral("state.json")}));
        QCOMPARE(h.registrar->registered, QSet<QString>{otf(kFontA)});
        QCOMPARE(h.fileState(), (CardFontState{CardFontState::Current{sha256Of(kFontA), otf(kFontA), QStringLiteral("PS-") + otf(kFontA).left(8)}, std::nullopt, 1234.5}));
    }

    void restorePrefersTheRecordedFont()
    {
        Harness h;
        const QByteArray older = fakeFontBytes("OTTO", "1111");
        h.writeFile(otf(kFontA), kFontA);
        h.writeFile(otf(older), older);
        // The recorded font is made the older one, so age alone would choose the other. The record
        // has to win, and the newer file is deleted.
        h.age(otf(older));
        h.writeState(CardFontState{CardFontState::Current{sha256Of(older), otf(older), QStringLiteral("PS")}, std::nullopt, std::nullopt});
        h.make();
        QCOMPARE(h.listing(), (QStringList{otf(older), QStringLiteral("state.json")}));
        QCOMPARE(h.store->current()->fileName, otf(older));
    }

    void refreshThrottle()
    {
        Harness h;
        h.make();
        h.refresh(); // never settled: runs
        QCOMPARE(h.fetcher->fetchCount, 1);
        // 299 s after the last check is held back, 300 s is not, so the limit itself already runs.
        h.time.clock.advance(299s);
        h.refresh();
        QCOMPARE(h.fetcher->fetchCount, 1);
        h.time.clock.advance(1s);
        h.refresh();
        QCOMPARE(h.fetcher->fetchCount, 2);
        // The clock set back before the last check: runs.
        h.time.clock.setWallMs(h.time.clock.nowMs() - 3'600'000);
        h.refresh();
        QCOMPARE(h.fetcher->fetchCount, 3);
    }

    void concurrentSyncsShareOneRun()
    {
        Harness h;
        h.make();
        // The gate holds the fetch open until setValue(), so both calls are under way at the same
        // time.
        auto [gate, open] = SharedTask<void>::create();
        h.fetcher->gate = gate;
        h.fetcher->answer = [] { return remoteFontFor(kFontA); };
        h.fetcher->body = [] { return kFontA; };
        QCoro::Task<> first = h.store->sync(kBase);
        QCoro::Task<> second = h.store->sync(kBase);
        // Tasks start running when created, so the store is already busy before anything waits on
        // them.
        QVERIFY(h.store->isRunning());
        open.setValue();
        TestHelpers::runTask(std::move(first));
        TestHelpers::runTask(std::move(second));
        QCOMPARE(h.fetcher->fetchCount, 1);
        QCOMPARE(h.fetcher->downloadCount, 1);
        QVERIFY(!h.store->isRunning());
    }

    void withoutFolderNothingHappens()
    {
        FakeTimeScope time;
        auto fetcher = std::make_shared<FakeCardFontFetcher>();
        // Parts is filled by hand, as Harness sets a directory; left out, it stops even a direct
        // sync before the fetcher is asked.
        CardFontStore::Parts parts;
        parts.fetcher = fetcher;
        parts.registrar = std::make_shared<FakeCardFontRegistrar>();
        parts.log = [](const QString &) {};
        CardFontStore store(std::move(parts));
        TestHelpers::runTask(store.refresh(kBase));
        TestHelpers::runTask(store.sync(kBase));
        QCOMPARE(fetcher->fetchCount, 0);
    }
};

VELOR_TEST(CardFontStoreTest)
#include "CardFontStoreTest.moc"
