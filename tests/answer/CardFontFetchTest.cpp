/*
 * Drives the card-font fetcher and store over HTTP against a fake backend. The backend's canned
 * answers are set first; then a fetch, a download or a full sync runs to its end, and the test
 * looks at what the backend received, the log lines and the files left in a temporary folder. The
 * install test goes one step further and has a separate runtime load the font from that folder. An
 * installed font lands in the application's font database, so that test unregisters it at the end.
 */
#include "answer/CardFontFetcher.h"
#include "answer/CardFontRuntime.h"
#include "answer/CardFontStore.h"
#include "core/BundleInfo.h"
#include "network/FileDownload.h"
#include "support/FakeBackend.h"
#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "fakes/CardFontFakes.h"
#include "CardFontTestFonts.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QRawFont>
#include <QtTest>

namespace {

// The digest is always that of the real bytes, while the size is the caller's to choose, so a test
// can announce a wrong length alone. The path is resolved against the backend's base URL, so the
// answer carries an absolute URL.
Json::Value fontAnswer(const FakeBackend &backend, const QString &path, const QByteArray &bytes, qint64 announced)
{
    return {{"json", {{"font", {{"id", "f1"}, {"name", "Card"}, {"url", Json::utf8(backend.baseUrl().resolved(QUrl(path)).toString())},
                                {"bytes", announced}, {"sha256", Json::utf8(sha256Of(bytes))}}}}}};
}

} // namespace

// The card font against the loopback fake backend: the question, downloads, and whole installs
// with real fonts, the font database and the runtime.
class CardFontFetchTest : public QObject {
    Q_OBJECT

    QNetworkAccessManager m_ask;

    // Member order matters: directory is built from home, and the log callback holds this and
    // writes to log, so store comes last and is destroyed first. An Installer must stay where it
    // was built.
    struct Installer {
        TestHelpers::TemporaryHome home;
        QString directory = home.filePath(QStringLiteral("card-fonts"));
        QStringList log;
        std::unique_ptr<CardFontStore> store;
        explicit Installer(QNetworkAccessManager &ask)
        {
            QDir().mkpath(directory);
            CardFontStore::Parts parts;
            parts.directory = directory;
            parts.fetcher = std::make_shared<ApiCardFontFetcher>(ask, FileDownload::session());
            parts.registrar = std::make_shared<CardFontRegistrar>();
            parts.log = [this](const QString &line) { log.append(line); };
            // A constant stamp, so repeated syncs run under the same one.
            parts.installStamp = QStringLiteral("1|1");
            store = std::make_unique<CardFontStore>(std::move(parts));
        }
        // Hidden files count too, so a leftover temporary file would show. Sorted by name, a hex
        // digest comes before state.json.
        [[nodiscard]] QStringList listing() const { return QDir(directory).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    };

    static int countOf(const FakeBackend &backend, const QString &path)
    {
        int count = 0;
        for (const FakeBackend::Request &request : backend.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

private Q_SLOTS:
    void asksWithTheClientHeaders()
    {
        FakeBackend backend;
        QVERIFY(backend.isRunning());
        // With no short version the header carries a question mark in its place, giving
        // mac/?(412).
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kShortVersion), std::nullopt);
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kBuildVersion), QStringLiteral("412"));
        TestHelpers::L10nScope english(AppLanguage::english);
        backend.respond(QStringLiteral("GET"), QStringLiteral("/api/cards/font"), FakeBackend::answer(200, R"({"font": null})"));
        ApiCardFontFetcher fetcher(m_ask, FileDownload::session());
        // The base path is kept: api becomes /api/cards/font. A null font is a valid answer and
        // yields nullopt, not an error.
        QCOMPARE(TestHelpers::runTask(fetcher.fetchFont(backend.baseUrl().resolved(QUrl(QStringLiteral("api"))))), std::nullopt);
        // Cleared before the header checks, because a failing QCOMPARE returns from the test at
        // once.
        BundleInfo::clearOverrides();
        const auto requests = backend.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, QStringLiteral("/api/cards/font"));
        QCOMPARE(requests[0].headers.value(QStringLiteral("x-velor-client")), QStringLiteral("mac/?(412)"));
        QCOMPARE(requests[0].headers.value(QStringLiteral("x-velor-locale")), QStringLiteral("en"));
        QVERIFY(!requests[0].headers.contains(QStringLiteral("authorization")));
    }

    void refusedAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("304") << 304 << QByteArray() << QStringLiteral("cards/font: bad server response (HTTP 304)");
        // The body would decode, so it is the status alone that gets this answer refused.
        QTest::newRow("500") << 500 << QByteArray(R"({"font": null})") << QStringLiteral("cards/font: bad server response (HTTP 500)");
        QTest::newRow("no font key") << 200 << QByteArray("{}") << QStringLiteral("cards/font: no font key");
    }
    void refusedAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        FakeBackend backend;
        backend.respond(QStringLiteral("GET"), QStringLiteral("/cards/font"), FakeBackend::answer(status, body));
        ApiCardFontFetcher fetcher(m_ask, FileDownload::session());
        // runTask passes the task's exception on to the caller. QFAIL returns from the test, so
        // reaching it means that nothing was thrown.
        try {
            (void)TestHelpers::runTask(fetcher.fetchFont(backend.baseUrl()));
            QFAIL("no error");
        } catch (const std::exception &failure) {
            QCOMPARE(QString::fromUtf8(failure.what()), error);
        }
    }

    void failedDownloadLeavesNoFile()
    {
        FakeBackend backend;
        TestHelpers::TemporaryHome home;
        backend.respond(QStringLiteral("GET"), QStringLiteral("/fonts/card.otf"), FakeBackend::answer(404, "missing"));
        ApiCardFontFetcher fetcher(m_ask, FileDownload::session());
        try {
            (void)TestHelpers::runTask(fetcher.download(backend.baseUrl().resolved(QUrl(QStringLiteral("fonts/card.otf"))), home.path(), 100));
            QFAIL("no error");
        } catch (const FileDownload::Error &failure) {
            QCOMPARE(failure.kind(), FileDownload::Error::Kind::badResponse);
            QCOMPARE(failure.status(), 404);
        }
        QCOMPARE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void installsAndTheRuntimeDrawsWithIt_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("postScriptName");
        QTest::newRow("OpenType") << garamondFile() << QStringLiteral("otf") << QStringLiteral("EBGaramond12-Regular");
        QTest::newRow("TrueType") << dejaVuFile() << QStringLiteral("ttf") << QStringLiteral("DejaVuSans");
    }
    void installsAndTheRuntimeDrawsWithIt()
    {
        QFETCH(QString, source);
        QFETCH(QString, extension);
        QFETCH(QString, postScriptName);
        QVERIFY(!source.isEmpty());
        const QByteArray bytes = fileBytes(source);
        FakeBackend backend;
        // The URL has no extension, so the .otf or .ttf expected below cannot be taken from it.
        backend.respond(QStringLiteral("GET"), QStringLiteral("/cards/font"), fontAnswer(backend, QStringLiteral("fonts/card"), bytes, bytes.size()));
        backend.respond(QStringLiteral("GET"), QStringLiteral("/fonts/card"), Json::Value{{"file", Json::utf8(source)}});
        Installer installer(m_ask);
        TestHelpers::runTask(installer.store->sync(backend.baseUrl()), std::chrono::seconds(60));
        const QString digest = sha256Of(bytes);
        // The line says enabled, then gives the first 8 digits of the digest and the size in
        // bytes.
        QCOMPARE(installer.log, QStringList{QStringLiteral("CARD-FONT: 已启用 %1(%2 字节)").arg(digest.left(8)).arg(bytes.size())});
        QCOMPARE(installer.listing(), (QStringList{digest + QLatin1Char('.') + extension, QStringLiteral("state.json")}));
        const CardFontState state = CardFontState::read(QDir(installer.directory).filePath(QStringLiteral("state.json")));
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE(state.current, (CardFontState::Current{digest, digest + QLatin1Char('.') + extension, postScriptName}));

        // Has a registrar of its own and gets only the folder, so it must find the font through
        // the files that the store left there.
        CardFontRuntime runtime(installer.directory, std::make_shared<CardFontRegistrar>(), [] { return 1.0; });
        const std::optional<QFont> font = runtime.font(12);
        QVERIFY(font);
        // Qt quietly picks another family when a match fails, so the name is read from the font
        // actually chosen.
        QCOMPARE(CardFontRegistrar::postScriptName(QRawFont::fromFont(*font).fontTable("name")), postScriptName);
        QCOMPARE(runtime.currentSHA256(), digest);
        // The font database outlives this test, so the face is taken out before the next one runs.
        CardFontRegistrar().unregisterFont(QDir(installer.directory).filePath(digest + QLatin1Char('.') + extension));
    }

    void refusedFilesAreRemembered_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("shortBy"); // the answer announces this many bytes fewer than are sent
        // For a file of 1000 bytes the answer would say 999; digest and type are right, so only
        // the length can be at fault.
        QTest::newRow("one byte too long") << garamondFile() << 1;
        // Size and digest are right here, so the refusal must come from the file type.
        QTest::newRow("font collection") << notoCollectionFile() << 0;
    }
    void refusedFilesAreRemembered()
    {
        QFETCH(QString, source);
        QFETCH(int, shortBy);
        QVERIFY(!source.isEmpty());
        const QByteArray bytes = fileBytes(source);
        FakeBackend backend;
        backend.respond(QStringLiteral("GET"), QStringLiteral("/cards/font"), fontAnswer(backend, QStringLiteral("fonts/card"), bytes, bytes.size() - shortBy));
        backend.respond(QStringLiteral("GET"), QStringLiteral("/fonts/card"), Json::Value{{"file", Json::utf8(source)}});
        Installer installer(m_ask);
        TestHelpers::runTask(installer.store->sync(backend.baseUrl()), std::chrono::seconds(60));
        QCOMPARE(installer.log, QStringList{QStringLiteral("CARD-FONT: 校验不过或不是 TTF / OTF,丢弃 ") + sha256Of(bytes).left(8)});
        QCOMPARE(installer.listing(), QStringList{QStringLiteral("state.json")});
        // The second sync asks again, hence two questions, but the refused digest is not fetched a
        // second time, hence one download.
        TestHelpers::runTask(installer.store->sync(backend.baseUrl()), std::chrono::seconds(60));
        QCOMPARE(countOf(backend, QStringLiteral("/cards/font")), 2);
        QCOMPARE(countOf(backend, QStringLiteral("/fonts/card")), 1);
    }
};

VELOR_TEST(CardFontFetchTest)
#include "CardFontFetchTest.moc"
