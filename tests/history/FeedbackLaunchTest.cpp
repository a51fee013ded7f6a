// Feedback as a user meets it: the real `velor` program (tests/support LaunchedVelor) signed in
// against the fake backend, whose account record turns the feedback form on. The sidebar's
// "帮助与反馈" opens the form; text typed into it and "提交" reach the fake backend as one
// feedback with this machine's diagnostics and the session in its header only; the button then
// says it was received. The form's "打开" puts the version line on the X clipboard (read with
// xclip) and hands the user group's link to the browser. A picture of the window goes to
// build-test/screenshots/feedback/app-form.png.

#include "core/Json.h"
#include "remoteconfig/AppVersionSummary.h"

#include "support/LaunchedVelor.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

const QString kGroupLink = QStringLiteral("https://group.example.com/velor-users");

} // namespace

class FeedbackLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LaunchedVelor> m_velor;
    QString m_browserLog;

    QByteArray context() const { return m_velor->lastScreen() + m_velor->output().right(4000); }

private Q_SLOTS:
    void initTestCase()
    {
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("FEEDBACK LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            QSKIP("FEEDBACK LAUNCH TEST SKIPPED: xclip is missing (scripts/install-deps installs it)");
        m_browserLog = m_velor->folder(QStringLiteral("browser")) + QStringLiteral("/opened.log");
        m_velor->environment().insert(QStringLiteral("VELOR_FAKE_BROWSER_LOG"), m_browserLog);
        m_velor->environment().insert(QStringLiteral("VELOR_FAKE_BROWSER_PLAY"), QStringLiteral("none"));
        m_velor->environment().insert(QStringLiteral("VELOR_USER_GROUP_URL"), kGroupLink);
        m_velor->backend().respond(
            QStringLiteral("GET"), QStringLiteral("/me/quota"),
            {{"json",
              {{"daily", {{"used", 10}, {"limit", 1000}}},
               {"weekly", {{"used", 10}, {"limit", 5000}}},
               {"unlimited", false},
               {"entitlements", {{"features", {{"feedbackForm", "on"}}}}}}}});
        m_velor->presetReturningUser();
        QVERIFY2(m_velor->start(), m_velor->output().constData());
        QVERIFY2(m_velor->signInWithEmailCode(), context().constData());
        // The account record is read at launch while signed in.
        QVERIFY(m_velor->stop());
        QVERIFY2(m_velor->start(), m_velor->output().constData());
        QVERIFY2(m_velor->click(QStringLiteral("帮助与反馈")), context().constData());
        QVERIFY2(m_velor->waitForScreen([](const QList<LaunchedVelor::Shown> &elements) {
                     return LaunchedVelor::button(elements, QStringLiteral("选择")).has_value();
                 }),
                 context().constData());
    }

    // Scrolls the feedback page with the wheel until the button `name` is in view.
    bool scrollTo(const QString &name)
    {
        std::optional<LaunchedVelor::Shown> field;
        for (const LaunchedVelor::Shown &shown : m_velor->shownElements()) {
            if (shown.role == LaunchedVelor::kEntry && !shown.extents.isEmpty()) {
                field = shown;
                break;
            }
        }
        if (!field)
            return false;
        // Below the text box, over the page.
        const QPoint over(field->extents.center().x(), field->extents.bottom() + 40);
        return m_velor->x().xdotool({QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y()),
                                     QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("15"), QStringLiteral("5")})
               && m_velor->waitForScreen([&](const QList<LaunchedVelor::Shown> &elements) { return LaunchedVelor::button(elements, name).has_value(); });
    }

    void cleanupTestCase() { m_velor.reset(); }

    void sendsAFeedback()
    {
        QVERIFY2(m_velor->typeIntoField(QStringLiteral("The capsule stays after dictating.")), context().constData());
        QVERIFY2(scrollTo(QStringLiteral("提交")), context().constData());
        QVERIFY2(m_velor->click(QStringLiteral("提交")), context().constData());
        QList<FakeBackend::Request> sent;
        QVERIFY2(QTest::qWaitFor([&] { return !(sent = m_velor->requestsTo(QStringLiteral("/feedback"))).isEmpty(); },
                                 LaunchedVelor::kTimeoutMs),
                 context().constData());
        QCOMPARE(sent.size(), 1);
        const FakeBackend::Request &request = sent.first();
        QVERIFY(request.headers.value(QStringLiteral("authorization")).startsWith(QStringLiteral("Bearer ")));
        const QString token = request.headers.value(QStringLiteral("authorization")).mid(7);
        QVERIFY(!token.isEmpty() && !request.body.contains(token.toUtf8()));
        QVERIFY2(request.json.has_value(), qPrintable(request.jsonError));
        const Json::Value &body = *request.json;
        QCOMPARE(body.at("kind"), Json::Value("bug"));
        QCOMPARE(body.at("text"), Json::Value("The capsule stays after dictating."));
        const Json::Value &diagnostics = body.at("diagnostics");
        QCOMPARE(diagnostics.at("platform"), Json::Value("Linux"));
        QCOMPARE(diagnostics.at("uiLanguage"), Json::Value("zh-Hans"));
        QCOMPARE(diagnostics.at("microphone"), Json::Value("granted"));
        QVERIFY(diagnostics.contains("deviceModel") && diagnostics.contains("osVersion") && diagnostics.contains("screen"));
        // Received: the button says so.
        QVERIFY2(m_velor->waitForScreen([](const QList<LaunchedVelor::Shown> &elements) {
                     return LaunchedVelor::button(elements, QStringLiteral("已收到，谢谢你的反馈")).has_value();
                 }),
                 context().constData());
        if (!QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) {
            const QString folder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/feedback");
            QDir().mkpath(folder);
            QVERIFY(m_velor->onDisplay(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), folder + QStringLiteral("/app-form.png")}));
        }
    }

    // "打开": the version line on the clipboard, the group's link to the browser.
    void joinsTheUserGroup()
    {
        QVERIFY2(m_velor->click(QStringLiteral("打开")), context().constData());
        const QByteArray line = appVersionSummary().toUtf8();
        std::optional<QByteArray> clipboard;
        QVERIFY2(QTest::qWaitFor([&] {
                     clipboard = m_velor->onDisplay(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
                     return clipboard && *clipboard == line;
                 },
                                    LaunchedVelor::kTimeoutMs),
                 qPrintable(QString::fromUtf8(clipboard.value_or("(nothing)")) + QLatin1Char('\n') + QString::fromUtf8(context())));
        QByteArray opened;
        QVERIFY2(QTest::qWaitFor([&] {
                     QFile log(m_browserLog);
                     opened = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
                     return opened.contains(kGroupLink.toUtf8());
                 },
                                    LaunchedVelor::kTimeoutMs),
                 opened.constData());
        QVERIFY2(m_velor->waitForScreen([](const QList<LaunchedVelor::Shown> &elements) {
                     return LaunchedVelor::button(elements, QStringLiteral("已复制版本信息，反馈时粘贴一下更方便")).has_value();
                 }),
                 context().constData());
    }
};

VELOR_TEST(FeedbackLaunchTest)
#include "FeedbackLaunchTest.moc"
