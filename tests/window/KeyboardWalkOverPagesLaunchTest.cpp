// The pages over the main window's content with the keyboard alone (KeyboardWalkSuite): the
// account's own (from the account page) and settings, notifications and help from the sidebar's
// tools, each opened with Tab and Space, walked round with Tab (every control reached, named, with
// one Press, in the page and with its focus ring) and closed with Escape; the personas are choices
// with the account's own chosen. No browser opens here: a link's failure notice is in the
// accessibility tree, in sight where the link was, and a screen reader is told it.

#include "support/KeyboardWalkSuite.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <algorithm>

class KeyboardWalkOverPagesLaunchTest : public KeyboardWalkSuite {
    Q_OBJECT

    void beforeStart() override { m_velor->environment().insert(QStringLiteral("BROWSER"), QStringLiteral("false")); }

    // Opens the page over the content with Tab and Space from `from` (a sidebar page, or none).
    void open(const QString &from, const QString &button, const QString &page)
    {
        if (!from.isEmpty())
            QVERIFY2(press(from), qPrintable(from));
        QVERIFY2(press(button), qPrintable(button + QLatin1Char('\n') + QString::fromUtf8(context())));
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return showsContainer(elements, page); }), qPrintable(page));
    }
    // Escape closes it, and the focus comes back (before the next key, which would go elsewhere).
    void close(const QString &page)
    {
        const qsizetype closing = m_walk->events().count();
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return !showsContainer(elements, page); }),
                 qPrintable(page + QStringLiteral(" stays after Escape")));
        QVERIFY2(m_walk->events().next(closing), qPrintable(page + QStringLiteral(" gives the focus back to nothing")));
    }

private Q_SLOTS:
    void everyPageOverTheContent_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("page");
        const auto add = [](const char *from, const char *button, const char *page) {
            QTest::newRow(page) << QString::fromUtf8(from) << QString::fromUtf8(button) << QString::fromUtf8(page);
        };
        add("我的", "打开个人资料", "个人资料");
        add("我的", "打开我的邀请码", "邀请好友");
        add("我的", "打开我的灵魂", "我的灵魂");
        add("我的", "打开我的技能", "技能");
        add("", "设置", "设置");
        add("", "通知公告", "通知公告");
        add("", "帮助与反馈", "帮助与反馈");
    }
    void everyPageOverTheContent()
    {
        QFETCH(QString, from);
        QFETCH(QString, button);
        QFETCH(QString, page);
        open(from, button, page);
        if (QTest::currentTestFailed())
            return;
        walkTheWindow(page, page);
        // The personas are choices, the account's own chosen.
        const QStringList choices = page == QStringLiteral("我的灵魂") ? choiceProblems({QStringLiteral("真实自然")}, 1) : QStringList();
        const bool walked = !QTest::currentTestFailed();
        close(page);
        QVERIFY(walked);
        QVERIFY2(choices.isEmpty(), qPrintable(choices.join(QLatin1Char('\n'))));
    }

    // The user group's link on the help page, with no browser to open it: its notice is an alert
    // named with its words, in the page where the link was, and a screen reader is told the same
    // words as they come.
    void aLinkThatDoesNotOpenIsToldToAScreenReader()
    {
        open(QString(), QStringLiteral("帮助与反馈"), QStringLiteral("帮助与反馈"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(press(QStringLiteral("打开")), qPrintable(QString::fromUtf8(context())));
        const QString words = QStringLiteral("没有打开浏览器");
        std::optional<Shown> notice;
        std::optional<Shown> told;
        std::optional<QRect> page;
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) {
                     notice.reset();
                     told.reset();
                     for (const Shown &element : elements) {
                         if (!element.name.startsWith(words) || element.extents.isEmpty())
                             continue;
                         if (element.role == LaunchedVelor::kNotification)
                             told = element;
                         else
                             notice = element;
                     }
                     const auto container = std::find_if(elements.begin(), elements.end(), [](const Shown &element) {
                         return element.name == QStringLiteral("帮助与反馈") && !isControl(element) && element.role != LaunchedVelor::kNotification;
                     });
                     page = container == elements.end() ? std::nullopt : std::optional<QRect>(container->extents);
                     return notice && told && page;
                 }),
                 qPrintable(QString::fromUtf8(context())));
        QCOMPARE(notice->role, LaunchedVelor::kAlert);
        QVERIFY2(page->contains(notice->extents), qPrintable(QStringLiteral("the notice lies outside its page")));
        QCOMPARE(told->name, notice->name);
        close(QStringLiteral("帮助与反馈"));
    }
};

VELOR_TEST(KeyboardWalkOverPagesLaunchTest)
#include "KeyboardWalkOverPagesLaunchTest.moc"
