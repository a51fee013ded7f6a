// The personas as a user meets them in the real `velor` program (tests/support LaunchedVelor),
// signed in against the fake backend whose account has system and custom personas: the souls page
// opens from the sidebar's persona picker and lists them, a click there makes one active on the
// server, the tray's persona submenu lists the same personas and activates one, and the skills
// and memories follow the server's revisions.

#include "platform/preferences/Preferences.h"

#include "support/LaunchedVelor.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

using Shown = LaunchedVelor::Shown;

Json::Value wire(const char *id, const char *name, const char *emoji)
{
    return {{"id", id}, {"displayName", name}, {"emoji", emoji}, {"promptText", "prompt"}};
}

bool hasNamed(const QList<Shown> &elements, const QString &name, quint32 role)
{
    for (const Shown &element : elements) {
        if (element.name == name && !element.extents.isEmpty() && element.role == role)
            return true;
    }
    return false;
}

} // namespace

class SoulsLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LaunchedVelor> m_velor;

    QByteArray context() const { return m_velor->lastScreen() + m_velor->output().right(4000); }
    // The ids the program sent as the active persona, in order.
    QStringList activeIdsSent() const
    {
        QStringList ids;
        for (const auto &request : m_velor->requestsTo(QStringLiteral("/me/active-soul"))) {
            if (request.method == QStringLiteral("PUT") && request.json)
                ids << QString::fromStdString(request.json->value("soulId", Json::Value("")).is_string()
                                                  ? request.json->value("soulId", std::string())
                                                  : std::string("null"));
        }
        return ids;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("SOULS LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        m_velor->startTray();
        m_velor->presetReturningUser();
        m_velor->backend().seedPersonas(
            {{"system", Json::Value::array({wire("system.natural", "真实自然", "sf:theatermasks"), wire("system.warm", "温暖", "sf:heart")})},
             {"accounts", {{"fake-session-token", {{"souls", Json::Value::array({wire("custom-1", "周报助手", "📝")})}}}}}});
        // The account's skills and memories moved on the server: the user-data sync reloads them.
        m_velor->backend().respond(QStringLiteral("GET"), QStringLiteral("/me/quota"),
                                   {{"json", {{"daily", {{"used", 10}, {"limit", 1000}}}, {"weekly", {{"used", 10}, {"limit", 5000}}},
                                              {"unlimited", false}, {"dataRevs", {{"skills", 5}, {"memories", 6}}}}}});
        QVERIFY2(m_velor->start(), m_velor->output().constData());
        QVERIFY2(m_velor->signInWithEmailCode(), context().constData());
    }

    void cleanupTestCase() { m_velor.reset(); }

    // The sidebar's persona button opens the picker, whose "自定义灵魂" opens the souls page with
    // the account's personas; a click there makes one active on the server.
    void theSoulsPageFromTheSidebar()
    {
        QVERIFY2(m_velor->click(QStringLiteral("灵魂")), context().constData());
        QVERIFY2(m_velor->click(QStringLiteral("自定义灵魂")), context().constData());
        QVERIFY2(m_velor->waitForOutput("MAC-NAV to=souls"), context().constData());
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) {
                     return hasNamed(elements, QStringLiteral("新建自定义灵魂"), LaunchedVelor::kPushButton)
                         && hasNamed(elements, QStringLiteral("真实自然"), LaunchedVelor::kPushButton)
                         && hasNamed(elements, QStringLiteral("温暖"), LaunchedVelor::kPushButton)
                         && hasNamed(elements, QStringLiteral("周报助手"), LaunchedVelor::kPushButton);
                 }),
                 context().constData());
        QVERIFY2(m_velor->click(QStringLiteral("温暖")), context().constData());
        QVERIFY2(QTest::qWaitFor([&] { return activeIdsSent().contains(QStringLiteral("system.warm")); }, LaunchedVelor::kTimeoutMs),
                 qPrintable(activeIdsSent().join(QLatin1Char(','))));
        QVERIFY(!m_velor->output().contains("stand-in souls"));
    }

    // The skills and memories stores of the running program follow the server's revisions.
    void theSyncReloadsSkillsAndMemories()
    {
        const auto fetched = [&](const QString &path) {
            for (const auto &request : m_velor->requestsTo(path)) {
                if (request.method == QStringLiteral("GET"))
                    return true;
            }
            return false;
        };
        QVERIFY2(QTest::qWaitFor([&] { return fetched(QStringLiteral("/me/skills")) && fetched(QStringLiteral("/me/memories")); },
                                 LaunchedVelor::kTimeoutMs),
                 context().constData());
    }

    // The tray's persona submenu lists the same personas, in order, and activates the one picked:
    // the entry reached with n presses of Down is the persona the program sends. (The menu's
    // entries are not on the accessibility bus: the keyboard tells them apart.)
    void theTraySubmenuListsAndActivates()
    {
        if (!m_velor->hasTray())
            QSKIP("SOULS LAUNCH TEST PARTLY SKIPPED: no tray program (trayer) for the status menu");
        // Windows that are not among `known`.
        const auto newWindows = [this](const QStringList &known) {
            QStringList found = m_velor->shownWindows();
            found.removeIf([&](const QString &window) { return known.contains(window); });
            return found;
        };
        // Natural, warm, the custom persona, and round to the first again: three entries.
        const QStringList expected{QStringLiteral("system.natural"), QStringLiteral("system.warm"), QStringLiteral("custom-1"),
                                   QStringLiteral("system.natural")};
        for (int downs = 0; downs < expected.size(); ++downs) {
            const qsizetype sent = activeIdsSent().size();
            const QStringList beforeMenu = m_velor->shownWindows();
            QVERIFY2(m_velor->openTrayMenu(), qPrintable(m_velor->failure() + QStringLiteral(" (pick %1)").arg(downs)));
            // The menu's window; from the end of the menu: quit, check for updates, settings, then
            // the submenu.
            const QStringList menu = newWindows(beforeMenu);
            const QStringList withMenu = beforeMenu + menu;
            QVERIFY(m_velor->x().xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"),
                                          QStringLiteral("Up"), QStringLiteral("Right")}));
            QVERIFY2(QTest::qWaitFor([&] { return !newWindows(withMenu).isEmpty(); }, LaunchedVelor::kTimeoutMs),
                     qPrintable(QStringLiteral("the personas submenu never opened (pick %1)").arg(downs)));
            QStringList keys(downs, QStringLiteral("Down"));
            keys.prepend(QStringLiteral("key"));
            keys.append(QStringLiteral("Return"));
            QVERIFY(m_velor->x().xdotool(keys));
            QVERIFY2(QTest::qWaitFor([&] { return activeIdsSent().size() > sent; }, LaunchedVelor::kTimeoutMs),
                     qPrintable(activeIdsSent().join(QLatin1Char(','))));
            QCOMPARE(activeIdsSent().constLast(), expected.at(downs));
            const auto stillShown = [&] {
                QStringList shown = m_velor->shownWindows();
                shown.removeIf([&](const QString &window) { return !menu.contains(window); });
                return shown;
            };
            if (!QTest::qWaitFor([&] { return stillShown().isEmpty(); }, LaunchedVelor::kTimeoutMs)) {
                // Which of the windows that came with the menu stayed, and what they are.
                QStringList described;
                for (const QString &window : stillShown())
                    described << window + QLatin1Char(' ')
                                     + m_velor->x().xdotoolLines({QStringLiteral("getwindowname"), window}).join(QLatin1Char(' '))
                                     + QLatin1Char(' ')
                                     + m_velor->x().xdotoolLines({QStringLiteral("getwindowgeometry"), window}).join(QLatin1Char(' '));
                qWarning().noquote() << m_velor->output().right(6000);
                QFAIL(qPrintable(QStringLiteral("the tray menu stayed open (pick %1; of the %2 windows that came with it: %3)")
                                     .arg(downs)
                                     .arg(menu.size())
                                     .arg(described.join(QStringLiteral("; ")))));
            }
        }
    }
};

VELOR_TEST(SoulsLaunchTest)
#include "SoulsLaunchTest.moc"
