// The account page as a user meets it in the real `velor` program (tests/support LaunchedVelor),
// signed in against the fake backend: the sidebar's account card opens it, its personas tile
// opens the souls page with the account's personas, its skills tile, its name (the profile) and
// its invite row open their pages.

#include "platform/preferences/Preferences.h"

#include "support/LaunchedVelor.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <memory>

namespace {

using Shown = LaunchedVelor::Shown;

// The name must match in full. Elements with empty extents are passed over, so a button that
// exists but takes up no space on screen doesn't count as shown.
bool hasButton(const QList<Shown> &elements, const QString &name)
{
    for (const Shown &element : elements) {
        if (element.name == name && !element.extents.isEmpty() && element.role == LaunchedVelor::kPushButton)
            return true;
    }
    return false;
}

} // namespace

// One launched program serves the whole class: initTestCase() prepares and starts it, and the test
// then walks from page to page, each step relying on the page the previous one left open. Buttons
// are found by their Chinese labels, and each move is confirmed by a MAC-NAV line in the program's
// output.
class AccountLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LaunchedVelor> m_velor;

    // Added to failure messages: the last screen seen and the final 4000 bytes of output.
    QByteArray context() const { return m_velor->lastScreen() + m_velor->output().right(4000); }

    // The account page through the sidebar's account card.
    bool openAccount()
    {
        // The output's length is noted before the click, so that a MAC-NAV line from an earlier
        // visit can't pass for this one. The helpers below do the same.
        const qsizetype from = m_velor->output().size();
        return m_velor->click(QStringLiteral("查看我的")) && m_velor->waitForOutputAfter(from, "MAC-NAV to=account");
    }
    // The page shown over the account page closes with its close button.
    bool closePage()
    {
        const qsizetype from = m_velor->output().size();
        return m_velor->click(QStringLiteral("关闭")) && m_velor->waitForOutputAfter(from, "MAC-NAV modal=closed");
    }
    // Clicks a button and waits for the page it leads to; "souls" waits for "MAC-NAV to=souls".
    bool follow(const QString &button, const QByteArray &destination)
    {
        const qsizetype from = m_velor->output().size();
        return m_velor->click(button) && m_velor->waitForOutputAfter(from, "MAC-NAV to=" + destination);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_velor = std::make_unique<LaunchedVelor>();
        // A reason to skip is checked before a failure, so a machine that can't run the program
        // skips the test and doesn't fail it.
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("ACCOUNT LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        {
            // Written and flushed before start(), so that the program finds them when it launches.
            // The language has to be zh-Hans because the test looks up Chinese labels; consent and
            // onboarding are stored as already done.
            auto preferences = m_velor->preferences();
            preferences->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("zh-Hans"));
            preferences->setValue(QStringLiteral("velor.mac.dataConsentAccepted"), true);
            preferences->setValue(QStringLiteral("velor.mac.onboardingCompleted"), true);
            preferences->flush();
        }
        // The backend's answers are also set up before the launch and sign-in, so no early request
        // can miss them. The persona's displayName is the button label the test later expects on
        // the souls page.
        m_velor->backend().seedPersonas(
            {{"system", Json::Value::array({Json::Value{{"id", "system.natural"}, {"displayName", "真实自然"}, {"emoji", "sf:theatermasks"},
                                                        {"promptText", "prompt"}}})}});
        m_velor->backend().respond(QStringLiteral("GET"), QStringLiteral("/me/invites"),
            {{"json", {{"codes", Json::Value::array({Json::Value{{"code", "AB12CD"}, {"status", "available"}}})}}}});
        QVERIFY2(m_velor->start(), m_velor->output().constData());
        // Signing in needs the running program, so it comes last; the test itself starts from a
        // signed-in account.
        QVERIFY2(m_velor->signInWithEmailCode(), context().constData());
    }

    void cleanupTestCase() { m_velor.reset(); }

    void accountPageAndItsTiles()
    {
        QVERIFY2(openAccount(), context().constData());
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) {
                     return hasButton(elements, QStringLiteral("打开我的灵魂")) && hasButton(elements, QStringLiteral("打开我的技能"))
                         && hasButton(elements, QStringLiteral("打开我的邀请码")) && hasButton(elements, QStringLiteral("退出登录"));
                 }),
                 context().constData());
        // The personas tile reaches the souls page with the account's personas.
        QVERIFY2(follow(QStringLiteral("打开我的灵魂"), "souls"), context().constData());
        // The page's own button for a new persona and the seeded persona must show together, which
        // proves that the list came from the backend and not just that the page opened.
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) {
                     return hasButton(elements, QStringLiteral("新建自定义灵魂")) && hasButton(elements, QStringLiteral("真实自然"));
                 }),
                 context().constData());
        // Each page is closed before the next tile is clicked, since the tiles are on the account
        // page beneath it.
        QVERIFY2(closePage(), context().constData());
        QVERIFY2(follow(QStringLiteral("打开我的技能"), "skills"), context().constData());
        QVERIFY2(closePage(), context().constData());
        QVERIFY2(follow(QStringLiteral("打开个人资料"), "profile"), context().constData());
        QVERIFY2(closePage(), context().constData());
        QVERIFY2(follow(QStringLiteral("打开我的邀请码"), "invites"), context().constData());
        // The navigation line can come before the request for the invites, so the test waits for
        // the request to reach the backend.
        QVERIFY2(QTest::qWaitFor([&] { return !m_velor->requestsTo(QStringLiteral("/me/invites")).isEmpty(); }, LaunchedVelor::kTimeoutMs),
                 context().constData());
        // The refresh button is the sign that the invites page is on screen; the page stays open,
        // as no step follows.
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) { return hasButton(elements, QStringLiteral("刷新")); }),
                 context().constData());
    }
};

VELOR_TEST(AccountLaunchTest)

#include "AccountLaunchTest.moc"
