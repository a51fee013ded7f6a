// The sheets, questions and menus of the sidebar's pages with the keyboard alone
// (KeyboardWalkSuite::walkTheSheet): each opened with Tab and Space (a menu's entry with the arrows
// and Return) holds the keyboard, each stop in the sheet with its focus ring, nothing under it
// changes, and Escape gives the focus back to the control that opened it.

#include "support/KeyboardWalkSuite.h"
#include "support/TestRegistry.h"

#include <QtTest>

class KeyboardWalkSheetsLaunchTest : public KeyboardWalkSuite {
    Q_OBJECT

private Q_SLOTS:
    void everySheetHoldsTheKeyboard_data()
    {
        sheetColumns();
        addSheet("home: share the insights", {QStringLiteral("首页"), QStringLiteral("分享")}, "复制",
                 {QStringLiteral("换一句"), QStringLiteral("复制"), QStringLiteral("另存为…"), QStringLiteral("关闭")});
        addSheet("history: detail", {QStringLiteral("历史"), QStringLiteral("查看回答")}, "完成");
        addSheet("history: its menu", {QStringLiteral("历史"), QStringLiteral("更多")}, "清空历史…");
        addSheet("history: clear all", {QStringLiteral("历史"), QStringLiteral("更多"), QStringLiteral("↓清空历史…")}, "清空");
        addSheet("knowledge base: add URL",
                 {QStringLiteral("资料"), QStringLiteral("知识库"), QStringLiteral("新增文本"), QStringLiteral("↓添加 URL")}, "取消");
        addSheet("knowledge base: note text",
                 {QStringLiteral("资料"), QStringLiteral("知识库"), QStringLiteral("新增文本"), QStringLiteral("↓笔记文本")}, "取消");
        addSheet("dictionary: add", {QStringLiteral("资料"), QStringLiteral("词典"), QStringLiteral("新增词典")}, "取消");
        addSheet("phrases: new", {QStringLiteral("资料"), QStringLiteral("常用语"), QStringLiteral("新增常用语")}, "取消");
        // The sheet's "×", named.
        addSheet("bind a phone number", {QStringLiteral("我的"), QStringLiteral("手机号")}, "关闭");
        addSheet("sign out: the question", {QStringLiteral("我的"), QStringLiteral("退出登录")}, "取消");
    }
    void everySheetHoldsTheKeyboard() { walkTheSheet(); }
};

VELOR_TEST(KeyboardWalkSheetsLaunchTest)
#include "KeyboardWalkSheetsLaunchTest.moc"
