#include "ShortcutFixture.h"

#include "core/BundleInfo.h"

#include "support/TestHelpers.h"
#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

using M = ShortcutModifiers;
using A = ShortcutAction;
using Status = ShortcutAuthorizationStatus;

// Every action bound to a plain hot key (no Fn, no sides).
ShortcutMap plainBindings()
{
    return {{A::dictate, {shortcutOf(2, M::command | M::shift)}},
            {A::ask, {shortcutOf(0, M::command | M::shift)}},
            {A::translate, {shortcutOf(17, M::command | M::shift)}},
            {A::voiceDialog, {shortcutOf(3, M::command | M::shift)}}};
}

using Features = std::map<QString, QString>;

Entitlements withFeatures(Features features)
{
    Entitlements entitlements;
    entitlements.features = std::move(features);
    return entitlements;
}

class FakeFeatures final : public ShortcutFeatureSource {
public:
    std::optional<Entitlements> current;
    [[nodiscard]] std::optional<Entitlements> entitlements() const override { return current; }
    void publish(std::optional<Entitlements> value)
    {
        current = std::move(value);
        Q_EMIT quotaChanged();
    }
    void publish(Features features) { publish(withFeatures(std::move(features))); }
};

QStringList hotKeyLines(const TestHelpers::LogCapture &log, const QString &prefix)
{
    QStringList result;
    for (const QString &line : log.messages(QStringLiteral("ai.velor.mac.hotkey"))) {
        if (line.startsWith(prefix))
            result << line;
    }
    return result;
}

} // namespace

class ShortcutManagerTest : public QObject {
    Q_OBJECT

    // Texts are checked in simplified Chinese, where each is its own key.
    TestHelpers::L10nScope m_language{AppLanguage::simplifiedChinese};

private Q_SLOTS:
    void withoutTrustTheDefaultsNeedPermission()
    {
        TestHelpers::LogCapture log;
        ShortcutFixture f;
        f.keyboard.trusted = false;
        GlobalShortcutManager &manager = f.start();
        QCOMPARE(manager.authorizationStatus(), Status::needsPermission);
        QVERIFY(!f.keyboard.hasTap());
        QVERIFY(f.keyboard.hotKeys.empty());
        QVERIFY(f.keyboard.intercepted.isEmpty());
        QCOMPARE(hotKeyLines(log, QStringLiteral("MAC-HOTKEY register skipped")),
                 (QStringList{"MAC-HOTKEY register skipped action=dictate reason=eventTapShortcut display=右 Ctrl",
                              "MAC-HOTKEY register skipped action=ask reason=eventTapShortcut display=右 Ctrl+Space",
                              "MAC-HOTKEY register skipped action=translate reason=eventTapShortcut display=Shift+右 Ctrl",
                              "MAC-HOTKEY register skipped action=voiceDialog reason=eventTapShortcut display=左 Ctrl+右 Ctrl"}));
        QVERIFY(log.contains(QStringLiteral("MAC-HOTKEY dictate eventTap skipped accessibilityTrusted=false listenAccess=false")));
        QVERIFY(log.contains(QStringLiteral("FN-TRACE tap install skipped accessibility=0")));
        // Trust granted later takes effect at the next refresh.
        f.keyboard.trusted = true;
        manager.refreshAuthorizationStatus();
        QVERIFY(f.keyboard.tapIsEnabled());
        QCOMPARE(manager.authorizationStatus(), Status::listening);
    }

    void hotKeyNumbersAndModifiers()
    {
        TestHelpers::LogCapture log;
        ShortcutFixture f({{A::translate, {shortcutOf(17, M::command | M::shift), shortcutOf(2, M::control)}}});
        f.start();
        const auto first = f.keyboard.hotKeyWithId(200);
        const auto second = f.keyboard.hotKeyWithId(201);
        QVERIFY(first && second);
        QCOMPARE(first->signature, quint32(0x56454C52)); // "VELR"
        QCOMPARE(first->keyCode, qint64(17));
        QCOMPARE(first->modifiers, quint32(768));
        QCOMPARE(second->keyCode, qint64(2));
        QCOMPARE(second->modifiers, quint32(4096));
        QVERIFY(log.contains(QStringLiteral(
            "MAC-HOTKEY register action=translate keyCode=17 modifiers=9 display=Shift+Super+T status=0 registered=yes")));
        QCOMPARE(f.manager->hotKeyActionsByID().at(201), ShortcutAction(A::translate));
    }

    // The binding whose keys started an action's press is known (the HUD's tip names it): a hot
    // key's own slot, for dictation too, and only for the action pressed last.
    void thePressedBindingIsTheOnePressed()
    {
        const KeyboardShortcut first = shortcutOf(17, M::command | M::shift);
        const KeyboardShortcut second = shortcutOf(2, M::control);
        const KeyboardShortcut dictateKey = shortcutOf(3, M::control | M::option);
        ShortcutFixture f({{A::translate, {first, second}},
                           {A::dictate, {KeyboardShortcut{KeyboardShortcut::noKey, M::function, std::nullopt}, dictateKey}}});
        f.keyboard.trusted = false;
        f.start();
        QVERIFY(!f.manager->pressedBinding(A::translate));
        f.keyboard.fireHotKey(201, GlobalKeyboard::hotKeyPressed);
        QCOMPARE(f.manager->pressedBinding(A::translate), std::optional<KeyboardShortcut>(second));
        f.keyboard.fireHotKey(201, GlobalKeyboard::hotKeyReleased);
        f.keyboard.fireHotKey(200, GlobalKeyboard::hotKeyPressed);
        QCOMPARE(f.manager->pressedBinding(A::translate), std::optional<KeyboardShortcut>(first));
        f.keyboard.fireHotKey(200, GlobalKeyboard::hotKeyReleased);
        f.keyboard.fireHotKey(101, GlobalKeyboard::hotKeyPressed);
        QCOMPARE(f.manager->pressedBinding(A::dictate), std::optional<KeyboardShortcut>(dictateKey));
        QVERIFY(!f.manager->pressedBinding(A::translate));
        f.keyboard.fireHotKey(101, GlobalKeyboard::hotKeyReleased);
        QCOMPARE(f.takeCalls(), (QStringList{"action:translate", "action:translate", "action:dictate"}));
    }

    void plainBindingsListenWithHotKeysAlone()
    {
        ShortcutFixture f(plainBindings());
        f.keyboard.trusted = false;
        GlobalShortcutManager &manager = f.start();
        QCOMPARE(f.keyboard.hotKeys.size(), size_t(4));
        QCOMPARE(manager.authorizationStatus(), Status::hotKeysOnly);
    }

    void aRefusedHotKeyIsLoggedAndLeavesNoReference()
    {
        TestHelpers::LogCapture log;
        ShortcutFixture f(plainBindings());
        for (qint64 code : {0, 2, 3, 17})
            f.keyboard.heldElsewhere.insert({code, 768});
        GlobalShortcutManager &manager = f.start();
        QVERIFY(f.keyboard.hotKeys.empty());
        QVERIFY(manager.hotKeyActionsByID().empty());
        QVERIFY(log.contains(QStringLiteral("MAC-HOTKEY register action=ask keyCode=0 modifiers=9 display=Shift+Super+A status=-9878 registered=no")));
        QCOMPARE(manager.authorizationStatus(), Status::needsPermission);
    }

    void featureSwitch_data()
    {
        QTest::addColumn<QVariantMap>("features");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QStringList>("off");
        QTest::newRow("no account record") << QVariantMap{} << "none" << QStringList{};
        QTest::newRow("no feature map") << QVariantMap{} << "no features" << QStringList{};
        QTest::newRow("empty map") << QVariantMap{} << "features" << QStringList{};
        QTest::newRow("say it off") << QVariantMap{{"sayIt", "off"}} << "features" << QStringList{"ask"};
        QTest::newRow("other texts keep it on") << QVariantMap{{"sayIt", "Off"}, {"translation", "disabled"}} << "features"
                                               << QStringList{};
        QTest::newRow("everything off") << QVariantMap{{"sayIt", "off"}, {"translation", "off"}, {"voiceAgent", "off"},
                                                       {"dictate", "off"}, {"refine", "off"}}
                                        << "features" << QStringList{"translate", "ask", "voiceDialog"};
    }

    void featureSwitch()
    {
        QFETCH(QVariantMap, features);
        QFETCH(QString, record);
        QFETCH(QStringList, off);
        std::optional<Entitlements> entitlements;
        if (record != QLatin1String("none"))
            entitlements.emplace();
        if (record == QLatin1String("features")) {
            Features map;
            for (auto it = features.cbegin(); it != features.cend(); ++it)
                map[it.key()] = it.value().toString();
            entitlements->features = map;
        }
        QStringList names;
        for (ShortcutAction action : GlobalShortcutManager::featureOffActions(entitlements))
            names << action.rawValue();
        QCOMPARE(names, off);
    }

    void switchedOffActionsAreNotListened()
    {
        ShortcutFixture f(plainBindings());
        FakeFeatures features;
        GlobalShortcutManager &manager = f.start();
        QCOMPARE(f.keyboard.hotKeys.size(), size_t(4));
        QSignalSpy refreshed(&manager, &GlobalShortcutManager::authorizationStatusChanged);
        manager.bindFeatureOffActions(features);
        features.publish(Features{{"sayIt", "off"}});
        // Applied on a later turn.
        QCOMPARE(f.keyboard.hotKeys.size(), size_t(4));
        TestHelpers::processEvents();
        QCOMPARE(manager.listenedActions(), (QList<ShortcutAction>{A::dictate, A::translate, A::voiceDialog}));
        QVERIFY(!f.keyboard.hotKeyWithId(400));
        QCOMPARE(f.keyboard.hotKeys.size(), size_t(3));
        // Everything but dictate off: the status follows dictate's binding alone.
        features.publish(Features{{"sayIt", "off"}, {"translation", "off"}, {"voiceAgent", "off"}});
        TestHelpers::processEvents();
        QCOMPARE(manager.listenedActions(), QList<ShortcutAction>{A::dictate});
        manager.refreshAuthorizationStatus();
        QCOMPARE(manager.authorizationStatus(), Status::hotKeysOnly);
        QVERIFY(!manager.requiresEventTap());
        // An equal value published again changes nothing; signing out switches everything back on.
        const size_t before = f.keyboard.hotKeys.size();
        features.publish(Features{{"sayIt", "off"}, {"translation", "off"}, {"voiceAgent", "off"}});
        TestHelpers::processEvents();
        QCOMPARE(f.keyboard.hotKeys.size(), before);
        features.publish(std::nullopt);
        TestHelpers::processEvents();
        QCOMPARE(f.keyboard.hotKeys.size(), size_t(4));
        Q_UNUSED(refreshed);
    }

    void featureSwitchBeforeStartOnlyRemembers()
    {
        ShortcutFixture f(plainBindings());
        FakeFeatures features;
        features.current = withFeatures({{"voiceAgent", "off"}});
        GlobalShortcutManager &manager = f.start(false);
        manager.bindFeatureOffActions(features);
        TestHelpers::processEvents();
        QVERIFY(f.keyboard.hotKeys.empty());
        manager.start([](ShortcutAction) {});
        QCOMPARE(f.keyboard.hotKeys.size(), size_t(3));
    }

    void systemDisabledTapIsRepaired()
    {
        TestHelpers::LogCapture log;
        ShortcutFixture f({{A::dictate, {shortcutOf(2, M::function)}}});
        GlobalShortcutManager &manager = f.start();
        QCOMPARE(manager.tapGeneration(), 1);
        // A press in progress is discarded by the repair.
        f.play(QStringLiteral("+fn v2"));
        f.keyboard.disableTap(KeyboardEvent::Type::tapDisabledByUserInput);
        QVERIFY(log.contains(QStringLiteral("FN-TRACE tap disabled by=userInput")));
        QVERIFY(log.contains(QStringLiteral("FN-TRACE tap reenabled ok=1 -> press discarded")));
        QVERIFY(log.contains(QStringLiteral("MAC-HOTKEY dictate eventTap reenabled=true")));
        QCOMPARE(manager.tapReenables(), 1);
        QVERIFY(f.keyboard.tapIsEnabled());
        f.advance(1000);
        f.play(QStringLiteral("^2 -fn"));
        QCOMPARE(f.takeCalls(), QStringList{});
        // An enabled tap is left alone.
        manager.reenableEventTap();
        QVERIFY(log.contains(QStringLiteral("FN-TRACE tap reenable skipped (already enabled)")));
        QCOMPARE(manager.tapReenables(), 1);
        QCOMPARE(manager.tapHealthDescription(), QStringLiteral("valid=1 enabled=1 active=1 gen=1 reenables=1"));
    }

    void tapThatWillNotComeBackIsRebuilt()
    {
        TestHelpers::LogCapture log;
        ShortcutFixture f;
        GlobalShortcutManager &manager = f.start();
        f.keyboard.invalidateTap();
        manager.reenableEventTap();
        QVERIFY(log.contains(QStringLiteral("FN-TRACE tap invalid -> rebuild")));
        QCOMPARE(manager.tapGeneration(), 2);
        QCOMPARE(f.keyboard.tapInstalls, 2);
        // A tap the system keeps off after re-enabling is rebuilt as well.
        f.keyboard.refuseEnable = true;
        f.keyboard.disableTap();
        QVERIFY(log.contains(QStringLiteral("FN-TRACE tap reenabled ok=0 -> press discarded")));
        QCOMPARE(f.keyboard.tapInstalls, 3);
        QVERIFY(!manager.dictateEventTapActive());
        manager.refreshAuthorizationStatus();
        QCOMPARE(manager.authorizationStatus(), Status::needsPermission);
    }

    void tapInstallFailure()
    {
        TestHelpers::LogCapture log;
        ShortcutFixture f;
        f.keyboard.failTapInstall = true;
        GlobalShortcutManager &manager = f.start();
        QVERIFY(log.contains(QStringLiteral("FN-TRACE tap install failed accessibility=1")));
        QVERIFY(log.contains(QStringLiteral("MAC-HOTKEY dictate eventTap install failed trusted=true listenAccess=true")));
        QCOMPARE(manager.authorizationStatus(), Status::needsPermission);
        QCOMPARE(manager.tapHealthDescription(), QStringLiteral("tap=nil gen=0"));
    }

    void startingTwiceInstallsNothingTwice()
    {
        ShortcutFixture f(plainBindings());
        GlobalShortcutManager &manager = f.start();
        manager.start([&f](ShortcutAction a) { f.calls << QStringLiteral("second:") + a.rawValue(); });
        QCOMPARE(f.keyboard.tapInstalls, 1);
        QCOMPARE(f.keyboard.localMonitorCount(), 1);
        QCOMPARE(f.keyboard.hotKeys.size(), size_t(4));
        f.keyboard.fireHotKey(400, GlobalKeyboard::hotKeyPressed);
        QCOMPARE(f.takeCalls(), QStringList{"second:ask"});
    }

    void stopRemovesEverything()
    {
        ShortcutFixture f(plainBindings());
        GlobalShortcutManager &manager = f.start();
        manager.beginCapture(A::ask, std::nullopt);
        manager.stop();
        QVERIFY(!f.keyboard.hasTap());
        QVERIFY(f.keyboard.hotKeys.empty());
        QVERIFY(!f.keyboard.hasHotKeyHandler());
        QCOMPARE(f.keyboard.localMonitorCount(), 0);
        QCOMPARE(f.keyboard.globalMonitorCount(), 0);
        QCOMPARE(manager.authorizationStatus(), Status::unknown);
        QVERIFY(!manager.capturingAction());
        // The lifecycle went with it.
        Q_EMIT f.session.didWake();
        QVERIFY(!f.keyboard.hasTap());
    }

    void reservedCombinationsBelongToTheTap()
    {
        ShortcutFixture f({{A::ask, {shortcutOf(0, M::command | M::shift)}}});
        f.keyboard.systemKeys = QList<GlobalKeyboard::SystemHotKey>{
            {true, 0, GlobalKeyboard::hotKeyCommand | GlobalKeyboard::hotKeyShift},
            {false, 1, GlobalKeyboard::hotKeyCommand},
            {true, 5, GlobalKeyboard::hotKeyControl | GlobalKeyboard::hotKeyOption | 0x8000}};
        GlobalShortcutManager &manager = f.start();
        QCOMPARE(manager.systemReservedShortcuts().size(), size_t(2));
        QVERIFY(manager.systemReservedShortcuts().count(shortcutOf(5, M::control | M::option)));
        QVERIFY(!manager.systemReservedShortcuts().count(shortcutOf(1, M::command)));
        QVERIFY(f.keyboard.intercepted.contains(GlobalKeyboard::InterceptedKey{0, ModifierFlags::command | ModifierFlags::shift, true}));
        QCOMPARE(f.play(QStringLiteral("+lcmd +lshift v0 ^0")), QStringLiteral("pass pass swallow swallow"));
        QCOMPARE(f.takeCalls(), QStringList{"action:ask"});
        // Unreadable system shortcuts leave nothing reserved.
        f.keyboard.systemKeys.reset();
        manager.refreshRegistrations();
        QVERIFY(manager.systemReservedShortcuts().empty());
    }

    void interceptedKeys()
    {
        ShortcutFixture f({{A::translate, {shortcutOf(40, M::option, ModifierSides::rightOption)}}});
        f.start();
        using namespace ModifierFlags;
        // All but Escape, whose verdict depends on the session, are always swallowed: the keyboard
        // keeps them from the application without waiting for the GUI thread.
        const QList<GlobalKeyboard::InterceptedKey> listening{{VirtualKey::escape, 0, false},
                                                              {VirtualKey::space, command | control, true},
                                                              {VirtualKey::e, function, true},
                                                              {VirtualKey::space, function, true},
                                                              {40, option | rightOption, true}};
        QCOMPARE(f.keyboard.intercepted, listening);
        // A capture decides key by key: while it runs, nothing is swallowed unasked.
        f.manager->beginCapture(A::ask, 0);
        for (const GlobalKeyboard::InterceptedKey &key : std::as_const(f.keyboard.intercepted))
            QVERIFY(!key.alwaysSwallowed);
        QCOMPARE(f.keyboard.intercepted.size(), listening.size());
        f.manager->cancelCapture();
        QCOMPARE(f.keyboard.intercepted, listening);
        // Without a tap nothing is intercepted.
        f.manager->stop();
        QVERIFY(f.keyboard.intercepted.isEmpty());
    }

    void loggableKeyCodes_data()
    {
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<QString>("text");
        const QList<std::pair<qint64, const char *>> rows = {
            {0, "char"},  {49, "char"},  {52, "char"},  {53, "53"},   {63, "63"},   {64, "64"},   {65, "char"},
            {79, "79"},   {80, "80"},    {81, "char"},  {90, "90"},   {95, "char"}, {96, "96"},   {101, "101"},
            {102, "char"}, {103, "103"}, {104, "char"}, {105, "105"}, {179, "179"}, {255, "255"}, {256, "char"}};
        for (const auto &[code, text] : rows)
            QTest::addRow("%lld", code) << code << QString::fromLatin1(text);
    }

    void loggableKeyCodes()
    {
        QFETCH(qint64, keyCode);
        QFETCH(QString, text);
        QCOMPARE(loggableKeyCode(keyCode), text);
    }

    void buildIdentity()
    {
        QTemporaryDir dir;
        const QString executable = dir.filePath(QStringLiteral("velor"));
        QFile file(executable);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString line = GlobalShortcutManager::buildIdentityDescription(executable);
        QVERIFY2(line.startsWith(QStringLiteral("build version=%1 build=%2 config=release exeModified=")
                                     .arg(*BundleInfo::shortVersion(), *BundleInfo::buildVersion())),
                 qPrintable(line));
        QVERIFY(line.endsWith(QStringLiteral("Z location=elsewhere")));
        QCOMPARE(GlobalShortcutManager::buildIdentityDescription(QStringLiteral("/usr/bin/no-such-velor")).section(' ', 4),
                 QStringLiteral("exeModified=? location=applications"));
        QVERIFY(GlobalShortcutManager::buildIdentityDescription(QStringLiteral("/tmp/.mount_Velor1/usr/bin/velor"))
                    .endsWith(QStringLiteral("location=mounted")));
        TestHelpers::LogCapture log;
        ShortcutFixture f;
        f.start();
        QVERIFY(log.contains(QStringLiteral("FN-TRACE manager start build version=")));
        QVERIFY(log.contains(QStringLiteral("MAC-HOTKEY manager start")));
    }

    void unavailableSessionSaysSo()
    {
        TestHelpers::LogCapture log;
        ShortcutFixture f;
        f.keyboard.available = false;
        f.keyboard.trusted = false;
        GlobalShortcutManager &manager = f.start();
        QVERIFY(!manager.globalShortcutsAvailable());
        QVERIFY(log.contains(QStringLiteral("MAC-HOTKEY unavailable reason=noX11Session")));
        QCOMPARE(manager.authorizationStatus(), Status::needsPermission);
    }
};

VELOR_TEST(ShortcutManagerTest)
#include "ShortcutManagerTest.moc"
