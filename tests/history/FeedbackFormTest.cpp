// The feedback form's model against the fake backend on loopback: what a submission sends (the
// body as the server read it, the token only in its header, nothing of the body in the logs),
// the four outcomes and what the form shows for each, one post per press, a recording deleted
// meanwhile, a form gone mid-send; the handlers (kind, picker, detach, tags, status, correction),
// the diagnostics rows, the user group, and the screenshots: real images made by ImageMagick
// (scaled, upright, without metadata, refused when too large), chosen and dropped up to three.

#include "app/AppLanguage.h"
#include "backend/BackendClient.h"
#include "core/Json.h"
#include "feedback/FeedbackFormModel.h"
#include "feedback/FeedbackImage.h"
#include "network/SharedURLSession.h"
#include "remoteconfig/RemoteContacts.h"

#include "fakes/FakeDeviceInfo.h"
#include "fakes/FakeTime.h"
#include "fakes/RecordingUrlOpener.h"
#include "fakes/ScriptedOpenFileChooser.h"
#include "support/FakeBackend.h"
#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtEndian>
#include <QtTest>

namespace {

using Draft = FeedbackDraft;
using Record = FeedbackDraft::Record;
using Tag = FeedbackDraft::RecordTag;

constexpr int kWaitMs = 60'000;

Record dictation(const QString &text = QStringLiteral("明天下午三点开会"))
{
    Record record;
    record.kind = Record::Kind::dictate;
    record.text = text;
    record.requestId = QStringLiteral("req-1");
    record.at = 1'709'647'620.0;
    return record;
}

// A program's standard output; none when it failed.
std::optional<QByteArray> run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kWaitMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

QString identify(const QString &format, const QString &file)
{
    return QString::fromUtf8(run(QStringLiteral("identify"), {QStringLiteral("-format"), format, file}).value_or("(failed)")).trimmed();
}

// An EXIF block (APP1) with an orientation and, when asked, a GPS position, put right after the
// JPEG's start marker: what a phone writes.
QByteArray withExif(const QByteArray &jpeg, quint16 orientation, bool gps)
{
    QByteArray tiff("II*\0", 4);
    auto u16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); tiff.append(b, 2); };
    auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); tiff.append(b, 4); };
    u32(8);
    // IFD0 at 8: orientation, GPS pointer.
    const quint16 entries = gps ? 2 : 1;
    u16(entries);
    u16(0x0112); u16(3); u32(1); u16(orientation); u16(0);
    const quint32 gpsIfd = 8 + 2 + entries * 12 + 4;
    if (gps) {
        u16(0x8825); u16(4); u32(1); u32(gpsIfd);
    }
    u32(0); // no next IFD
    if (gps) {
        // GPS IFD: latitude ref "N" and latitude 48/1 51/1 24/1.
        const quint32 rationals = gpsIfd + 2 + 2 * 12 + 4;
        u16(2);
        u16(0x0001); u16(2); u32(2); tiff.append("N\0\0\0", 4);
        u16(0x0002); u16(5); u32(3); u32(rationals);
        u32(0);
        for (const quint32 value : {48u, 51u, 24u}) {
            u32(value);
            u32(1);
        }
    }
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    char length[2];
    qToBigEndian(quint16(app1.size() + 2), length);
    segment.append(length, 2);
    segment.append(app1);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

} // namespace

class FeedbackFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<FakeTimeScope> m_time;
    std::unique_ptr<FakeDeviceInfo> m_device;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<QTemporaryDir> m_dir;
    QUrl m_baseURL;
    std::optional<QString> m_token = QStringLiteral("test-token-4711");
    QStringList m_copies;
    QList<InteractionLog> m_logs;

    FeedbackServices services()
    {
        FeedbackServices services;
        services.makeClient = [this] {
            return std::make_unique<BackendClient>([this] { return m_baseURL; },
                                                      [this] {
                                                          if (!m_token)
                                                              throw std::runtime_error("signed out");
                                                          return *m_token;
                                                      },
                                                      SharedURLSession::shared());
        };
        services.historyLogs = [this] { return m_logs; };
        services.recordingPath = [this](const std::optional<QString> &name) -> std::optional<QString> {
            if (!name)
                return std::nullopt;
            const QString path = m_dir->filePath(*name);
            return QFile::exists(path) ? std::optional(path) : std::nullopt;
        };
        services.copyText = [this](const QString &text) { m_copies.append(text); };
        return services;
    }

    std::unique_ptr<FeedbackFormModel> form(const std::optional<Record> &record = std::nullopt, std::function<void()> onSent = {})
    {
        return std::make_unique<FeedbackFormModel>(services(), record, std::move(onSent));
    }

    QList<FakeBackend::Request> posts() const
    {
        QList<FakeBackend::Request> found;
        for (const FakeBackend::Request &request : m_backend->requests()) {
            if (request.path == QLatin1String("/feedback"))
                found.append(request);
        }
        return found;
    }

    static bool sendAndWait(FeedbackFormModel &form)
    {
        QSignalSpy finished(&form, &FeedbackFormModel::sendFinished);
        form.send();
        return finished.count() > 0 || finished.wait(kWaitMs);
    }

    QString fixture(const QString &name, const QStringList &convertArguments)
    {
        const QString path = m_dir->filePath(name);
        if (!run(QStringLiteral("convert"), convertArguments + QStringList{path}))
            return {};
        return path;
    }

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString written(const QByteArray &bytes, const QString &name)
    {
        const QString path = m_dir->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // Waits until the screenshot work started so far has finished and its results are in.
    static void settleImages()
    {
        // A dropped file takes two trips to the pool (the read, then the preparation).
        for (int i = 0; i < 5; ++i) {
            QThreadPool::globalInstance()->waitForDone(kWaitMs);
            TestHelpers::processEvents();
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->isRunning());
        if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("identify")).isEmpty())
            QSKIP("FEEDBACK FORM TEST SKIPPED: ImageMagick is missing (scripts/install-deps installs it)");
    }
    void cleanupTestCase() { m_backend.reset(); }
    void init()
    {
        m_backend->reset();
        m_baseURL = m_backend->baseUrl();
        m_token = QStringLiteral("test-token-4711");
        m_time = std::make_unique<FakeTimeScope>();
        m_device = std::make_unique<FakeDeviceInfo>();
        m_preferences = Preferences::inMemory();
        Preferences::setStandard(m_preferences.get());
        m_dir = std::make_unique<QTemporaryDir>();
        m_copies.clear();
        m_logs.clear();
        FeedbackForms::shared().setServices(services());
    }
    void cleanup()
    {
        settleImages();
        FeedbackForms::shared().setServices({});
        Preferences::setStandard(nullptr);
        m_preferences.reset();
        m_device.reset();
        m_time.reset();
        m_dir.reset();
    }

    // Sent from the feedback page: the body as sent, the token only in its header, a fresh draft
    // that keeps the kind and the diagnostics switch, and the sent label until text is typed.
    void sentResetsTheForm()
    {
        auto f = form();
        f->setKind(Draft::Kind::idea);
        f->setIncludeDiagnostics(false);
        f->setText(QStringLiteral("  希望支持 https://example.com/x  "));
        f->setContact(QStringLiteral("me@example.com"));
        TestHelpers::LogCapture logs;
        QVERIFY(sendAndWait(*f));
        const QList<FakeBackend::Request> sent = posts();
        QCOMPARE(sent.size(), 1);
        const FakeBackend::Request &request = sent.first();
        QCOMPARE(request.method, QStringLiteral("POST"));
        QCOMPARE(request.headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer test-token-4711"));
        QCOMPARE(request.headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
        QVERIFY(request.headers.value(QStringLiteral("x-velor-client")).startsWith(QStringLiteral("mac/")));
        QVERIFY(!request.body.contains("test-token-4711"));
        QVERIFY(request.json.has_value());
        QCOMPARE(*request.json, (Json::Value{{"kind", "idea"}, {"text", "希望支持 https://example.com/x"}, {"contact", "me@example.com"}}));
        QVERIFY(request.body.contains("https:\\/\\/example.com\\/x"));
        // Nothing of the body in the logs, only its size.
        QVERIFY(!logs.contains(QStringLiteral("example.com")));
        QVERIFY(logs.contains(QStringLiteral("MAC-FEEDBACK send kind=idea bytes=%1").arg(request.body.size())));

        QVERIFY(!f->sending());
        QVERIFY(f->sentAt().has_value());
        QCOMPARE(f->draft().kind, Draft::Kind::idea);
        QVERIFY(!f->draft().includeDiagnostics);
        QVERIFY(f->draft().text.isEmpty() && f->draft().contact.isEmpty());
        QVERIFY(!f->canSend());
        // Picking a record keeps the label, now on an enabled button; typing replaces it.
        f->pickRecord(dictation());
        QVERIFY(f->sentShown() && f->canSend());
        f->setText(QStringLiteral("a"));
        QVERIFY(!f->sentShown());
    }

    // From the sheet: the completion runs and the draft stays as it was.
    void sentCallsTheCompletion()
    {
        int completions = 0;
        auto f = form(dictation(), [&] { ++completions; });
        QVERIFY(f->fromHistory());
        f->toggleTag(Tag::typo);
        QVERIFY(sendAndWait(*f));
        QCOMPARE(completions, 1);
        QVERIFY(!f->sentAt());
        QVERIFY(f->draft().record.has_value());
        QCOMPARE(f->draft().tags, QList<Tag>{Tag::typo});
        const Json::Value record = posts().first().json->at("record");
        QCOMPARE(record.at("tags"), Json::Value::array({"typo"}));
        QCOMPARE(record.at("requestId"), Json::Value("req-1"));
        // Diagnostics on by default: the nine rows of this machine.
        QCOMPARE(posts().first().json->at("diagnostics").size(), std::size_t(9));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("response"); // JSON of the fake backend's answer; empty: nobody listens
        QTest::addColumn<QString>("error");
        QTest::newRow("429 with the server's message")
            << QByteArray(R"({"status": 429, "json": {"error": {"message": "一小时后再试"}}})") << "一小时后再试";
        QTest::newRow("429 whose error is a text") << QByteArray(R"({"status": 429, "json": {"error": "slow down"}})")
                                                   << "操作有点频繁，请稍后再试";
        QTest::newRow("500") << QByteArray(R"({"status": 500, "json": {"error": {"message": "boom"}}})")
                             << "现在使用的人比较多，请稍等几秒再试";
        QTest::newRow("401") << QByteArray(R"({"status": 401})") << "现在使用的人比较多，请稍等几秒再试";
        QTest::newRow("connection refused") << QByteArray() << "网络异常，请稍后再试";
    }
    void failures()
    {
        QFETCH(QByteArray, response);
        QFETCH(QString, error);
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        if (response.isEmpty())
            m_baseURL = QUrl(QStringLiteral("http://127.0.0.1:9/")); // discard: nothing listens
        else
            m_backend->script(QStringLiteral("POST"), QStringLiteral("/feedback"), Json::Value::array({*Json::parse(response)}));
        auto f = form();
        f->setText(QStringLiteral("坏了"));
        QVERIFY(sendAndWait(*f));
        QCOMPARE(f->errorText(), std::optional(error));
        QVERIFY(!f->sending());
        QVERIFY(!f->sentAt());
        QCOMPARE(f->draft().text, QStringLiteral("坏了"));
        // The next edit clears it.
        f->setText(QStringLiteral("坏了。"));
        QVERIFY(!f->errorText());
    }

    // Signed out: the feedback goes out without authentication.
    void signedOutSendsAnonymously()
    {
        m_token.reset();
        auto f = form();
        f->setText(QStringLiteral("x"));
        QVERIFY(sendAndWait(*f));
        QVERIFY(!posts().first().headers.contains(QStringLiteral("authorization")));
        QVERIFY(f->sentAt().has_value());
    }

    // Two presses while the first is in flight post once; edits meanwhile do not reach it.
    void doublePressPostsOnce()
    {
        m_backend->script(QStringLiteral("POST"), QStringLiteral("/feedback"), Json::Value::array({{{"hold", "gate"}}}));
        auto f = form();
        f->setText(QStringLiteral("第一版"));
        QSignalSpy finished(f.get(), &FeedbackFormModel::sendFinished);
        f->send();
        QVERIFY(f->sending());
        f->send();
        QVERIFY(QTest::qWaitFor([&] { return posts().size() == 1; }, kWaitMs));
        f->setText(QStringLiteral("改过了"));
        f->send();
        m_backend->release(QStringLiteral("gate"));
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(posts().size(), 1);
        QCOMPARE(posts().first().json->at("text"), Json::Value("第一版"));
        // The reset drops the edits made meanwhile.
        QVERIFY(f->draft().text.isEmpty());
    }

    // The recording goes as stored; a recording deleted meanwhile means no audio, and the
    // feedback is still sent.
    void recordingGoesAlongOrNot()
    {
        const QByteArray opus = QByteArray::fromHex("0000000a") + QByteArray(10, '\x7f');
        const QString path = written(opus, QStringLiteral("rec-1.opus"));
        Record record = dictation();
        record.audioPath = path;
        auto f = form(record);
        QVERIFY(sendAndWait(*f));
        QCOMPARE(posts().last().json->at("audio").at("data"), Json::Value(opus.toBase64().toStdString()));
        QVERIFY(QFile::remove(path));
        auto again = form(record);
        QVERIFY(sendAndWait(*again));
        QCOMPARE(posts().size(), 2);
        QVERIFY(!posts().last().json->contains("audio"));
        QVERIFY(posts().last().json->contains("record"));
        // Switched off: not read at all.
        QVERIFY(written(opus, QStringLiteral("rec-1.opus")).size() > 0);
        auto off = form(record);
        off->setIncludeAudio(false);
        QVERIFY(sendAndWait(*off));
        QVERIFY(!posts().last().json->contains("audio"));
    }

    // A form that goes away while its request is in flight is left alone (the sanitizer sees to
    // it); the sheet's completion still runs after the success.
    void formGoneMidSend()
    {
        m_backend->script(QStringLiteral("POST"), QStringLiteral("/feedback"), Json::Value::array({{{"hold", "slow"}}}));
        int completions = 0;
        auto f = form(dictation(), [&] { ++completions; });
        f->send();
        QVERIFY(QTest::qWaitFor([&] { return posts().size() == 1; }, kWaitMs));
        f.reset();
        m_backend->release(QStringLiteral("slow"));
        QVERIFY(QTest::qWaitFor([&] { return completions == 1; }, kWaitMs));

        // The same for a failure and a form without completion.
        m_backend->script(QStringLiteral("POST"), QStringLiteral("/feedback"), Json::Value::array({{{"hold", "late"}, {"status", 500}}}));
        TestHelpers::LogCapture logs;
        auto page = form();
        page->setText(QStringLiteral("x"));
        page->send();
        QVERIFY(QTest::qWaitFor([&] { return posts().size() == 2; }, kWaitMs));
        page.reset();
        m_backend->release(QStringLiteral("late"));
        QVERIFY(QTest::qWaitFor([&] { return logs.contains(QStringLiteral("MAC-FEEDBACK outcome=refused")); }, kWaitMs));
    }

    void kindAndRecord()
    {
        auto f = form();
        f->pickRecord(dictation());
        f->toggleTag(Tag::typo);
        f->editCorrection(QStringLiteral("明天下午四点开会"));
        f->setEditingCorrection(true);
        QVERIFY(f->hasCorrection());
        // Away from a bug report: record, tags and correction go, and do not come back.
        f->setKind(Draft::Kind::idea);
        QVERIFY(!f->draft().record && f->draft().tags.isEmpty() && !f->draft().corrected);
        QVERIFY(!f->editingCorrection());
        f->setKind(Draft::Kind::bug);
        QVERIFY(!f->draft().record);
        // Attaching switches back to a bug report.
        f->setKind(Draft::Kind::other);
        f->pickRecord(dictation());
        QCOMPARE(f->draft().kind, Draft::Kind::bug);
        f->detachRecord();
        QVERIFY(!f->draft().record);
        QCOMPARE(f->draft().kind, Draft::Kind::bug);
    }

    void tagsToggle()
    {
        auto f = form(dictation());
        f->toggleTag(Tag::typo);
        f->toggleTag(Tag::format);
        f->toggleTag(Tag::typo);
        QCOMPARE(f->draft().tags, QList<Tag>{Tag::format});
        f->toggleTag(Tag::typo);
        QCOMPARE(f->draft().tags, (QList<Tag>{Tag::format, Tag::typo}));
    }

    // The editor's binding: none when the text is exactly the record's again; the editor reopens
    // on the last correction.
    void correctionEditing()
    {
        auto f = form(dictation(QStringLiteral("abc")));
        QCOMPARE(f->correctionStart(), QStringLiteral("abc"));
        f->editCorrection(QStringLiteral("abcd"));
        QCOMPARE(f->draft().corrected, std::optional(QStringLiteral("abcd")));
        QCOMPARE(f->correctionStart(), QStringLiteral("abcd"));
        f->editCorrection(QStringLiteral("abc"));
        QVERIFY(!f->draft().corrected);
        f->editCorrection(QStringLiteral("abc "));
        QVERIFY(f->draft().corrected.has_value());
        QVERIFY(!f->hasCorrection()); // the same after trimming
    }

    void placeholders_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("record"); // 0 none, 1 ok, 2 failed
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("bug") << int(Draft::Kind::bug) << 0 << "遇到了什么问题？在哪个 App 里、做了什么、看到了什么";
        QTest::newRow("idea") << int(Draft::Kind::idea) << 0 << "希望 Velor 加什么、改什么";
        QTest::newRow("other") << int(Draft::Kind::other) << 0 << "想对我们说的话";
        QTest::newRow("failed record") << int(Draft::Kind::bug) << 2 << "比如：当时在哪里、连的什么网络";
        QTest::newRow("record") << int(Draft::Kind::bug) << 1 << "比如：这个名字每次都写错";
    }
    void placeholders()
    {
        QFETCH(int, kind);
        QFETCH(int, record);
        QFETCH(QString, placeholder);
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        auto f = form();
        f->setKind(Draft::Kind(kind));
        if (record) {
            Record attached = dictation();
            attached.failed = record == 2;
            f->pickRecord(attached);
        }
        QCOMPARE(f->placeholder(), placeholder);
    }

    // The picker lists the 50 newest the history holds, taken when it opens; a row attaches its
    // entry with the kept recording and closes the picker; cancelling changes nothing.
    void picker()
    {
        for (int i = 0; i < 120; ++i) {
            InteractionLog log;
            log.id = i + 1;
            log.createdAt = 1'700'000'000'000.0 + i * 1000.0;
            log.outputText = QStringLiteral("第 %1 条").arg(i + 1);
            log.audioFilename = QStringLiteral("rec-%1.wav").arg(i + 1);
            m_logs.append(log);
        }
        QVERIFY(!written("RIFF", QStringLiteral("rec-120.wav")).isEmpty());
        auto f = form();
        f->setPickingRecord(true);
        QCOMPARE(f->pickerLogs().size(), 50);
        QCOMPARE(f->pickerLogs().first().id, 120);
        QCOMPARE(f->pickerRows().size(), 50);
        m_logs.clear();
        QCOMPARE(f->pickerLogs().size(), 50); // not followed meanwhile
        f->pickLog(120);
        QVERIFY(!f->pickingRecord());
        QCOMPARE(f->draft().record->text, QStringLiteral("第 120 条"));
        QCOMPARE(f->draft().record->audioPath, std::optional(m_dir->filePath(QStringLiteral("rec-120.wav"))));
        f->toggleTag(Tag::missing);
        f->setPickingRecord(true);
        f->setPickingRecord(false); // Escape
        QCOMPARE(f->draft().tags, QList<Tag>{Tag::missing});
        QCOMPARE(f->draft().record->text, QStringLiteral("第 120 条"));
    }

    void diagnosticsRows()
    {
        TestHelpers::L10nScope traditional(AppLanguage::traditionalChinese);
        FeedbackFormModel::Rows rows = FeedbackFormModel::diagnosticsRows(*m_device);
        QStringList keys;
        for (const auto &row : rows)
            keys.append(row.first);
        QCOMPARE(keys, (QStringList{"platform", "appVersion", "build", "osVersion", "deviceModel", "uiLanguage", "microphone",
                                    "accessibility", "screen"}));
        QCOMPARE(rows[0].second, QStringLiteral("Linux"));
        QCOMPARE(rows[3].second, m_device->system);
        QCOMPARE(rows[4].second, QStringLiteral("ThinkPad X1 Carbon Gen 11"));
        QCOMPARE(rows[5].second, QStringLiteral("zh-Hant"));
        QCOMPARE(rows[6].second, QStringLiteral("granted"));
        QCOMPARE(rows[7].second, QStringLiteral("granted"));
        QCOMPARE(rows[8].second, QStringLiteral("1512x982@2"));
        m_device->accessibility = false;
        m_device->screen.reset();
        rows = FeedbackFormModel::diagnosticsRows(*m_device);
        QCOMPARE(rows.size(), 8);
        QCOMPARE(rows[7].second, QStringLiteral("denied"));
    }

    // Each press copies the version line as Velor's own copy and opens the group's link; the
    // button keeps its hint from the first press on.
    void userGroup()
    {
        RecordingUrlOpenerScope opener;
        auto f = form();
        f->pressUserGroup();
        QVERIFY(f->groupCopied());
        f->pressUserGroup();
        QCOMPARE(m_copies.size(), 2);
        QVERIFY(m_copies.first().startsWith(QStringLiteral("Velor ")));
        QCOMPARE(opener.opener.opened, (QList<QUrl>{RemoteContacts::defaultUserGroupURL(), RemoteContacts::defaultUserGroupURL()}));
    }

    // Images as ImageMagick writes them: a large PNG scaled to 2000 px, an EXIF-rotated photo
    // upright, a GPS-tagged photo without any EXIF, a noise image that stays too large, and a
    // file over 64 MB never read.
    void preparation()
    {
        const QString big = fixture(QStringLiteral("big.png"), {QStringLiteral("-size"), QStringLiteral("4000x3000"),
                                                                 QStringLiteral("gradient:#3060C0-#F0C040")});
        QVERIFY(!big.isEmpty());
        const auto prepared = FeedbackImage::prepare(read(big));
        QVERIFY(prepared);
        QVERIFY(prepared->jpeg.size() <= 1'500'000);
        const QString out = written(prepared->jpeg, QStringLiteral("big-out.jpg"));
        QCOMPARE(identify(QStringLiteral("%m %wx%h"), out), QStringLiteral("JPEG 2000x1500"));
        QCOMPARE(prepared->thumbnail.size(), QSize(2000, 1500));

        // Stored 300 × 200, left half red and right half blue, to be turned a quarter clockwise.
        const QString halves = fixture(QStringLiteral("halves.jpg"),
                                       {QStringLiteral("-size"), QStringLiteral("150x200"), QStringLiteral("xc:red"), QStringLiteral("-size"),
                                        QStringLiteral("150x200"), QStringLiteral("xc:blue"), QStringLiteral("+append")});
        QVERIFY(!halves.isEmpty());
        const QString rotated = written(withExif(read(halves), 6, false), QStringLiteral("rotated.jpg"));
        QCOMPARE(identify(QStringLiteral("%[orientation]"), rotated), QStringLiteral("RightTop"));
        const auto upright = FeedbackImage::prepare(read(rotated));
        QVERIFY(upright);
        const QString uprightFile = written(upright->jpeg, QStringLiteral("upright.jpg"));
        QCOMPARE(identify(QStringLiteral("%wx%h"), uprightFile), QStringLiteral("200x300"));
        // The stored left half is now on top.
        const QColor top = upright->thumbnail.pixelColor(100, 20);
        const QColor bottom = upright->thumbnail.pixelColor(100, 280);
        QVERIFY2(top.red() > 200 && top.blue() < 60 && bottom.blue() > 200, qPrintable(top.name() + bottom.name()));

        const QString located = written(withExif(read(halves), 1, true), QStringLiteral("located.jpg"));
        QVERIFY(identify(QStringLiteral("%[EXIF:GPSLatitude]"), located).startsWith(QStringLiteral("48/1")));
        const auto stripped = FeedbackImage::prepare(read(located));
        QVERIFY(stripped);
        const QString strippedFile = written(stripped->jpeg, QStringLiteral("stripped.jpg"));
        QCOMPARE(identify(QStringLiteral("%[EXIF:*]"), strippedFile), QString());
        QVERIFY(!stripped->jpeg.contains("Exif"));

        // Black and white pixels at random: as hard on JPEG as an image gets.
        const QString noise = fixture(QStringLiteral("noise.png"), {QStringLiteral("-size"), QStringLiteral("2000x2000"), QStringLiteral("xc:"),
                                                                     QStringLiteral("+noise"), QStringLiteral("Random"), QStringLiteral("-colorspace"),
                                                                     QStringLiteral("Gray"), QStringLiteral("-threshold"), QStringLiteral("50%")});
        QVERIFY(!noise.isEmpty());
        QVERIFY(!FeedbackImage::prepare(read(noise)));

        QFile huge(m_dir->filePath(QStringLiteral("huge.png")));
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(FeedbackImage::kMaxSourceBytes + 1));
        huge.close();
        QVERIFY(!FeedbackImage::readFile(huge.fileName()));
        QVERIFY(!FeedbackImage::prepare(QByteArray(FeedbackImage::kMaxSourceBytes + 1, '\0')));
        QVERIFY(!FeedbackImage::prepare(QByteArrayLiteral("not an image")));
    }

    // Five chosen, one of them unreadable: the first three that prepare, in the chooser's order.
    void fiveChosenThreeAttached()
    {
        ScriptedOpenFileChooser chooser;
        OpenFileChooserScope installed(&chooser);
        QStringList paths;
        for (const int width : {100, 110, 120, 130}) {
            const QString path = fixture(QStringLiteral("w%1.png").arg(width), {QStringLiteral("-size"), QStringLiteral("%1x80").arg(width),
                                                                                 QStringLiteral("xc:orange")});
            QVERIFY(!path.isEmpty());
            paths.append(path);
        }
        paths.insert(1, m_dir->filePath(QStringLiteral("missing.png")));
        chooser.files = paths;
        auto f = form();
        QSignalSpy images(f.get(), &FeedbackFormModel::imagesChanged);
        f->pickImages();
        QVERIFY(QTest::qWaitFor([&] { return f->thumbnailImages().size() == 3; }, kWaitMs));
        settleImages();
        QCOMPARE(f->thumbnailImages().size(), 3);
        QCOMPARE(f->draft().images.size(), 3);
        QCOMPARE(f->thumbnailImages()[0].width(), 100);
        QCOMPARE(f->thumbnailImages()[1].width(), 110);
        QCOMPARE(f->thumbnailImages()[2].width(), 120);
        QCOMPARE(chooser.requests.size(), 1);
        QCOMPARE(chooser.requests.first().folder, OpenFileChooser::Folder::pictures);
        QVERIFY(chooser.requests.first().extensions.contains(QStringLiteral("png")));
        // Removing the middle keeps the others in order.
        f->removeImage(1);
        QCOMPARE(f->thumbnailImages()[1].width(), 120);
        QCOMPARE(f->draft().images.size(), 2);
        f->removeImage(5);
        QCOMPARE(f->draft().images.size(), 2);
    }

    // Two attached, two dropped: one is added. A remote address and an unreadable file are
    // ignored; dropped image data is added like a file.
    void dropsUpToThree()
    {
        const QString a = fixture(QStringLiteral("a.png"), {QStringLiteral("-size"), QStringLiteral("60x60"), QStringLiteral("xc:green")});
        const QString b = fixture(QStringLiteral("b.png"), {QStringLiteral("-size"), QStringLiteral("70x60"), QStringLiteral("xc:navy")});
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        auto f = form();
        QVERIFY(f->handleDrop({QUrl(QStringLiteral("https://example.com/x.png")), QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("none.png")))},
                              {QVariant(QByteArrayLiteral("not an image"))}));
        settleImages();
        QVERIFY(f->thumbnailImages().isEmpty());
        QVERIFY(f->handleDrop({}, {QVariant(read(a))}));
        QVERIFY(f->handleDrop({QUrl::fromLocalFile(a)}, {}));
        QVERIFY(QTest::qWaitFor([&] { return f->thumbnailImages().size() == 2; }, kWaitMs));
        QVERIFY(f->handleDrop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}, {}));
        QVERIFY(QTest::qWaitFor([&] { return f->thumbnailImages().size() == 3; }, kWaitMs));
        settleImages();
        QCOMPARE(f->thumbnailImages().size(), 3);
        QCOMPARE(f->draft().images.size(), 3);
        QCOMPARE(f->thumbnailSources().size(), 3);
        QVERIFY(f->thumbnailSources().first().startsWith(QStringLiteral("data:image/png;base64,")));
    }
};

VELOR_TEST(FeedbackFormTest)
#include "FeedbackFormTest.moc"
