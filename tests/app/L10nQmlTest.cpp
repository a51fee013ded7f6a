/*
 * Runs small QML views against fixture translation tables and checks that their texts follow the
 * application language while the view stays alive. Each test sets up an L10nScope with tables and
 * system languages, builds a view from source held in memory, then reads its properties from C++.
 * Changes go in through VelorLanguageModel or through the QML singleton L10n, and must come out at
 * the other end: in the bindings, the stored preference and the posted notification.
 */
#include "app/VelorLanguageModel.h"

#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

#include <memory>

using TestHelpers::L10nScope;

namespace {

// "@@" joins a key to its context, so one Chinese word can have two translations. "{0|file|files}"
// picks a form by argument 0.
const QString kTables = QStringLiteral(R"("关闭" = "Close";
"关闭@@开关" = "Off";
"选项 {0}" = "Option {0}";
"共 {0} 个文件" = "{0} {0|file|files}";
)");

// A view as the application writes them: both ways of writing a text, with and without arguments.
const QByteArray kView = R"(
import QtQuick
import Velor

Item {
    property alias closeText: close.text
    property alias switchText: offSwitch.text
    property alias optionText: option.text
    property alias filesText: files.text
    property string language: L10n.language
    property url releases: L10n.webURL("/releases")
    Text { id: close; text: L10n.format("关闭") }
    Text { id: offSwitch; text: qsTr("关闭", "开关") }
    Text { id: option; text: L10n.format("选项 {0}", [count]) }
    Text { id: files; text: L10n.format("共 {0} 个文件", [count]) }
    property int count: 1
}
)";

} // namespace

class L10nQmlTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textsSwitchLanguageWithoutRestart()
    {
        // With zh-CN as the system language and no Chinese table, the view starts by showing the
        // keys themselves.
        L10nScope scope({{QStringLiteral("en"), kTables}}, {QStringLiteral("zh-CN")});
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(kView, QUrl(QStringLiteral("qrc:/test/LanguageView.qml")));
        // Declared after the engine, so the view is destroyed before it.
        std::unique_ptr<QObject> view(component.create());
        QVERIFY2(view, qPrintable(component.errorString()));

        QCOMPARE(view->property("language").toString(), QStringLiteral("zh-Hans"));
        QCOMPARE(view->property("closeText").toString(), QString::fromUtf8("关闭"));
        // Without a translation the source text shows, and the context "开关" must not leak into it.
        QCOMPARE(view->property("switchText").toString(), QString::fromUtf8("关闭"));
        QCOMPARE(view->property("optionText").toString(), QString::fromUtf8("选项 1"));

        // The view is not recreated: the checks below pass only if its bindings are evaluated
        // again.
        VelorLanguageModel::shared().setChoice(AppLanguage::english);
        QCOMPARE(view->property("language").toString(), QStringLiteral("en"));
        QCOMPARE(view->property("closeText").toString(), QStringLiteral("Close"));
        // The second qsTr argument selects "关闭@@开关"; the bare key would give "Close".
        QCOMPARE(view->property("switchText").toString(), QStringLiteral("Off"));
        QCOMPARE(view->property("optionText").toString(), QStringLiteral("Option 1"));
        // The argument must arrive as "1". Written as "1.0" it would pick the plural form.
        QCOMPARE(view->property("filesText").toString(), QStringLiteral("1 file"));
        QVERIFY(view->property("releases").toUrl().path().endsWith(QStringLiteral("/en/releases")));

        // Bindings keep tracking their own inputs too; a number from QML is an integer.
        view->setProperty("count", 3);
        QCOMPARE(view->property("filesText").toString(), QStringLiteral("3 files"));

        VelorLanguageModel::shared().setChoice(AppLanguage::simplifiedChinese);
        QCOMPARE(view->property("closeText").toString(), QString::fromUtf8("关闭"));
        QCOMPARE(view->property("switchText").toString(), QString::fromUtf8("关闭"));
        QCOMPARE(view->property("filesText").toString(), QString::fromUtf8("共 3 个文件"));
    }

    void languagePickerFacts()
    {
        // The Japanese table is empty, yet its presence is enough for "ja" to be chosen below.
        L10nScope scope({{QStringLiteral("en"), kTables}, {QStringLiteral("ja"), QString()}}, {QStringLiteral("en")});
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQml
import Velor
QtObject {
    property var codes: L10n.availableLanguages
    property string choice: L10n.choice
    property string name: L10n.nativeName("ja")
    property string number: L10n.formatNumber(1234567)
    function choose(code) { L10n.setChoice(code) }
}
)",
                          QUrl(QStringLiteral("qrc:/test/Picker.qml")));
        std::unique_ptr<QObject> picker(component.create());
        QVERIFY2(picker, qPrintable(component.errorString()));
        QCOMPARE(picker->property("name").toString(), QString::fromUtf8("日本語"));
        QCOMPARE(picker->property("number").toString(), QStringLiteral("1,234,567"));
        // An empty string stands for no stored choice, which means following the system.
        QCOMPARE(picker->property("choice").toString(), QString());

        TestHelpers::NotificationRecorder posted(VelorLanguageModel::kSettingsChangedNotification);
        // Untyped parameters of a QML function are QVariant, so the argument has to be passed as
        // one for the call to match.
        QMetaObject::invokeMethod(picker.get(), "choose", Q_ARG(QVariant, QStringLiteral("ja")));
        QCOMPARE(picker->property("choice").toString(), QStringLiteral("ja"));
        QCOMPARE(VelorLanguageModel::shared().language(), AppLanguage::japanese);
        QCOMPARE(posted.count(), 1);
        // The empty string maps back to no choice: the preference key is removed, not stored
        // empty.
        QMetaObject::invokeMethod(picker.get(), "choose", Q_ARG(QVariant, QString()));
        QCOMPARE(picker->property("choice").toString(), QString());
        QVERIFY(!scope.preferences().contains(VelorLanguageModel::kChoiceKey));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included here.
VELOR_TEST(L10nQmlTest)
#include "L10nQmlTest.moc"
