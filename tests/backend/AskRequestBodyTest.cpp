/*
 * Pins the exact bytes makeAskMultipartBody() produces, and the JSON that makeAskContext() and
 * makeAskKnowledgeParts() contribute to it. Expected bodies are joined from literal parts and
 * compared whole, so part order, header order and escaping are all fixed. Rows for the context
 * carry a lambda that edits a default request and an optional environment; one shared test then
 * encodes the outcome with sorted keys. Before each test or row, init() makes a temporary home
 * first and only then derives the image folder and the snapshot's container, beneath which the
 * tests write their page files.
 */
#include "backend/AskRequest.h"
#include "core/Text.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/files/StandardLocations.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <functional>

namespace {

using Arrange = std::function<void(AskRequest &, std::optional<AskEnvironment> &)>;

const QString kBoundary = QStringLiteral("Boundary-11111111-2222-3333-4444-555555555555");
// The length is given because the bytes end in a NUL: 4 for OPUS, 2 for the line break, 2 dashes
// and the NUL make 9. Measured as a C string the literal would stop at 8. The line break followed
// by dashes resembles the start of a boundary line and must still pass through unchanged.
const AudioUploadPart kAudio{QByteArray("OPUS\r\n--\0", 9), QStringLiteral("clip.opus"), QStringLiteral("audio/opus")};

// Builds one expected part. Each part ends in a line break of its own, so a whole body is parts
// joined with + and closed by the boundary with two more dashes. The file name goes on the
// disposition line and the type on the line after it, an order the comparison then demands.
QByteArray part(const QString &name, const QByteArray &content, const char *filename = nullptr, const char *type = nullptr)
{
    QByteArray bytes = "--" + kBoundary.toUtf8() + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() + "\"";
    if (filename)
        bytes += QByteArray("; filename=\"") + filename + "\"";
    bytes += "\r\n";
    if (type)
        bytes += QByteArray("Content-Type: ") + type + "\r\n";
    return bytes + "\r\n" + content + "\r\n";
}

// True only if the file opened and took every byte. A failed mkpath() is not checked separately;
// it shows when open() fails. An empty array counts as success, 0 written of 0, which the tests
// with empty images need. The file closes on return, so its bytes are flushed before a caller
// reads them.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

KnowledgeItem item(KnowledgeItem::Kind kind, const QString &title, std::optional<QString> url = {},
                      std::optional<QString> text = {}, std::optional<QStringList> pages = {})
{
    KnowledgeItem knowledge;
    knowledge.id = QUuid(QStringLiteral("6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F"));
    knowledge.kind = kind;
    knowledge.title = title;
    knowledge.url = std::move(url);
    knowledge.extractedText = std::move(text);
    knowledge.renderedPagePaths = std::move(pages);
    return knowledge;
}

} // namespace

// QTest::addColumn and QFETCH pass row values through QVariant, which needs these types declared.
Q_DECLARE_METATYPE(Arrange)
Q_DECLARE_METATYPE(KnowledgeItem)

// The multipart body of an ask question, byte for byte: its context object with the precedence of
// its sources, the images, the flags and the knowledge parts.
class AskRequestBodyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<TestHelpers::TemporaryHome>();
        m_images = StandardLocations::localDataContainer() + QStringLiteral("/kb-images");
        m_snapshot = SharedContextSnapshot{};
        m_snapshot.containerURL = QUrl::fromLocalFile(StandardLocations::localDataContainer());
    }

    // Releases the home now. Left to the assignment in init(), the next home would be constructed
    // before the old one was destroyed, and the two would overlap.
    void cleanup() { m_home.reset(); }

    void wholeBodyByteForByte()
    {
        const QString clip = m_home->filePath(QStringLiteral("clip.jpg"));
        const QString screen = m_home->filePath(QStringLiteral("screen.jpg"));
        QVERIFY(writeFile(clip, "CLIPJPEG"));
        QVERIFY(writeFile(screen, "SCREENJPEG"));
        QVERIFY(writeFile(m_images + QStringLiteral("/A/page-1.jpg"), "PAGE1"));

        AskRequest request;
        request.durationMs = 2300;
        request.contextBefore = QStringLiteral("before");
        request.selectedText = QStringLiteral(" a ");
        request.knowledgeItems = {item(KnowledgeItem::Kind::fileImage, QStringLiteral("Scan"), {}, {},
                                       QStringList{m_images + QStringLiteral("/A/page-1.jpg")})};
        request.contextSnapshot = m_snapshot;
        AskEnvironment environment;
        environment.time = QStringLiteral("2026-12-17 09:00");
        environment.clipboardImagePath = clip;
        environment.screenContextImagePath = screen;
        environment.frontmostAppBundleId = QStringLiteral("org.mozilla/firefox");

        // The comparison depends on sorted keys and on slashes written as \/. The selection keeps
        // its outer spaces. The item does not hold its image: it names kbImage_0_0, the part that
        // carries the page's bytes at the end of the body.
        const QByteArray context
            = R"({"contextAfter":"","contextBefore":"before","frontmostAppBundleId":"org.mozilla\/firefox",)"
              R"("kbItems":[{"imagePartNames":["kbImage_0_0"],"kind":"fileImage","title":"Scan"}],)"
              R"("selectedText":" a ","time":"2026-12-17 09:00"})";
        // The clipboard and screen images keep the names of their files, whereas the knowledge
        // image is named after its part and not after page-1.jpg.
        const QByteArray body = part(QStringLiteral("context"), context, nullptr, "application/json")
            + part(QStringLiteral("duration_ms"), "2300") + part(QStringLiteral("audio"), kAudio.data, "clip.opus", "audio/opus")
            + part(QStringLiteral("clipboardImage"), "CLIPJPEG", "clip.jpg", "image/jpeg")
            + part(QStringLiteral("screenContextImage"), "SCREENJPEG", "screen.jpg", "image/jpeg")
            + part(QStringLiteral("forceScreen"), "true") + part(QStringLiteral("canCaptureScreen"), "true")
            + part(QStringLiteral("kbImage_0_0"), "PAGE1", "kbImage_0_0.jpg", "image/jpeg") + "--" + kBoundary.toUtf8() + "--\r\n";
        QCOMPARE(makeAskMultipartBody(kAudio, request, kBoundary, environment, true, true), body);
    }

    void minimalBody()
    {
        AskRequest request;
        // Both context keys go even when empty, while an unset duration, absent images and false
        // flags leave no part. A duration of 0 must give this same body; 1 is the smallest value
        // that produces a part.
        const QByteArray body = part(QStringLiteral("context"), R"({"contextAfter":"","contextBefore":""})", nullptr, "application/json")
            + part(QStringLiteral("audio"), kAudio.data, "clip.opus", "audio/opus") + "--" + kBoundary.toUtf8() + "--\r\n";
        QCOMPARE(makeAskMultipartBody(kAudio, request, kBoundary, std::nullopt, false, false), body);
        request.durationMs = 0;
        QCOMPARE(makeAskMultipartBody(kAudio, request, kBoundary, std::nullopt, false, false), body);
        request.durationMs = 1;
        QVERIFY(makeAskMultipartBody(kAudio, request, kBoundary, std::nullopt, false, false)
                    .contains(part(QStringLiteral("duration_ms"), "1")));
    }

    // Neither a file of zero bytes nor a missing one may leave a trace. The names are searched for
    // in the whole body, so a part with empty content would fail too.
    void imagesThatCannotBeReadAreLeftOut()
    {
        const QString empty = m_home->filePath(QStringLiteral("empty.jpg"));
        QVERIFY(writeFile(empty, QByteArray()));
        AskEnvironment environment;
        environment.clipboardImagePath = empty;
        environment.screenContextImagePath = m_home->filePath(QStringLiteral("missing.jpg"));
        const QByteArray body = makeAskMultipartBody(kAudio, AskRequest{}, kBoundary, environment, false, false);
        QVERIFY(!body.contains("clipboardImage"));
        QVERIFY(!body.contains("screenContextImage"));
    }

    // Which context keys go, from which source; the written order is always the sorted one.
    void context_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QString>("expected");
        // These two keys are in every row. Sorting puts the clipboard keys before them and the
        // other keys used here after them, which is why some rows add text in front of this
        // fragment and others behind it.
        const QString around = QStringLiteral(R"("contextAfter":"","contextBefore":"")");
        // Creates the environment only when there is none. Rows that use this helper capture it by
        // copy: their lambdas run in context(), after this function has returned, when a reference
        // to the local would dangle.
        auto withEnvironment = [](std::optional<AskEnvironment> &e) {
            if (!e)
                e = AskEnvironment{};
        };

        // A selection of nothing but white space is dropped, but one with content is sent as it
        // is, unlike the caller's clipboard, which is trimmed.
        QTest::newRow("selection of spaces") << Arrange([](AskRequest &r, auto &) { r.selectedText = "  \n"; }) << "{" + around + "}";
        QTest::newRow("selection unchanged") << Arrange([](AskRequest &r, auto &) { r.selectedText = " a "; })
                                             << "{" + around + R"(,"selectedText":" a "})";
        QTest::newRow("no environment: caller's clipboard and target still apply")
            << Arrange([](AskRequest &r, auto &) {
                   r.clipboard = QStringLiteral("  copied/text \n");
                   r.translationTarget = TranslationTargetLanguage::english;
               })
            << R"({"clipboard":"copied\/text","clipboardAmbient":true,)" + around
                   + R"(,"translationTargetLanguage":"英语","translationTargetLanguageCode":"en"})";
        QTest::newRow("environment clipboard wins")
            << Arrange([=](AskRequest &r, auto &e) {
                   withEnvironment(e);
                   e->clipboard = QStringLiteral("x");
                   r.clipboard = QStringLiteral("y");
               })
            << R"({"clipboard":"x","clipboardAmbient":true,)" + around + "}";
        // What decides is whether the environment has a clipboard, not what it holds: a set but
        // empty one hides the caller's y and is sent as an empty string.
        QTest::newRow("empty environment clipboard still wins")
            << Arrange([=](AskRequest &r, auto &e) {
                   withEnvironment(e);
                   e->clipboard = QString();
                   r.clipboard = QStringLiteral("y");
               })
            << R"({"clipboard":"","clipboardAmbient":true,)" + around + "}";
        QTest::newRow("blank clipboard input") << Arrange([](AskRequest &r, auto &) { r.clipboard = QStringLiteral(" \n "); })
                                               << "{" + around + "}";
        // An automatic target counts as an answer when the environment gives it, so japanese is
        // passed over and auto is sent. The same value from the caller yields no key, as the next
        // row shows.
        QTest::newRow("environment target automatic wins")
            << Arrange([=](AskRequest &r, auto &e) {
                   withEnvironment(e);
                   e->translationTargetLanguage = TranslationTargetLanguage::automatic;
                   r.translationTarget = TranslationTargetLanguage::japanese;
               })
            << "{" + around + R"(,"translationTargetLanguage":"自动","translationTargetLanguageCode":"auto"})";
        QTest::newRow("caller's automatic target is not sent")
            << Arrange([](AskRequest &r, auto &) { r.translationTarget = TranslationTargetLanguage::automatic; })
            << "{" + around + "}";
        // Environment texts go untrimmed, as the spaces around Kate show. An event without a
        // location has no location key, rather than a null.
        QTest::newRow("environment fields")
            << Arrange([=](AskRequest &, auto &e) {
                   withEnvironment(e);
                   e->time = QStringLiteral("09:00");
                   e->locale = QStringLiteral("上海");
                   e->events = QList<AskCalendarEvent>{{"Stand-up", "2026-12-17T09:00", "2026-12-17T09:15", std::nullopt},
                                                          {"Lunch", "s", "e", QStringLiteral("Canteen")}};
                   e->frontmostAppName = QStringLiteral(" Kate ");
               })
            << "{" + around
                   + R"(,"events":[{"end":"2026-12-17T09:15","start":"2026-12-17T09:00","title":"Stand-up"},)"
                     R"({"end":"e","location":"Canteen","start":"s","title":"Lunch"}],"frontmostAppName":" Kate ","locale":"上海","time":"09:00"})";
        // A list that is set but empty is sent as [], which differs from one never set, for which
        // the key is absent.
        QTest::newRow("empty event list sent") << Arrange([=](AskRequest &, auto &e) {
            withEnvironment(e);
            e->events = QList<AskCalendarEvent>{};
        }) << "{" + around + R"(,"events":[]})";
        // The caller's texts are trimmed one by one and blank snippet names drop out, so three
        // names become the single Home. When none survives, as in the next row, the key goes too.
        QTest::newRow("intent, snippets, persona, retrieval")
            << Arrange([](AskRequest &r, auto &) {
                   r.quickIntent = QStringLiteral(" translate ");
                   r.snippetNames = {QString(), QStringLiteral(" Home "), QStringLiteral("  ")};
                   r.customPrompt = QStringLiteral(" short ");
                   r.soulId = QStringLiteral(" s1 ");
                   r.knowledgeRetrieval = false;
               })
            << "{" + around
                   + R"(,"customPrompt":"short","kbRetrieval":false,"quickIntent":"translate","snippetNames":["Home"],"soulId":"s1"})";
        QTest::newRow("blank intent, snippets and persona left out") << Arrange([](AskRequest &r, auto &) {
            r.quickIntent = QStringLiteral(" ");
            r.snippetNames = {QStringLiteral(" ")};
            r.customPrompt = QStringLiteral("\n");
            r.soulId = QString();
        }) << "{" + around + "}";
    }

    // The knowledge parts are made after arrange has edited the request, because makeAskContext()
    // takes them as input. Sorting the keys keeps the expected texts independent of the order in
    // which keys were added.
    void context()
    {
        QFETCH(Arrange, arrange);
        QFETCH(QString, expected);
        AskRequest request;
        std::optional<AskEnvironment> environment;
        arrange(request, environment);
        const AskKnowledgeParts knowledge = makeAskKnowledgeParts(request.knowledgeItems, request.contextSnapshot);
        QCOMPARE(QString::fromUtf8(Json::encode(makeAskContext(request, environment, knowledge), {.sortedKeys = true})), expected);
    }

    // The text begins with three blanks. Cutting to 8192 first and trimming afterwards would leave
    // 8189, so the count tells the two orders apart.
    void clipboardIsCutAfterTrimming()
    {
        AskRequest request;
        QString long10k;
        // The limit counts graphemes, not code units: the thumb with its skin tone is two code
        // points and four UTF-16 units, yet counts as one.
        for (int i = 0; i < 10'000; ++i)
            long10k += (i % 2 ? QStringLiteral("字") : QStringLiteral("👍🏽"));
        request.clipboard = QStringLiteral("  \n") + long10k + QStringLiteral("  ");
        const Json::Value context = makeAskContext(request, std::nullopt, {});
        const QString sent = Json::text(context["clipboard"].get<std::string>());
        QCOMPARE(Text::graphemeCount(sent), qsizetype(8192));
        QVERIFY(long10k.startsWith(sent));
    }

    void textKnowledgeEntries_data()
    {
        QTest::addColumn<KnowledgeItem>("knowledge");
        QTest::addColumn<QString>("entry");
        using K = KnowledgeItem::Kind;
        QTest::newRow("url in full") << item(K::url, "Docs", QStringLiteral("https://a.example/x"), QStringLiteral("body"))
                                     << R"({"kind":"url","text":"body","title":"Docs","url":"https:\/\/a.example\/x"})";
        QTest::newRow("url without url or text") << item(K::url, "Docs") << R"({"kind":"url","title":"Docs"})";
        QTest::newRow("url with nothing") << item(K::url, " ", QStringLiteral(" "), QStringLiteral("")) << R"({"kind":"url"})";
        QTest::newRow("text kept unchanged") << item(K::text, " Note ", QStringLiteral("ignored"), QStringLiteral(" t "))
                                             << R"({"kind":"text","text":" t ","title":" Note "})";
        QTest::newRow("file") << item(K::file, "Report", {}, QStringLiteral("pages")) << R"({"kind":"file","text":"pages","title":"Report"})";
        // A url item drops a blank title; this kind sends it.
        QTest::newRow("fileImage keeps a blank title") << item(K::fileImage, " ") << R"({"kind":"fileImage","title":" "})";
    }

    void textKnowledgeEntries()
    {
        QFETCH(KnowledgeItem, knowledge);
        QFETCH(QString, entry);
        const AskKnowledgeParts parts = makeAskKnowledgeParts({knowledge}, m_snapshot);
        QCOMPARE(parts.entries.size(), 1);
        QCOMPARE(QString::fromUtf8(Json::encode(parts.entries.first(), {.sortedKeys = true})), entry);
        QVERIFY(parts.imageParts.isEmpty());
    }

    // Page images: positions counted over the unfiltered lists, unreadable pages left out.
    void knowledgeImages()
    {
        using K = KnowledgeItem::Kind;
        QVERIFY(writeFile(m_images + QStringLiteral("/A/2.jpg"), "A2"));
        QVERIFY(writeFile(m_images + QStringLiteral("/B/1.jpg"), "B1"));
        QVERIFY(writeFile(m_images + QStringLiteral("/B/empty.jpg"), QByteArray()));
        const QList<KnowledgeItem> items = {
            item(K::fileImage, "A", {}, {}, QStringList{m_images + "/A/missing.jpg", m_images + "/A/2.jpg"}),
            item(K::text, "between", {}, QStringLiteral("t")),
            item(K::fileImage, "B", {}, {}, QStringList{QStringLiteral("kb-images/B/1.jpg"), QStringLiteral(" "), "kb-images/B/empty.jpg"}),
        };
        const AskKnowledgeParts parts = makeAskKnowledgeParts(items, m_snapshot);
        QStringList entries;
        for (const Json::Value &entry : parts.entries)
            entries << QString::fromUtf8(Json::encode(entry, {.sortedKeys = true}));
        // Part names are built from item position and page position. A's readable page is second
        // in its list, so it stays kbImage_0_1 although no kbImage_0_0 exists; the text item still
        // takes position 1, which makes B's page kbImage_2_0. The ids cannot play a part, since
        // item() gives every item the same one.
        QCOMPARE(entries, (QStringList{R"({"imagePartNames":["kbImage_0_1"],"kind":"fileImage","title":"A"})",
                                       R"({"kind":"text","text":"t","title":"between"})",
                                       R"({"imagePartNames":["kbImage_2_0"],"kind":"fileImage","title":"B"})"}));
        QCOMPARE(parts.imageParts.size(), 2);
        QCOMPARE(parts.imageParts[0], (QPair<QString, QByteArray>{"kbImage_0_1", "A2"}));
        QCOMPARE(parts.imageParts[1], (QPair<QString, QByteArray>{"kbImage_2_0", "B1"}));

        // Without a snapshot no page is read at all.
        const AskKnowledgeParts none = makeAskKnowledgeParts(items, std::nullopt);
        QVERIFY(none.imageParts.isEmpty());
        QCOMPARE(QString::fromUtf8(Json::encode(none.entries.first(), {.sortedKeys = true})), R"({"kind":"fileImage","title":"A"})");

        // A relative path needs a container.
        SharedContextSnapshot noContainer;
        // Item B's first page was read above with a container, so an empty result here is due to
        // the container alone.
        QVERIFY(makeAskKnowledgeParts({items[2]}, noContainer).imageParts.isEmpty());
    }

    // Page paths come from synced items: only files in the knowledge image folder are read.
    void pagesOutsideTheImageFolderAreNotRead_data()
    {
        QTest::addColumn<QString>("path");
        // $HOME and $IMAGES are filled in by the test itself, because Qt Test calls this function
        // before init(), when there is no home yet.
        QTest::newRow("absolute elsewhere") << "$HOME/secret.jpg";
        QTest::newRow("relative climbing out") << "kb-images/../secret.jpg";
        QTest::newRow("container itself") << "secret.jpg";
        QTest::newRow("absolute climbing out") << "$IMAGES/../secret.jpg";
        // The link's own path lies inside the image folder, so comparing path texts would accept
        // it; only the resolved target lies outside.
        QTest::newRow("symlink leading out") << "$IMAGES/link.jpg";
        QTest::newRow("system file") << "/etc/hostname";
    }

    void pagesOutsideTheImageFolderAreNotRead()
    {
        QFETCH(QString, path);
        // A secret.jpg exists both in the home and in the container, where the rows' paths lead.
        // An empty result therefore means the page was refused and not that it was missing.
        QVERIFY(writeFile(m_home->filePath(QStringLiteral("secret.jpg")), "SECRET"));
        QVERIFY(writeFile(StandardLocations::localDataContainer() + QStringLiteral("/secret.jpg"), "SECRET"));
        QDir().mkpath(m_images);
        QVERIFY(QFile::link(m_home->filePath(QStringLiteral("secret.jpg")), m_images + QStringLiteral("/link.jpg")));
        path.replace(QStringLiteral("$HOME"), m_home->path()).replace(QStringLiteral("$IMAGES"), m_images);
        const AskKnowledgeParts parts
            = makeAskKnowledgeParts({item(KnowledgeItem::Kind::fileImage, "X", {}, {}, QStringList{path})}, m_snapshot);
        QVERIFY(parts.imageParts.isEmpty());
        QCOMPARE(QString::fromUtf8(Json::encode(parts.entries.first(), {.sortedKeys = true})), R"({"kind":"fileImage","title":"X"})");
    }

    // Knowledge image parts come last, after the screen flags.
    void twoImageItemsAfterTheFlags()
    {
        using K = KnowledgeItem::Kind;
        QVERIFY(writeFile(m_images + QStringLiteral("/P/1.jpg"), "P1"));
        QVERIFY(writeFile(m_images + QStringLiteral("/Q/1.jpg"), "Q1"));
        AskRequest request;
        request.contextSnapshot = m_snapshot;
        request.knowledgeItems = {item(K::fileImage, "P", {}, {}, QStringList{m_images + "/P/1.jpg"}), item(K::url, "u"),
                                  item(K::fileImage, "Q", {}, {}, QStringList{m_images + "/Q/1.jpg"})};
        const QByteArray body = makeAskMultipartBody(kAudio, request, kBoundary, std::nullopt, false, true);
        const qsizetype flag = body.indexOf("name=\"canCaptureScreen\"");
        const qsizetype first = body.indexOf("name=\"kbImage_0_0\"; filename=\"kbImage_0_0.jpg\"");
        const qsizetype second = body.indexOf("name=\"kbImage_2_0\"; filename=\"kbImage_2_0.jpg\"");
        // indexOf() gives -1 for a name that is absent. The chain covers that as well, since flag
        // must be above 0 and each later position greater than the one before.
        QVERIFY(flag > 0 && first > flag && second > first);
        QVERIFY(!body.contains("forceScreen"));
    }

private:
    std::unique_ptr<TestHelpers::TemporaryHome> m_home;
    QString m_images;
    SharedContextSnapshot m_snapshot;
};

VELOR_TEST(AskRequestBodyTest)
#include "AskRequestBodyTest.moc"
