// The sheets, pickers and popovers of the pages over the main window's content and of the
// sidebar's persona button with the keyboard alone (KeyboardWalkSuite::walkTheSheet): each opened
// with Tab and Space (a menu's entry with the arrows and Return) holds the keyboard, each stop in
// it with its focus ring, nothing under it changes, and Escape gives the focus back to the control
// that opened it.

#include "support/KeyboardWalkSuite.h"
#include "support/TestRegistry.h"

#include <QtTest>

class KeyboardWalkOverSheetsLaunchTest : public KeyboardWalkSuite {
    Q_OBJECT

private Q_SLOTS:
    void everySheetHoldsTheKeyboard_data()
    {
        sheetColumns();
        addSheet("system skill detail", {QStringLiteral("我的"), QStringLiteral("打开我的技能"), QStringLiteral("翻译")}, "完成");
        addSheet("custom skill editor", {QStringLiteral("我的"), QStringLiteral("打开我的技能"), QStringLiteral("新建技能")}, "取消");
        addSheet("custom skill: delete",
                 {QStringLiteral("我的"), QStringLiteral("打开我的技能"), QStringLiteral("更多"), QStringLiteral("↓删除")}, "取消");
        addSheet("memory editor", {QStringLiteral("我的"), QStringLiteral("打开个人资料"), QStringLiteral("我喜欢简短的回答")}, "取消");
        addSheet("persona editor", {QStringLiteral("我的"), QStringLiteral("打开我的灵魂"), QStringLiteral("新建自定义灵魂")}, "取消");
        addSheet("feedback: attach a history entry", {QStringLiteral("帮助与反馈"), QStringLiteral("选择")}, "取消");
        // The microphone's button is named after the one chosen: the automatic choice at first.
        addSheet("settings: microphone picker", {QStringLiteral("设置"), QStringLiteral("自动*")}, "关闭");
        addSheet("settings: interface language", {QStringLiteral("设置"), QStringLiteral("界面语言")}, "English");
        addSheet("settings: appearance", {QStringLiteral("设置"), QStringLiteral("外观")}, "深色");
        addSheet("sidebar: the persona popover", {QStringLiteral("灵魂")}, "真实自然");
    }
    void everySheetHoldsTheKeyboard() { walkTheSheet(); }
};

VELOR_TEST(KeyboardWalkOverSheetsLaunchTest)
#include "KeyboardWalkOverSheetsLaunchTest.moc"
