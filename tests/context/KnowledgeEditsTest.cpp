/*
 * Drives the context store's knowledge list through its public calls and compares three views of
 * the result: the items in memory, the knowledge file on disk and, in the second class, the
 * requests a fake backend received. The first class covers edits that need no server; the second
 * covers switching, summarizing, refetching and pushing. Tests that need existing items write the
 * knowledge file first and then call reloadKnowledge, because the store sees them only after that.
 * New items go to the front of the list, which is why first() gives the latest one. Coroutine
 * calls are run to their end through await, except where a test needs one to stay pending.
 */
#include "ContextStoreFixture.h"
#include "DocumentFixtures.h"

#include "app/L10n.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// The marker is 10 UTF-16 units long, so a cut text keeps at most 32768 - 10 = 32758 units of its
// own.
const QString kMarker = QStringLiteral("\n\n...(已截取)"); // l10n-ignore

QString idFolderName(const KnowledgeItem &item) { return item.idText(); }

// Starts from a text item so that the letter decides the id here too, then drops the text, which
// leaves a web item whose page has yet to be fetched.
KnowledgeItem webItem(const QString &letter, const QString &url, const QString &title)
{
    KnowledgeItem item = textItem(letter);
    item.kind = KnowledgeItem::Kind::url;
    item.extractedText.reset();
    item.url = url;
    item.title = title;
    return item;
}

// Runs the coroutine to completion with a limit of 60 seconds, so that a hanging request ends the
// test instead of blocking it. The task is moved in, so the caller's object must not be used
// afterwards.
template<typename T>
T await(QCoro::Task<T> task)
{
    return TestHelpers::runTask(std::move(task), std::chrono::seconds(60));
}

} // namespace

// The knowledge edits of the context store on their own (no consent, so nothing is sent): adding
// texts and links, importing files, renaming, deleting and the byte total.
class KnowledgeEditsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        // Exactly at the limit the text is stored unchanged; one more unit, as in the second row,
        // brings the cut and the marker: 32758 + 10 = 32768 units.
        const QString full(32768, QLatin1Char('a'));
        QTest::newRow("exactly 32768 units") << full << full;
        QTest::newRow("32769 units") << full + QLatin1Char('b') << QString(32758, QLatin1Char('a')) + kMarker;
        // The emoji starts at unit 32757 and takes four units, so a cut after 32758 would leave
        // half a surrogate pair. The cut moves back in front of it, and the stored text is 32757 +
        // 10 = 32767 units.
        QTest::newRow("cut inside an emoji") << QString(32757, QLatin1Char('a')) + QStringLiteral("👍🏽") + full
                                             << QString(32757, QLatin1Char('a')) + kMarker;
        QTest::newRow("trimmed") << QStringLiteral("  hello\n") << QStringLiteral("hello");
    }
    void addText()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        ContextStoreFixture f;
        f.setConsent(false);
        QVERIFY(f.store->addTextKnowledge(QStringLiteral(" Title "), text));
        const KnowledgeItem item = f.store->knowledgeItems().first();
        QCOMPARE(item.kind, KnowledgeItem::Kind::text);
        QCOMPARE(item.title, QStringLiteral("Title"));
        QCOMPARE(item.source, QStringLiteral("手动添加")); // l10n-ignore
        QCOMPARE(item.extractedText, stored);
        // The count is in UTF-8 bytes, not in UTF-16 units. For the row with 32769 units the text
        // has 32768 units but 32758 + 7 + 9 = 32774 bytes, since the marker's three Chinese
        // characters take three bytes each.
        QCOMPARE(item.extractedByteCount, qint64(stored.toUtf8().size()));
        QVERIFY(!item.url && !item.fileName && !item.pageCount && !item.summary);
        // Reading the file back shows that the add was written at once and that memory and disk
        // hold the same items.
        QCOMPARE(KnowledgeFile::load(f.containerPath).items, f.store->knowledgeItems());
        QVERIFY(!f.store->errorMessage());
    }

    void addRefusals()
    {
        ContextStoreFixture f;
        f.setConsent(false);
        // An older message is planted so that the two refusals below can be told from a success:
        // they return false but neither set nor clear it.
        f.store->setErrorMessage(QStringLiteral("old"));
        QVERIFY(!f.store->addTextKnowledge(QStringLiteral("  "), QStringLiteral("text")));
        QVERIFY(!f.store->addTextKnowledge(QStringLiteral("title"), QStringLiteral("\n")));
        QCOMPARE(f.store->errorMessage(), QStringLiteral("old"));

        // The link is valid here and only the title is blank, yet the message is the one about
        // links. A blank title is therefore reported in this path, unlike in addTextKnowledge.
        QVERIFY(!f.store->addURLKnowledge(QStringLiteral("   "), QStringLiteral("https://example.com")));
        QCOMPARE(f.store->errorMessage(), L10n::format(QStringLiteral("请输入有效的 http 或 https 链接")));
        QVERIFY(!f.store->addURLKnowledge(QStringLiteral("Page"), QStringLiteral("mailto:a@b.com")));
        QVERIFY(f.store->knowledgeItems().isEmpty());

        // Title and link are trimmed, and https is put in front of a link without a scheme. The
        // capital in the path must survive, because paths are case-sensitive.
        QVERIFY(f.store->addURLKnowledge(QStringLiteral(" Page "), QStringLiteral(" example.com/A ")));
        const KnowledgeItem web = f.store->knowledgeItems().first();
        QCOMPARE(web.kind, KnowledgeItem::Kind::url);
        QCOMPARE(web.url, QStringLiteral("https://example.com/A"));
        QCOMPARE(web.title, QStringLiteral("Page"));
        QVERIFY(!web.extractedText && !web.extractedByteCount);
        // A successful add clears the message that the refused ones left.
        QVERIFY(!f.store->errorMessage());

        // From here on the fixture offers no container, so even a valid text is refused, this time
        // with a message about the container.
        f.hasContainer = false;
        QVERIFY(!f.store->addTextKnowledge(QStringLiteral("t"), QStringLiteral("x")));
        QCOMPARE(f.store->errorMessage(), L10n::format(QStringLiteral("当前无法写入本地资料容器")));
        QVERIFY(!f.store->hasLocalContainer());
        QVERIFY(!await(f.store->importKnowledgeFile(f.dir.filePath(QStringLiteral("a.txt")))));
    }

    void import_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QString>("message");
        // The extension is matched without regard to case, while the capitals stay in the title
        // and the file name.
        QTest::newRow("MD in capitals") << "Notes.MD" << QByteArray("# notes") << true << QString();
        QTest::newRow("no extension") << "README" << QByteArray("text") << false << L10n::format(QStringLiteral("不支持这个文件"));
        QTest::newRow("word processor") << "letter.docx" << QByteArray("PK") << false
                                        << L10n::format(QStringLiteral("不支持的文件类型:{0}"), {"docx"});
        // The byte 0xff cannot occur in UTF-8. The expected message is built in two steps, the
        // reason being inserted into the general text about unreadable files.
        QTest::newRow("not UTF-8") << "bad.txt" << QByteArray("\xff") << false
                                   << L10n::format(QStringLiteral("无法读取文件:{0}"), {L10n::format(QStringLiteral("文件不是 UTF-8 编码的文本"))});
        // The old slide format gets its own advice instead of the message for unsupported types,
        // and its capitals make no difference.
        QTest::newRow("old slides") << "deck.PPT" << QByteArray("binary") << false
                                    << L10n::format(QStringLiteral("PPTX 处理失败:{0}"),
                                                    {L10n::format(QStringLiteral("旧 .ppt 二进制格式不支持,请另存为 .pptx 再分享"))});
    }
    void import()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, added);
        QFETCH(QString, message);
        ContextStoreFixture f;
        f.setConsent(false);
        const QString file = f.dir.filePath(name);
        f.writeFile(file, content);
        QCOMPARE(await(f.store->importKnowledgeFile(file)), added);
        // No message and an empty message compare as equal here, which lets the row that succeeds
        // share this check with the ones that fail.
        QCOMPARE(f.store->errorMessage().value_or(QString()), message);
        QCOMPARE(f.store->knowledgeItems().size(), added ? 1 : 0);
        if (added) {
            const KnowledgeItem item = f.store->knowledgeItems().first();
            QCOMPARE(item.kind, KnowledgeItem::Kind::file);
            QCOMPARE(item.title, name);
            QCOMPARE(item.fileName, name);
            QCOMPARE(item.source, QStringLiteral("Files"));
            QCOMPARE(item.extractedText, QString::fromUtf8(content));
            // The content is plain ASCII or refused, so the byte count is simply the size of the
            // file: 7 for "# notes".
            QCOMPARE(item.extractedByteCount, qint64(content.size()));
            QVERIFY(!item.pageCount && !item.renderedPagePaths);
        }
    }

    void importDocuments()
    {
        ContextStoreFixture f;
        f.setConsent(false);
        const QString scan = f.dir.filePath(QStringLiteral("Scan.pdf"));
        // Two pages without text make the PDF a scan: the item becomes an image item with rendered
        // pages instead of extracted text.
        QVERIFY(DocumentFixtures::writePdf(scan, {QString(), QString()}));
        QVERIFY(await(f.store->importKnowledgeFile(scan)));
        const KnowledgeItem image = f.store->knowledgeItems().first();
        QCOMPARE(image.kind, KnowledgeItem::Kind::fileImage);
        QCOMPARE(image.pageCount, 2);
        QVERIFY(!image.extractedText && !image.extractedByteCount);
        // Each scan has its own folder, named after the item's id, and the pages in it are
        // numbered from 0.
        const QString folder = QDir(f.containerPath).filePath(QStringLiteral("kb-images/") + idFolderName(image));
        QCOMPARE(image.renderedPagePaths,
                 (QStringList{QDir(folder).filePath("page_0.jpg"), QDir(folder).filePath("page_1.jpg")}));
        QVERIFY(QFileInfo::exists(QDir(folder).filePath("page_1.jpg")));

        const QString text = f.dir.filePath(QStringLiteral("Text.pdf"));
        // With 150 characters on each page the PDF counts as text. The pages are joined by a blank
        // line, giving 150 + 2 + 150 = 302 characters.
        QVERIFY(DocumentFixtures::writePdf(text, {QString(150, QLatin1Char('p')), QString(150, QLatin1Char('q'))}));
        QVERIFY(await(f.store->importKnowledgeFile(text)));
        const KnowledgeItem document = f.store->knowledgeItems().first();
        QCOMPARE(document.kind, KnowledgeItem::Kind::file);
        QCOMPARE(document.pageCount, 2);
        QCOMPARE(document.extractedText, QString(150, QLatin1Char('p')) + QStringLiteral("\n\n") + QString(150, QLatin1Char('q')));
        // A PDF taken as text must not leave a folder of rendered pages behind.
        QVERIFY(!QFileInfo::exists(QDir(f.containerPath).filePath(QStringLiteral("kb-images/") + idFolderName(document))));

        const QString deck = f.dir.filePath(QStringLiteral("deck.pptx"));
        QVERIFY(DocumentFixtures::writeZip(deck, DocumentFixtures::presentationParts(
                                                     {{"ppt/slides/slide1.xml", DocumentFixtures::slideXml({"hello"})}})));
        QVERIFY(await(f.store->importKnowledgeFile(deck)));
        QCOMPARE(f.store->knowledgeItems().first().extractedText, QStringLiteral("=== 幻灯片 1 ===\nhello")); // l10n-ignore
        QCOMPARE(f.store->knowledgeItems().first().pageCount, 1);

        f.writeFile(f.dir.filePath(QStringLiteral("broken.pptx")), "not a zip");
        QVERIFY(!await(f.store->importKnowledgeFile(f.dir.filePath(QStringLiteral("broken.pptx")))));
        // Formatting with an empty argument yields the fixed beginning of the message, so the test
        // does not depend on how the reader words its reason.
        QVERIFY(f.store->errorMessage()->startsWith(L10n::format(QStringLiteral("PPTX 处理失败:{0}"), {QString()})));
        // The failed import added nothing: the scan, the text PDF and the deck are still the three
        // items on disk.
        QCOMPARE(KnowledgeFile::load(f.containerPath).items.size(), 3);
    }

    void rename()
    {
        ContextStoreFixture f;
        f.setConsent(false);
        KnowledgeFile::write(f.containerPath, {textItem("A"), textItem("B")});
        f.store->reloadKnowledge();
        const QUuid id = textItem("B").id;
        // The title is trimmed before it is cut to 120 units. In the other order the two leading
        // spaces would use up room and leave 118 letters.
        f.store->renameKnowledgeItem(id, QStringLiteral("  ") + QString(200, QLatin1Char('x')));
        QCOMPARE(f.store->knowledgeItems().at(1).title, QString(120, QLatin1Char('x')));
        QCOMPARE(KnowledgeFile::load(f.containerPath).items.at(1).title, QString(120, QLatin1Char('x')));

        // The same title, a blank one or an unknown id write nothing.
        QVERIFY(QFile::remove(f.kbPath()));
        // With the file gone, a needless write would show up as a new file, and a needless
        // notification is counted by the spy.
        QSignalSpy changed(f.store.get(), &ContextStore::knowledgeChanged);
        // The trailing space is trimmed before the comparison, so this is the title the item
        // already has.
        f.store->renameKnowledgeItem(id, QString(120, QLatin1Char('x')) + QStringLiteral(" "));
        f.store->renameKnowledgeItem(id, QStringLiteral(" \n"));
        f.store->renameKnowledgeItem(QUuid::createUuid(), QStringLiteral("new"));
        QCOMPARE(changed.size(), 0);
        QVERIFY(!QFile::exists(f.kbPath()));
    }

    void remove()
    {
        ContextStoreFixture f;
        f.setConsent(false);
        KnowledgeItem image = textItem("I");
        image.kind = KnowledgeItem::Kind::fileImage;
        image.extractedText.reset();
        const QString folder = QDir(f.containerPath).filePath(QStringLiteral("kb-images/") + image.idText());
        image.renderedPagePaths = QStringList{folder + QStringLiteral("/page_0.jpg")};
        // The page must really exist on disk, otherwise the check that its folder has been removed
        // would pass without proving anything.
        f.writeFile(folder + QStringLiteral("/page_0.jpg"), "jpg");
        KnowledgeFile::write(f.containerPath, {image, textItem("T")});
        f.store->reloadKnowledge();

        f.store->deleteKnowledgeItem(image.id);
        QVERIFY(!QFileInfo::exists(folder));
        // Deleting an image item leaves nothing to pass on to the server, so the outbox stays
        // empty; the text item below does get an entry under its id, even without consent.
        QVERIFY(f.store->knowledgeDeletionOutbox().pending().isEmpty());
        QCOMPARE(KnowledgeFile::load(f.containerPath).items, QList<KnowledgeItem>{textItem("T")});

        f.store->deleteKnowledgeItem(textItem("T").id);
        QCOMPARE(f.store->knowledgeDeletionOutbox().pending().keys(), QStringList{textItem("T").idText()});
        QVERIFY(f.store->knowledgeItems().isEmpty());
        // Once the last item is gone the file itself is removed, not written with an empty list.
        QVERIFY(!QFile::exists(f.kbPath()));
    }

    void byteTotal()
    {
        ContextStoreFixture f;
        KnowledgeItem ten = textItem("A");
        ten.extractedByteCount = 10;
        KnowledgeItem absent = textItem("B");
        KnowledgeItem zero = textItem("C");
        zero.extractedByteCount = 0;
        KnowledgeItem negative = textItem("D");
        // A negative count is left out of the sum. If it were added, the total would be 10 + 0 - 5
        // = 5 instead of 10; the item without a count adds nothing either.
        negative.extractedByteCount = -5;
        KnowledgeFile::write(f.containerPath, {ten, absent, zero, negative});
        f.store->reloadKnowledge();
        QCOMPARE(f.store->knowledgeByteTotal(), 10);
    }
};

// The knowledge operations that talk to the backend, against the fake one.
class KnowledgeRequestsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;

    // Gives the received requests as "METHOD path" in the order in which the backend lists them,
    // so that a test can compare a whole sequence at once.
    QStringList routes() const
    {
        QStringList out;
        for (const FakeBackend::Request &request : m_backend->requests())
            out << request.method + QLatin1Char(' ') + request.path;
        return out;
    }
    // A body that is not valid JSON becomes a null value, which then fails the comparison in the
    // test instead of throwing.
    static Json::Value body(const FakeBackend::Request &request) { return Json::parse(request.body).value_or(Json::Value()); }
    // Every push and summary the store started has ended.
    static bool backgroundDone(ContextStoreFixture &f)
    {
        // The last task is asked for anew on each poll, so work that the store starts during the
        // wait is waited for as well. An invalid task means that nothing has been started.
        return QTest::qWaitFor([&] {
            const SharedTask<void> last = f.store->lastBackgroundTask();
            return !last.isValid() || last.isDone();
        }, 30000);
    }
    // Puts the items straight into the file and reloads, which avoids the add methods and whatever
    // they would send. Items from an earlier load are replaced.
    static void load(ContextStoreFixture &f, const QList<KnowledgeItem> &items)
    {
        KnowledgeFile::write(f.containerPath, items);
        f.store->reloadKnowledge();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // One backend serves the whole class. Qt Test calls init before each test function and
        // each data row, so the recorded requests and scripted answers start afresh there.
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->isRunning());
    }
    void init() { m_backend->reset(); }
    void cleanupTestCase() { m_backend.reset(); }

    void twoSwitchesSendOneRequest()
    {
        ContextStoreFixture f(m_backend.get());
        load(f, {textItem("A")});
        const QUuid id = textItem("A").id;
        // The answer is held under the name "switch" until release is called, which keeps the
        // first request open. It gives an index state but no "enabled", so that value has to come
        // from the request.
        m_backend->script(QStringLiteral("PATCH"), QStringLiteral("/me/knowledge/*"),
                          Json::Value::array({{{"hold", "switch"}, {"json", {{"item", {{"id", id.toString(QUuid::WithoutBraces).toStdString()}, {"index", {{"status", "ready"}, {"chars", 42}}}}}}}}}));
        // The task is deliberately not awaited. It runs up to its first suspension before
        // returning, so the switch shows as pending and the new state is visible before the server
        // has answered.
        QCoro::Task<std::optional<QString>> first = f.store->setKnowledgeEnabled(false, id);
        QVERIFY(f.store->knowledgeTogglingIDs().contains(id));
        QCOMPARE(f.store->knowledgeStatus(id).enabled, false);
        // While the first switch is pending, a second one for the same item ends without an error
        // and without sending a request; its value is dropped, as the final state below is still
        // false.
        QCOMPARE(await(f.store->setKnowledgeEnabled(true, id)), std::nullopt);
        // The backend must have received the request before its held answer is released.
        QVERIFY(QTest::qWaitFor([&] { return m_backend->requests().size() == 1; }, 20000));
        m_backend->release(QStringLiteral("switch"));
        QCOMPARE(await(std::move(first)), std::nullopt);
        QCOMPARE(routes(), QStringList{"PATCH /me/knowledge/" + textItem("A").idText()});
        QCOMPARE(body(m_backend->requests().first())["enabled"], Json::Value(false));
        // The server's state is kept, with the switch from the request where it gave none.
        const KnowledgeItemStatus status = f.store->knowledgeStatus(id);
        QCOMPARE(status.enabled, false);
        QCOMPARE(status.indexStatus, KnowledgeItemStatus::IndexStatus::ready);
        QCOMPARE(status.indexChars, 42);
        QVERIFY(!f.store->knowledgeTogglingIDs().contains(id));

        // Image items are never switched.
        KnowledgeItem image = textItem("I");
        image.kind = KnowledgeItem::Kind::fileImage;
        load(f, {image});
        QCOMPARE(await(f.store->setKnowledgeEnabled(true, image.id)), std::nullopt);
        // The count is still the 1 from the text item, so the call for the image returned without
        // contacting the server.
        QCOMPARE(m_backend->requests().size(), 1);
    }

    void failedSwitchRestoresTheState_data()
    {
        QTest::addColumn<bool>("hadState");
        QTest::addColumn<QByteArray>("errorBody");
        QTest::addColumn<QString>("message");
        QTest::newRow("server message") << true << QByteArray(R"({"error":{"message":"知识库暂时不可用"}})")
                                        << QStringLiteral("知识库暂时不可用"); // l10n-ignore
        // An empty error body carries no message, so the general busy text is returned instead.
        QTest::newRow("no state, busy text") << false << QByteArray() << L10n::format(QStringLiteral("现在使用的人比较多，请稍等几秒再试"));
    }
    void failedSwitchRestoresTheState()
    {
        QFETCH(bool, hadState);
        QFETCH(QByteArray, errorBody);
        QFETCH(QString, message);
        ContextStoreFixture f(m_backend.get());
        load(f, {textItem("A")});
        const QUuid id = textItem("A").id;
        if (hadState) {
            // Stored states are keyed by the lower-case id without braces. The reload afterwards
            // makes the store pick up what was written to the preferences behind its back.
            KnowledgeItemStatus::saveAll({{id.toString(QUuid::WithoutBraces).toLower(),
                                           {true, KnowledgeItemStatus::IndexStatus::ready, 7}}},
                                         f.preferences.get(), ContextStore::kServerStateKey);
            f.store->reloadKnowledge();
        }
        m_backend->respond(QStringLiteral("PATCH"), QStringLiteral("/me/knowledge/*"), FakeBackend::answer(500, errorBody));
        QCOMPARE(await(f.store->setKnowledgeEnabled(false, id)), message);
        const QMap<QString, KnowledgeItemStatus> stored =
            KnowledgeItemStatus::loadAll(f.preferences.get(), ContextStore::kServerStateKey);
        // Expected is the state from before the switch, not the opposite of the requested value:
        // index state and character count must come back too.
        const KnowledgeItemStatus expected = hadState ? KnowledgeItemStatus{true, KnowledgeItemStatus::IndexStatus::ready, 7}
                                                      : KnowledgeItemStatus{};
        QCOMPARE(stored.value(id.toString(QUuid::WithoutBraces).toLower()), expected);
        // value() returns a default state for a missing key, so this check is needed to show that
        // an entry was really stored when there had been none before.
        QVERIFY(stored.contains(id.toString(QUuid::WithoutBraces).toLower()));
        QVERIFY(f.store->knowledgeStatus(id) == expected);
        QVERIFY(f.store->knowledgeTogglingIDs().isEmpty());
    }

    void summaryRequests()
    {
        ContextStoreFixture f(m_backend.get());
        // The title is merely the host of the address in other capitals, so it counts as a
        // placeholder: the request carries an empty title, and the server's title may replace it.
        KnowledgeItem placeholder = webItem("W", QStringLiteral("https://example.com/page"), QStringLiteral("Example.com"));
        KnowledgeItem text = textItem("T", QStringLiteral("body text"));
        KnowledgeItem done = textItem("D");
        done.summary = QStringLiteral("kept");
        load(f, {placeholder, text, done});

        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/me/knowledge/summarize"),
                           {{"json", {{"summary", "页面摘要"}, {"extractedText", "page text"}, {"title", "Real title"}}}}); // l10n-ignore
        QCOMPARE(await(f.store->summarizeKnowledgeItem(placeholder.id)), QStringLiteral("页面摘要")); // l10n-ignore
        QCOMPARE(await(f.store->summarizeKnowledgeItem(text.id)), QStringLiteral("页面摘要")); // l10n-ignore
        // An item that already has a summary returns it without a request, which is why two
        // requests are expected for three calls.
        QCOMPARE(await(f.store->summarizeKnowledgeItem(done.id)), QStringLiteral("kept"));
        QList<FakeBackend::Request> requests = m_backend->requests();
        // The store may also push the changed items in the background, so other paths are dropped
        // before counting.
        requests.removeIf([](const FakeBackend::Request &r) { return r.path != QLatin1String("/me/knowledge/summarize"); });
        QCOMPARE(requests.size(), 2);
        QCOMPARE(body(requests.at(0)), Json::Value({{"title", ""}, {"url", "https://example.com/page"}}));
        QCOMPARE(body(requests.at(1)), Json::Value({{"title", "T"}, {"text", "body text"}}));
        const KnowledgeItem filled = f.store->knowledgeItems().first();
        QCOMPARE(filled.title, QStringLiteral("Real title"));
        QCOMPARE(filled.extractedText, QStringLiteral("page text"));
        QCOMPARE(filled.summary, QStringLiteral("页面摘要")); // l10n-ignore
        // The backend is shared between the tests, so the store's own work is allowed to end
        // before the fixture is destroyed.
        QVERIFY(backgroundDone(f));
    }

    void failedWebFillIsNotRetried()
    {
        ContextStoreFixture f(m_backend.get());
        const KnowledgeItem web = webItem("W", QStringLiteral("https://example.com/x"), QStringLiteral("X"));
        load(f, {web});
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/me/knowledge/summarize"), FakeBackend::answer(500, QByteArray()));
        QCOMPARE(await(f.store->summarizeKnowledgeItem(web.id)), std::nullopt);
        // The failed page is remembered by its id. The second call below finds it there and
        // returns nothing, without a second request.
        QVERIFY(f.store->failedURLFillIds().contains(web.id));
        QVERIFY(!f.store->lastExtractionFailureMessage());
        QCOMPARE(await(f.store->summarizeKnowledgeItem(web.id)), std::nullopt);
        QCOMPARE(m_backend->requests().size(), 1);
    }

    void refetch()
    {
        ContextStoreFixture f(m_backend.get());
        const KnowledgeItem web = webItem("W", QStringLiteral("https://example.com/x"), QStringLiteral("X"));
        load(f, {textItem("T"), web});
        // An item of another kind and an unknown id get the same answer, and both are refused
        // before anything is sent.
        QCOMPARE(await(f.store->refetchKnowledgeItem(textItem("T").id)), L10n::format(QStringLiteral("只有网页可以重新抓取")));
        QCOMPARE(await(f.store->refetchKnowledgeItem(QUuid::createUuid())), L10n::format(QStringLiteral("只有网页可以重新抓取")));
        QVERIFY(m_backend->requests().isEmpty());

        // The server's list is made from the client's own encoding of the item, so the ids match,
        // and then gets the two fields that only the server supplies.
        Json::Value serverItem = *Json::parse(KnowledgeFile::encode({web}));
        serverItem[0]["enabled"] = true;
        serverItem[0]["index"] = {{"status", "pending"}};
        m_backend->respond(QStringLiteral("GET"), QStringLiteral("/me/knowledge"), {{"json", {{"items", serverItem}}}});
        QCOMPARE(await(f.store->refetchKnowledgeItem(web.id)), std::nullopt);
        const QStringList sent = routes();
        QVERIFY(sent.size() >= 2);
        // Just the first two requests are compared: the refetch has to come before the list is
        // read again. Background work may add more after them.
        QCOMPARE(sent.mid(0, 2), (QStringList{"POST /me/knowledge/" + web.idText() + "/refetch", "GET /me/knowledge"}));
        QCOMPARE(f.store->knowledgeStatus(web.id).indexStatus, KnowledgeItemStatus::IndexStatus::pending);

        m_backend->reset();
        // The message stands at the top level of this body, while the failed switch above had it
        // inside "error"; both forms must be understood.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/me/knowledge/*"),
                           FakeBackend::answer(429, R"({"message":"稍后再抓取"})")); // l10n-ignore
        QCOMPARE(await(f.store->refetchKnowledgeItem(web.id)), QStringLiteral("稍后再抓取")); // l10n-ignore
        // A refused refetch ends there: the list is not read again.
        QCOMPARE(routes(), QStringList{"POST /me/knowledge/" + web.idText() + "/refetch"});
    }

    // An imported scan and a typed text become items in kb.json; only the text goes to the server.
    void importedAndTypedItemsEndToEnd()
    {
        ContextStoreFixture f(m_backend.get());
        const QString scan = f.dir.filePath(QStringLiteral("scan.pdf"));
        QVERIFY(DocumentFixtures::writePdf(scan, {QString()}));
        QVERIFY(await(f.store->importKnowledgeFile(scan)));
        QVERIFY(f.store->addTextKnowledge(QStringLiteral("Typed"), QStringLiteral("typed text")));
        QVERIFY(backgroundDone(f));
        QVERIFY(routes().contains(QStringLiteral("PUT /me/knowledge")));
        const QList<KnowledgeItem> stored = KnowledgeFile::load(f.containerPath).items;
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).title, QStringLiteral("Typed"));
        QCOMPARE(stored.at(1).kind, KnowledgeItem::Kind::fileImage);
        // The store may push more than once, so each PUT is checked: it must hold exactly the text
        // item and no trace of the scan. The check for a PUT above keeps this loop from passing
        // without having looked at one.
        for (const FakeBackend::Request &request : m_backend->requests()) {
            if (request.method != QLatin1String("PUT"))
                continue;
            const Json::Value items = body(request)["items"];
            QCOMPARE(items.size(), size_t(1));
            QCOMPARE(Json::text(items[0]["id"].get<std::string>()), stored.at(0).idText());
        }
    }
};

VELOR_TEST(KnowledgeEditsTest)
VELOR_TEST(KnowledgeRequestsTest)
#include "KnowledgeEditsTest.moc"
