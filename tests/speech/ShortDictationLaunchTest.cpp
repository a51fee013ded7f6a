// A short dictation in the running program (tests/support DictationRoad) with a Chinese interface
// and the account's short offline allowance for zh-CN ({"locales":["zh-CN"],"maxDurationMs":30000}),
// on a machine that has no Chinese speech model: the allowance is ignored (the program says so once),
// the dictation reaches the fake backend and its text lands at the GTK entry's caret. With the
// upload cut off the round stays in the history with its recording; once the backend answers again,
// the history page's retry sends the recording there and the entry takes the text.

#include "platform/preferences/Preferences.h"

#include "core/Json.h"
#include "support/DictationRoad.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

using Shown = LaunchedVelor::Shown;

constexpr quint32 kListItem = 32; // ATSPI_ROLE_LIST_ITEM

const QByteArray kIgnored = "MAC-LOCAL-VOICE shortOfflineDictation ignored locale=zh-CN reason=noModel";
// What the program logs when the device dictates a round.
const QByteArray kOnDevice = "→ on-device";

std::optional<Shown> listItem(const QList<Shown> &elements, const QString &name)
{
    for (const Shown &shown : elements) {
        if (shown.role == kListItem && shown.name == name && !shown.extents.isEmpty())
            return shown;
    }
    return std::nullopt;
}

bool shown(const QList<Shown> &elements, const QString &name, const std::optional<QRect> &inside = {})
{
    return std::any_of(elements.begin(), elements.end(), [&](const Shown &element) {
        return element.name == name && !element.extents.isEmpty() && (!inside || inside->contains(element.extents.center()));
    });
}

} // namespace

class ShortDictationLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DictationRoad> m_road;

    LaunchedVelor &velor() { return m_road->velor(); }
    QByteArray tail() const { return m_road->velor().lastScreen() + m_road->output().right(4000); }

private Q_SLOTS:
    void initTestCase()
    {
        m_road = std::make_unique<DictationRoad>();
        const bool started = m_road->start([](Preferences &preferences) {
            // The account offers history sync (its switch shows once the account record is read);
            // this device keeps its history to itself.
            preferences.setValue(QStringLiteral("velor.history.sync"), false);
        });
        if (!started && !m_road->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("SHORT DICTATION LAUNCH TEST SKIPPED: ") + m_road->skipReason()));
        QVERIFY2(started, qPrintable(m_road->failure()));
        m_road->backend().respond(
            QStringLiteral("GET"), QStringLiteral("/me/quota"),
            FakeBackend::accountRecord({{"historySync", true},
                                        {"shortOfflineDictation", {{"locales", Json::Value::array({"zh-CN"})}, {"maxDurationMs", 30000}}}}));
        // The account record is read at launch while signed in: the next launch reads it.
        QVERIFY(velor().stop());
        const qsizetype before = m_road->output().size();
        QVERIFY2(velor().start() && velor().waitForOutputAfter(before, "MAC-START deferred=done"), tail().constData());
        // The history page's sync switch shows once the program holds the account record.
        QVERIFY2(velor().press(QStringLiteral("历史")), tail().constData());
        QVERIFY2(velor().waitForScreen([](const QList<Shown> &elements) { return shown(elements, QStringLiteral("云同步历史")); }),
                 tail().constData());
        QCOMPARE(m_road->host().command(QStringLiteral("focus entry")), QStringLiteral("ok"));
    }

    void cleanupTestCase() { m_road.reset(); }

    void onlineDictationReachesTheService()
    {
        m_road->answerDictations(QStringLiteral("你好世界"));
        QVERIFY(m_road->host().prepare(QStringLiteral("entry"), QString(), 0, 0));
        const std::optional<DictationRoad::Hold> hold = m_road->speakHeld();
        QVERIFY2(hold, tail().constData());
        QVERIFY2(QTest::qWaitFor([&] { return m_road->host().text(QStringLiteral("entry")) == QStringLiteral("你好世界"); },
                                 LaunchedVelor::kTimeoutMs),
                 qPrintable(m_road->host().text(QStringLiteral("entry")) + QLatin1Char('\n') + QString::fromUtf8(tail())));
        const QList<FakeBackend::Request> uploads = velor().requestsTo(QStringLiteral("/dictate"));
        QCOMPARE(uploads.size(), 1);
        QVERIFY(uploads.first().part(QStringLiteral("audio")));
        QVERIFY(!uploads.first().part(QStringLiteral("device_transcript")));
        QVERIFY2(!m_road->logLine(hold->logFrom, kIgnored).isEmpty(), tail().constData());
        QVERIFY(m_road->logLine(hold->logFrom, kOnDevice).isEmpty());
    }

    void cutUploadIsKeptAndItsRetrySucceeds()
    {
        velor().backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"drop", true}});
        QVERIFY(m_road->host().prepare(QStringLiteral("entry"), QString(), 0, 0));
        const std::optional<DictationRoad::Hold> hold = m_road->speakHeld();
        QVERIFY2(hold, tail().constData());
        QVERIFY2(velor().waitForOutputAfter(hold->logFrom, "MAC-NET upload failed="), tail().constData());
        QVERIFY(m_road->logLine(hold->logFrom, kOnDevice).isEmpty());
        // The allowance was asked again at this round's start and said nothing more.
        QCOMPARE(m_road->logLines(0, kIgnored).size(), 1);

        // The failed round, with its recording: the row offers the retry.
        const QString failed = QStringLiteral("网络连接不佳，可在这里重试");
        QVERIFY2(velor().waitForScreen([&](const QList<Shown> &elements) {
                     const std::optional<Shown> row = listItem(elements, failed);
                     return row && shown(elements, QStringLiteral("重试"), row->extents);
                 }),
                 tail().constData());
        const qsizetype sent = velor().requestsTo(QStringLiteral("/dictate")).size();

        m_road->answerDictations(QStringLiteral("重试的文字"));
        // The user brings the main window in front of the text host and clicks the row's retry.
        QVERIFY(m_road->bringMainWindowForward());
        QVERIFY2(velor().click(QStringLiteral("重试")), tail().constData());
        QVERIFY2(velor().waitForScreen([](const QList<Shown> &elements) { return listItem(elements, QStringLiteral("重试的文字")).has_value(); }),
                 tail().constData());
        const QList<FakeBackend::Request> uploads = velor().requestsTo(QStringLiteral("/dictate"));
        QCOMPARE(uploads.size(), sent + 1);
        QVERIFY(uploads.last().part(QStringLiteral("audio")));
        // A retry fills the history; nothing is typed.
        QCOMPARE(m_road->host().text(QStringLiteral("entry")), QString());
    }
};

VELOR_TEST(ShortDictationLaunchTest)
#include "ShortDictationLaunchTest.moc"
