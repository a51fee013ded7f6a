// The library page as a user meets it: the real `velor` program (tests/support LaunchedVelor)
// signed in against the fake backend with consent and onboarding done. The sidebar's "资料" shows
// the page in its dictionary mode; the tray menu's "添加词典词条…" opens it with the add editor and
// its "知识库" in the knowledge mode. A picture of the window goes to
// build-test/screenshots/context-library/app-page.png.

#include "support/LaunchedVelor.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QDir>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

using Shown = LaunchedVelor::Shown;

bool hasButton(const QList<Shown> &elements, const QString &name) { return LaunchedVelor::button(elements, name).has_value(); }

} // namespace

class LibraryLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LaunchedVelor> m_velor;

    QByteArray context() const { return m_velor->lastScreen() + m_velor->output().right(4000); }

private Q_SLOTS:
    void initTestCase()
    {
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("LIBRARY LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        m_velor->startTray();
        m_velor->presetReturningUser();
        QVERIFY2(m_velor->start(), m_velor->output().constData());
        QVERIFY2(m_velor->signInWithEmailCode(), context().constData());
    }

    void cleanupTestCase()
    {
        m_velor.reset();
    }

    void sidebarShowsThePage()
    {
        QVERIFY2(m_velor->click(QStringLiteral("资料")), context().constData());
        QVERIFY2(m_velor->waitForOutput("MAC-NAV to=context"), context().constData());
        // The dictionary mode: its search button, and the empty view's action.
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) {
                     return hasButton(elements, QStringLiteral("搜索词典")) && hasButton(elements, QStringLiteral("新增词典"));
                 }),
                 context().constData());
        if (!QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) {
            const QString folder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/context-library");
            QDir().mkpath(folder);
            (void)m_velor->onDisplay(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), folder + QStringLiteral("/app-page.png")});
        }
        QVERIFY(m_velor->x().xdotool({QStringLiteral("key"), QStringLiteral("ctrl+f")}));
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) { return hasButton(elements, QStringLiteral("关闭搜索")); }),
                 context().constData());
        QVERIFY(m_velor->x().xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) { return !hasButton(elements, QStringLiteral("关闭搜索")); }),
                 context().constData());
        QVERIFY(!m_velor->output().contains("stand-in"));
    }

    void trayMenuOpensTheEditorAndTheKnowledgeMode()
    {
        if (!m_velor->hasTray())
            QSKIP("LIBRARY LAUNCH TEST PARTLY SKIPPED: no tray program (trayer) for the status menu");
        // From the end of the menu: quit, check for updates, settings, souls, microphones,
        // knowledge, add word.
        const qsizetype from = m_velor->output().size();
        QVERIFY2(m_velor->pickFromStatusMenu(7), qPrintable(m_velor->failure()));
        QVERIFY2(m_velor->waitForOutputAfter(from, "MAC-NAV to=context"), context().constData());
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) {
                     return hasButton(elements, QStringLiteral("添加")) && hasButton(elements, QStringLiteral("取消"))
                            && hasButton(elements, QStringLiteral("搜索词典"));
                 }),
                 context().constData());
        QVERIFY2(m_velor->click(QStringLiteral("取消")), context().constData());
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) { return !hasButton(elements, QStringLiteral("添加")); }),
                 context().constData());

        const qsizetype later = m_velor->output().size();
        QVERIFY2(m_velor->pickFromStatusMenu(6), qPrintable(m_velor->failure()));
        QVERIFY2(m_velor->waitForOutputAfter(later, "MAC-NAV to=context"), context().constData());
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) {
                     return hasButton(elements, QStringLiteral("搜索知识库")) && hasButton(elements, QStringLiteral("选择文件"));
                 }),
                 context().constData());
    }
};

VELOR_TEST(LibraryLaunchTest)
#include "LibraryLaunchTest.moc"
