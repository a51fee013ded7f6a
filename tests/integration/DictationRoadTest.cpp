// Spoken words to text at the caret under a real desktop: the `velor` program as a user runs it
// (tests/support DictationRoad: its own display with a window manager and a compositor, keyring,
// accessibility bus, the test PulseAudio's velor_pipe speaking, the loopback fake backend), Right
// Ctrl held with xdotool over a GTK window whose entry has the focus and whose clipboard holds the
// user's text and image. Every round ends with the program idle, so they run in one program start
// in any order; what each round checks comes from the peers (the GTK host, the fake backend, the X
// server, opusdec), not from the program's word.

#include "audio/HistoryRecording.h"
#include "context/ContextStore.h"
#include "core/Json.h"
#include "platform/preferences/Preferences.h"

#include "support/DictationRoad.h"
#include "support/TestRegistry.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

using namespace PulseTestAudio;

namespace {

const QString kDictated = QStringLiteral("Velor 把话变成了 text.");

// The user's clipboard before every round: a text and an image.
ClipboardPairs userClipboard()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 220));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {{QStringLiteral("text/plain"), QByteArray("the user's own copy")}, {QStringLiteral("image/png"), png}};
}

} // namespace

class DictationRoadTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DictationRoad> m_road;

    QByteArray tail() const { return m_road->output().right(800); }

    // The entry's text and caret set, the entry focused, the clipboard the user's; the entry's
    // change stamps from here on.
    bool prepare(const QString &text, int caret)
    {
        GtkTextHost &host = m_road->host();
        const bool ready = host.prepare(QStringLiteral("entry"), text, caret, caret) && host.own(userClipboard());
        (void)host.changes();
        return ready;
    }

    // The clipboard offers `types` of the user's with their bytes, and no other of the user's.
    bool clipboardHolds(const QStringList &types)
    {
        const QStringList targets = m_road->clipboardTargets();
        for (const auto &[type, data] : userClipboard()) {
            if (targets.contains(type) != types.contains(type) || (types.contains(type) && m_road->clipboard(type) != data))
                return false;
        }
        return true;
    }
    static QStringList both() { return {QStringLiteral("text/plain"), QStringLiteral("image/png")}; }

    bool waitForIdle(qsizetype from)
    {
        return m_road->velor().waitForOutputAfter(from, "FN-TRACE session state=idle");
    }
    // The insertion check after a paste looks until it has a verdict (an inconclusive look is
    // retried): true once it found the text in the field.
    bool waitForInsertionFound(qsizetype from)
    {
        return QTest::qWaitFor(
            [&] {
                m_road->velor().readOutput();
                const QList<QByteArray> checks = m_road->logLines(from, "MAC-TEXT insertion check #");
                return std::any_of(checks.begin(), checks.end(), [](const QByteArray &line) { return line.contains("verdict=found"); });
            },
            LaunchedVelor::kTimeoutMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_road = std::make_unique<DictationRoad>();
        m_road->logEverything(); // read whole by noSecretInTheLog
        if (!m_road->start()) {
            if (!m_road->skipReason().isEmpty())
                QSKIP(qPrintable(QStringLiteral("DICTATION ROAD TEST SKIPPED: ") + m_road->skipReason()));
            QFAIL(qPrintable(m_road->failure()));
        }
        m_road->answerDictations(kDictated);
    }

    // A failed round leaves the program's whole log beside the test results.
    void cleanup()
    {
        if (QTest::currentTestFailed() && m_road)
            m_road->keepLog(QStringLiteral("DictationRoadTest"));
    }

    void cleanupTestCase() { m_road.reset(); }

    // Held, spoken, let go: the capsule while the key is down, one upload holding the speech and
    // the text before the caret, the result pasted at the caret and the capsule gone, the user's
    // clipboard back, the program's insertion check satisfied.
    void dictate()
    {
        const QString before = QStringLiteral("Notes: ");
        const QString after = QStringLiteral(" (end)");
        QVERIFY(prepare(before + after, int(before.size())));
        const qsizetype uploads = m_road->velor().requestsTo(QStringLiteral("/dictate")).size();

        const std::optional<DictationRoad::Hold> hold = m_road->speakHeld();
        QVERIFY2(hold, tail().constData());
        QVERIFY2(hold->panelWhileHeld, "no HUD panel was shown while the key was held");
        const QString expected = before + kDictated + after;
        std::optional<qint64> pastedNs;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         for (const GtkTextHost::Change &change : m_road->host().changes()) {
                             if (change.text == expected)
                                 pastedNs = change.ns;
                         }
                         return pastedNs.has_value();
                     },
                     LaunchedVelor::kTimeoutMs),
                 qPrintable(m_road->host().text(QStringLiteral("entry")) + QLatin1Char('\n') + QString::fromUtf8(tail())));
        QCOMPARE(m_road->host().caret(QStringLiteral("entry")), int(before.size() + kDictated.size()));

        // One upload: the speech whole in its audio, the text before the caret in its context.
        const QList<FakeBackend::Request> dictations = m_road->velor().requestsTo(QStringLiteral("/dictate"));
        QCOMPARE(dictations.size(), uploads + 1);
        const FakeBackend::Request &upload = dictations.last();
        const std::optional<FakeBackend::Request::Part> context = upload.part(QStringLiteral("context"));
        QVERIFY(context);
        const std::optional<Json::Value> contextJson = Json::parse(context->content);
        QVERIFY(contextJson && contextJson->is_object());
        QCOMPARE(Json::lenient<QString>(*contextJson, "contextBefore").value_or(QString()), before);
        const std::optional<FakeBackend::Request::Part> audio = upload.part(QStringLiteral("audio"));
        QVERIFY(audio);
        const QString ogg = m_road->workFolder() + QStringLiteral("/upload.ogg");
        const QString decoded = m_road->workFolder() + QStringLiteral("/upload.raw");
        {
            QFile file(ogg);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(HistoryRecording::oggOpusData(audio->content));
        }
        int status = -1;
        run(QStringLiteral("opusdec"), {QStringLiteral("--quiet"), QStringLiteral("--rate"), QStringLiteral("16000"), ogg, decoded}, &status);
        QCOMPARE(status, 0);
        QFile raw(decoded);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const std::optional<DictationRoad::Span> heard = DictationRoad::speechSpan(samplesOf(raw.readAll()));
        const std::optional<DictationRoad::Span> spoken = DictationRoad::speechSpan(m_road->speech());
        QVERIFY(heard && spoken);
        qInfo("speech of %lld ms uploaded (%lld to %lld ms of %zu), %lld ms spoken", heard->lengthMs(), heard->fromMs, heard->toMs,
              std::size_t(raw.size() / 32), spoken->lengthMs());
        QVERIFY2(std::abs(heard->lengthMs() - spoken->lengthMs()) <= 150,
                 qPrintable(QStringLiteral("speech of %1 ms uploaded (%2 to %3 ms), %4 ms spoken (%5 to %6 ms)")
                            .arg(heard->lengthMs()).arg(heard->fromMs).arg(heard->toMs)
                            .arg(spoken->lengthMs()).arg(spoken->fromMs).arg(spoken->toMs)));

        // The capsule closes after the paste.
        QVERIFY2(QTest::qWaitFor([&] { return m_road->shownPanels().isEmpty(); }, LaunchedVelor::kTimeoutMs), "the capsule stayed");

        // The user's clipboard is back 1.2 s after the paste: looked at from 1.5 s on. The saved
        // contents are the text: an image offered beside text is not saved around a paste.
        QTest::qWait(int(std::max<qint64>(0, (*pastedNs + 1'500'000'000 - DictationRoad::now()) / 1'000'000)));
        QVERIFY2(QTest::qWaitFor([&] { return clipboardHolds({QStringLiteral("text/plain")}); }, LaunchedVelor::kTimeoutMs),
                 qPrintable(m_road->clipboardTargets().join(QLatin1Char(' '))));

        QVERIFY2(m_road->velor().waitForOutputAfter(hold->logFrom, "MAC-TEXT deliver paste scheduled"), tail().constData());
        QVERIFY2(waitForInsertionFound(hold->logFrom), tail().constData());
        QVERIFY2(waitForIdle(hold->logFrom), tail().constData());
    }

    // Escape during a hold of more than a second: cancelled with an undo notice, nothing uploaded,
    // nothing typed or copied, and the recording deleted once the undo window is over.
    void cancel()
    {
        const QString text = QStringLiteral("Left as it was.");
        QVERIFY(prepare(text, int(text.size())));
        const qsizetype uploads = m_road->velor().requestsTo(QStringLiteral("/dictate")).size();

        bool recorded = false;
        const std::optional<DictationRoad::Hold> hold = m_road->speakHeld({DictationRoad::kRightControl}, [&] {
            recorded = !m_road->recordings().isEmpty();
            return m_road->press(QStringLiteral("Escape"));
        });
        QVERIFY2(hold, tail().constData());
        QVERIFY(recorded);
        QVERIFY2(m_road->velor().waitForOutputAfter(hold->logFrom, "MAC-CANCEL user action=dictate undo=1"), tail().constData());
        // The capsule's notice with its undo, then closed.
        QVERIFY2(m_road->velor().waitForScreen([](const QList<LaunchedVelor::Shown> &elements) {
                     return LaunchedVelor::button(elements, QStringLiteral("撤销")).has_value();
                 }),
                 m_road->velor().lastScreen().constData());
        QVERIFY2(QTest::qWaitFor([&] { return m_road->shownPanels().isEmpty(); }, LaunchedVelor::kTimeoutMs), "the notice stayed");
        // The recording goes when the undo window ends; nothing was uploaded by then.
        QVERIFY2(QTest::qWaitFor([&] { return m_road->recordings().isEmpty(); }, LaunchedVelor::kTimeoutMs),
                 qPrintable(m_road->recordings().join(QLatin1Char(' '))));
        QCOMPARE(m_road->velor().requestsTo(QStringLiteral("/dictate")).size(), uploads);
        QVERIFY(m_road->host().changes().isEmpty());
        QCOMPARE(m_road->host().text(QStringLiteral("entry")), text);
        QVERIFY(clipboardHolds(both()));
        QVERIFY2(waitForIdle(hold->logFrom), tail().constData());
    }

    // Right Ctrl + Space held, spoken, let go: the field's text is first offered as a spoken edit
    // (the server finds none), then the answer streams into the answer card (628 px wide) while the
    // entry stays as it was; the card's text, read over the accessibility bus, is the answer as
    // rendered; Escape closes the card.
    void ask()
    {
        const QString text = QStringLiteral("Ask away: ");
        QVERIFY(prepare(text, int(text.size())));
        m_road->backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", ""}, {"notEdit", 1}}}});
        const auto dictations = qScopeGuard([this] { m_road->answerDictations(kDictated); });
        const Json::Value events = Json::Value::array({
            {{"event", "transcription"}, {"data", {{"text", "What is the weather like?"}, {"presentInHud", true}}}},
            {{"event", "answer_chunk"}, {"data", {{"delta", "**Sunny** all day, "}}}},
            {{"event", "answer_chunk"}, {"data", {{"delta", "25 °C."}}}, {"delayMs", 100}},
            {{"event", "answer"}, {"data", {{"text", "**Sunny** all day, 25 °C."}}}},
        });
        m_road->backend().respond(QStringLiteral("POST"), QStringLiteral("/ask"), {{"events", events}});
        const qsizetype asks = m_road->velor().requestsTo(QStringLiteral("/ask")).size();

        const std::optional<DictationRoad::Hold> hold = m_road->speakHeld({DictationRoad::kRightControl, DictationRoad::kSpace});
        QVERIFY2(hold, tail().constData());
        std::optional<DictationRoad::Window> card;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         for (const DictationRoad::Window &panel : m_road->shownPanels()) {
                             if (panel.frame.width() == 628)
                                 card = panel;
                         }
                         return card.has_value();
                     },
                     LaunchedVelor::kTimeoutMs),
                 tail().constData());
        QCOMPARE(m_road->velor().requestsTo(QStringLiteral("/ask")).size(), asks + 1);
        QVERIFY2(m_road->velor().waitForOutputAfter(hold->logFrom, "MAC-ASK edit-first total="), tail().constData());
        const QString rendered = QStringLiteral("Sunny all day, 25 °C.");
        QVERIFY2(m_road->velor().waitForScreen([&](const QList<LaunchedVelor::Shown> &elements) {
                     return std::any_of(elements.begin(), elements.end(), [&](const LaunchedVelor::Shown &element) {
                         return element.name == rendered && card->frame.contains(element.extents.center());
                     });
                 }),
                 m_road->velor().lastScreen().constData());
        QVERIFY(m_road->host().changes().isEmpty());
        QCOMPARE(m_road->host().text(QStringLiteral("entry")), text);
        const QString screenshots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/e2e");
        QVERIFY(QDir().mkpath(screenshots));
        int status = -1;
        m_road->runOnDisplay(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), screenshots + QStringLiteral("/ask-card.png")}, &status);
        QCOMPARE(status, 0);

        QVERIFY(m_road->press(QStringLiteral("Escape")));
        QVERIFY2(QTest::qWaitFor([&] { return m_road->shownPanels().isEmpty(); }, LaunchedVelor::kTimeoutMs), "the card stayed");
        QVERIFY2(waitForIdle(hold->logFrom), tail().constData());
        QVERIFY(m_road->host().changes().isEmpty());
    }

    // Right Ctrl + Shift held, spoken, let go: the translation lands at the caret and the user's
    // clipboard comes back.
    void translate()
    {
        const QString before = QStringLiteral("译文：");
        QVERIFY(prepare(before, int(before.size())));
        const QString translation = QStringLiteral("Velor turns speech into text.");
        const Json::Value events = Json::Value::array({
            {{"event", "transcription"}, {"data", {{"text", "Velor 把话语变成文字。"}}}},
            {{"event", "answer_chunk"}, {"data", {{"delta", translation.toStdString()}}}},
            {{"event", "answer"}, {"data", {{"text", translation.toStdString()}}}},
        });
        m_road->backend().respond(QStringLiteral("POST"), QStringLiteral("/ask"), {{"events", events}});

        const std::optional<DictationRoad::Hold> hold = m_road->speakHeld({DictationRoad::kRightControl, DictationRoad::kLeftShift});
        QVERIFY2(hold, tail().constData());
        std::optional<qint64> pastedNs;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         for (const GtkTextHost::Change &change : m_road->host().changes()) {
                             if (change.text == before + translation)
                                 pastedNs = change.ns;
                         }
                         return pastedNs.has_value();
                     },
                     LaunchedVelor::kTimeoutMs),
                 qPrintable(m_road->host().text(QStringLiteral("entry")) + QLatin1Char('\n') + QString::fromUtf8(tail())));
        QCOMPARE(m_road->host().caret(QStringLiteral("entry")), int(before.size() + translation.size()));
        QTest::qWait(int(std::max<qint64>(0, (*pastedNs + 1'500'000'000 - DictationRoad::now()) / 1'000'000)));
        QVERIFY2(QTest::qWaitFor([&] { return clipboardHolds({QStringLiteral("text/plain")}); }, LaunchedVelor::kTimeoutMs),
                 qPrintable(m_road->clipboardTargets().join(QLatin1Char(' '))));
        QVERIFY2(waitForIdle(hold->logFrom), tail().constData());
    }

    // A dictation into a chat's input, edited and sent with Return (the input empties itself):
    // the backend receives one outcome report with the edited text, captured as sent. The server
    // learned a word from it, so the dictionary is fetched at once and again after a pause of 5 s,
    // and the stored dictionary becomes the server's.
    void learnFromEdit()
    {
        const QString reportPath = QStringLiteral("/me/dictate/outcome");
        const QString dictionaryPath = QStringLiteral("/me/dictionary");
        const QStringList serverWords{QStringLiteral("向量库"), QStringLiteral("Velor")};
        QVERIFY(prepare(QString(), 0));
        QCOMPARE(m_road->host().command(QStringLiteral("send-clears 1")), QStringLiteral("ok"));
        const Json::Value answer{{"text", kDictated.toStdString()}, {"requestId", "road-learn-1"}};
        m_road->backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                                  {{"chunks", Json::Value::array({{{"data", answer.dump()}}})},
                                   {"contentType", "application/json"}});
        m_road->backend().respond(QStringLiteral("POST"), reportPath,
                                  {{"status", 200}, {"json", {{"autoAddedTerms", Json::Value::array({{{"term", "向量库"}}})}}}});
        m_road->backend().respond(QStringLiteral("GET"), dictionaryPath, {{"json", {{"terms", {"向量库", "Velor"}}}}});
        const qsizetype reports = m_road->velor().requestsTo(reportPath).size();

        const std::optional<DictationRoad::Hold> hold = m_road->speakHeld();
        QVERIFY2(hold, tail().constData());
        QVERIFY2(QTest::qWaitFor([&] { return m_road->host().text(QStringLiteral("entry")) == kDictated; }, LaunchedVelor::kTimeoutMs),
                 qPrintable(m_road->host().text(QStringLiteral("entry")) + QLatin1Char('\n') + QString::fromUtf8(tail())));
        QVERIFY2(m_road->velor().waitForOutputAfter(hold->logFrom, "MAC-TEXT learning located"), tail().constData());
        // The user edits once the paste is confirmed: an edit while the insertion check still looks
        // (it takes seconds on a loaded machine) reads to it as a paste that went astray.
        QVERIFY2(waitForInsertionFound(hold->logFrom), tail().constData());

        const QString edited = kDictated + QStringLiteral(" ok");
        int status = -1;
        m_road->runOnDisplay(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral(" ok")}, &status);
        QCOMPARE(status, 0);
        QVERIFY2(QTest::qWaitFor([&] { return m_road->host().text(QStringLiteral("entry")) == edited; }, LaunchedVelor::kTimeoutMs),
                 qPrintable(m_road->host().text(QStringLiteral("entry"))));
        // Return only once the learning has read the whole edit.
        const QByteArray editRead = "MAC-TEXT learning change len=" + QByteArray::number(edited.size());
        QVERIFY2(m_road->velor().waitForOutputAfter(hold->logFrom, editRead), tail().constData());
        QVERIFY(m_road->press(QStringLiteral("Return")));

        QVERIFY2(m_road->velor().waitForOutputAfter(hold->logFrom, "MAC-TEXT learning end reason=sent reported=1"), tail().constData());
        QVERIFY2(QTest::qWaitFor([&] { return m_road->velor().requestsTo(reportPath).size() > reports; }, LaunchedVelor::kTimeoutMs),
                 tail().constData());
        const QList<FakeBackend::Request> sent = m_road->velor().requestsTo(reportPath);
        QCOMPARE(sent.size(), reports + 1);
        const std::optional<Json::Value> &body = sent.last().json; // as the server's JSON parser read it
        QVERIFY2(body && body->is_object(), qPrintable(sent.last().jsonError));
        QCOMPARE(Json::lenient<QString>(*body, "finalText").value_or(QString()), edited);
        QCOMPARE(Json::lenient<QString>(*body, "captureReason").value_or(QString()), QStringLiteral("sent"));
        QCOMPARE(Json::lenient<QString>(*body, "requestId").value_or(QString()), QStringLiteral("road-learn-1"));

        const qint64 reportedNs = sent.last().arrivedNs;
        const auto fetchesAfterReport = [&] {
            QList<qint64> fetches;
            for (const FakeBackend::Request &request : m_road->velor().requestsTo(dictionaryPath)) {
                if (request.method == QLatin1String("GET") && request.arrivedNs > reportedNs)
                    fetches << request.arrivedNs;
            }
            return fetches;
        };
        QVERIFY2(QTest::qWaitFor([&] { return fetchesAfterReport().size() >= 2; }, LaunchedVelor::kTimeoutMs), tail().constData());
        QVERIFY2(fetchesAfterReport().at(1) - reportedNs >= 5'000'000'000LL,
                 qPrintable(QString::number((fetchesAfterReport().at(1) - reportedNs) / 1'000'000)));
        const auto storedWords = [&] {
            const std::unique_ptr<Preferences> preferences = m_road->velor().preferences();
            const std::optional<QByteArray> data = preferences->dataValue(ContextStore::kDictionaryKey);
            const std::optional<Json::Value> json = data ? Json::parse(*data) : std::nullopt;
            return json ? Json::as<QStringList>(*json).value_or(QStringList()) : QStringList();
        };
        QVERIFY2(QTest::qWaitFor([&] { return storedWords() == serverWords; }, LaunchedVelor::kTimeoutMs),
                 qPrintable(storedWords().join(QLatin1Char(' '))));

        QCOMPARE(m_road->host().command(QStringLiteral("send-clears 0")), QStringLiteral("ok"));
        m_road->answerDictations(kDictated);
        QVERIFY2(waitForIdle(hold->logFrom), tail().constData());
    }

    // Last: with every category at debug, the log of the sign-in and of every round above shows
    // neither the session token the program held throughout nor the code it signed in with.
    void noSecretInTheLog()
    {
        m_road->velor().readOutput();
        QVERIFY(!m_road->velor().requestsTo(QStringLiteral("/ask")).isEmpty());
        QVERIFY(m_road->output().contains(" debug: ")); // the debug lines are there
        const QStringList shown = LaunchedVelor::shownSecrets(m_road->output(), {QStringLiteral("fake-session-token"), QStringLiteral("123456")});
        QVERIFY2(shown.isEmpty(), qPrintable(QStringLiteral("the log shows ") + shown.join(QStringLiteral(", "))));
    }
};

VELOR_TEST(DictationRoadTest)
#include "DictationRoadTest.moc"
