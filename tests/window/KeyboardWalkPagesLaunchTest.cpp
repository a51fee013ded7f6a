// The main window's pages with the keyboard alone (KeyboardWalkSuite): each page of the sidebar
// (a screen reader told which came) and each section of the library, reached with Tab and Space,
// walked round with Tab (every control reached, named, with one Press, in sight with its focus
// ring); the dictionary's filters
// are choices with the shown one chosen. A screen reader's Press acts on a view drawn as a button
// and on one of Qt's own buttons.

#include "support/KeyboardWalkSuite.h"
#include "support/TestRegistry.h"

#include <QtTest>

class KeyboardWalkPagesLaunchTest : public KeyboardWalkSuite {
    Q_OBJECT

private Q_SLOTS:
    void everyPageOfTheSidebar_data()
    {
        QTest::addColumn<QString>("page");
        // What a screen reader is told as the page comes: its title (but for the first, there
        // already).
        QTest::addColumn<QString>("title");
        QTest::newRow("首页") << QStringLiteral("首页") << QString();
        for (const char *page : {"历史", "资料", "我的"})
            QTest::newRow(page) << QString::fromUtf8(page) << QString::fromUtf8(page);
    }
    void everyPageOfTheSidebar()
    {
        QFETCH(QString, page);
        QFETCH(QString, title);
        QVERIFY2(press(page), qPrintable(page + QLatin1Char('\n') + QString::fromUtf8(context())));
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return showsContainer(elements, page); }), qPrintable(page));
        if (!title.isEmpty())
            QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return told(elements, title); }),
                     qPrintable(page + QStringLiteral(": not told ") + title));
        walkTheWindow(page);
    }

    void everySectionOfTheLibrary_data()
    {
        QTest::addColumn<QString>("section");
        for (const char *section : {"剪贴板", "常用语", "知识库", "词典"})
            QTest::newRow(section) << QString::fromUtf8(section);
    }
    void everySectionOfTheLibrary()
    {
        QFETCH(QString, section);
        if (!m_velor->waitForScreen([](const QList<Shown> &elements) { return showsContainer(elements, QStringLiteral("资料")); }, 1000))
            QVERIFY(press(QStringLiteral("资料")));
        QVERIFY2(press(section), qPrintable(section + QLatin1Char('\n') + QString::fromUtf8(context())));
        walkTheWindow(QStringLiteral("资料 / ") + section);
        // The dictionary's filters are choices, the one shown chosen.
        if (section == QStringLiteral("词典")) {
            const QStringList problems = choiceProblems({QStringLiteral("全部"), QStringLiteral("自动学到"), QStringLiteral("我添加的")}, 1);
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        }
    }

    // A screen reader's Press acts: on a view drawn as a button (the sidebar's gear) and on one of
    // Qt's own buttons (the account page's skills tile), whose Press did nothing before.
    void aScreenReadersPressActs_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("page");
        QTest::newRow("the gear") << QString() << QStringLiteral("设置") << QStringLiteral("设置");
        QTest::newRow("a tile") << QStringLiteral("我的") << QStringLiteral("打开我的技能") << QStringLiteral("技能");
    }
    void aScreenReadersPressActs()
    {
        QFETCH(QString, from);
        QFETCH(QString, button);
        QFETCH(QString, page);
        if (!from.isEmpty())
            QVERIFY2(m_velor->press(from), qPrintable(from));
        QVERIFY2(m_velor->press(button), qPrintable(button + QLatin1Char('\n') + QString::fromUtf8(context())));
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) { return showsContainer(elements, page); }), qPrintable(page));
        QVERIFY(m_velor->press(QStringLiteral("关闭")));
        QVERIFY(m_velor->waitForScreen([&](const QList<Shown> &elements) { return !showsContainer(elements, page); }));
    }
};

VELOR_TEST(KeyboardWalkPagesLaunchTest)
#include "KeyboardWalkPagesLaunchTest.moc"
