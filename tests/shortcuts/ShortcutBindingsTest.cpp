/*
 * Checks shortcut bindings as plain values: how they are named on screen, decoded from JSON,
 * filtered, compared, loaded and saved. No manager is started; the tests call static functions and
 * methods on values built by a small helper. Most tests come in pairs, where the function ending
 * in _data fills a table and its partner runs once per row. Stored bytes go through decoding,
 * filtering and filling in of defaults before they become a map, and the expected maps are built
 * from the same defaults. Displayed texts depend on the current language, so tests that need
 * English open their own scope over the class-wide Chinese one.
 */
#include "shortcuts/GlobalShortcutManager.h"
#include "shortcuts/KeyboardShortcut.h"
#include "shortcuts/ShortcutAction.h"

#include "platform/preferences/Preferences.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

using M = ShortcutModifiers;
using S = ModifierSides;
using Shortcut = KeyboardShortcut;
using List = QList<KeyboardShortcut>;

// Builds a binding from raw numbers. Leaving out sides gives a binding with no side information,
// while passing 0 gives one whose sides are present but empty; the two compare unequal, so
// expected values must use the right form.
Shortcut key(qint64 code, qint64 modifiers, std::optional<qint64> sides = std::nullopt)
{
    return {code, modifiers, sides ? std::optional<ModifierSides>(*sides) : std::nullopt};
}

// Flattens a map to text so that a failed comparison shows readable values. Space with Fn under
// ask becomes "ask=49/16/-": key code, modifier bits, then side bits. The dash keeps absent sides
// apart from sides of 0. Entries follow the map's own iteration order, so expected strings depend
// on that order too.
QString describe(const ShortcutMap &map)
{
    QStringList parts;
    for (const auto &[action, list] : map) {
        QStringList items;
        for (const Shortcut &s : list)
            items << QStringLiteral("%1/%2/%3").arg(s.keyCode).arg(s.modifiers.rawValue).arg(s.sides ? QString::number(s.sides->rawValue) : QStringLiteral("-"));
        parts << action.rawValue() + QLatin1Char('=') + items.join(QLatin1Char(','));
    }
    return parts.join(QLatin1Char(' '));
}

// Gives the expected result when one action is customised: its whole list is replaced and the
// other actions keep their defaults.
ShortcutMap defaultsWith(ShortcutAction action, List list)
{
    ShortcutMap map = GlobalShortcutManager::defaultShortcuts();
    map[action] = std::move(list);
    return map;
}

} // namespace

// The test tables carry these types through QVariant, which needs them declared as metatypes. The
// declarations must stand outside any namespace and before the first addColumn or QFETCH that uses
// them.
Q_DECLARE_METATYPE(KeyboardShortcut)
Q_DECLARE_METATYPE(ShortcutMap)
Q_DECLARE_METATYPE(std::optional<KeyboardShortcut>)

class ShortcutBindingsTest : public QObject {
    Q_OBJECT

    // Texts are checked in simplified Chinese, where each is its own key.
    TestHelpers::L10nScope m_language{AppLanguage::simplifiedChinese};

private Q_SLOTS:
    // Pins the raw names as well as their order. The names are also the member names in the stored
    // JSON, so renaming one would orphan saved bindings.
    void actions()
    {
        QCOMPARE(ShortcutAction::allCases.size(), size_t(5));
        QStringList raw;
        for (auto action : ShortcutAction::allCases)
            raw << ShortcutAction(action).rawValue();
        QCOMPARE(raw, QStringList({"dictate", "translate", "ask", "refine", "voiceDialog"}));
        for (const QString &name : raw)
            QCOMPARE(ShortcutAction::fromRawValue(name)->rawValue(), name);
        // Lookup is case-sensitive, and an empty name yields no action.
        QVERIFY(!ShortcutAction::fromRawValue(QStringLiteral("Dictate")));
        QVERIFY(!ShortcutAction::fromRawValue(QString()));

        QStringList configurable;
        for (auto action : ShortcutAction::configurable)
            configurable << ShortcutAction(action).rawValue();
        // Refine is left out of the configurable actions, and ask comes before translate here, the
        // reverse of allCases.
        QCOMPARE(configurable, QStringList({"dictate", "ask", "translate", "voiceDialog"}));

        using A = ShortcutAction;
        using Mode = ShortcutHUDView::Mode;
        QCOMPARE(A(A::dictate).title(), QStringLiteral("听写"));
        QCOMPARE(A(A::translate).title(), QStringLiteral("翻译"));
        QCOMPARE(A(A::ask).title(), QStringLiteral("说说"));
        QCOMPARE(A(A::refine).title(), QStringLiteral("语音修改"));
        QCOMPARE(A(A::voiceDialog).title(), QStringLiteral("Lumaro"));
        // The voice dialog shares the HUD mode of ask instead of having one of its own.
        QCOMPARE(A(A::voiceDialog).hudMode(), Mode::ask);
        QCOMPARE(A(A::refine).hudMode(), Mode::refine);
        QCOMPARE(A(A::translate).hudMode(), Mode::translate);
        QVERIFY(A(A::dictate).isHoldCapable() && A(A::translate).isHoldCapable() && A(A::ask).isHoldCapable());
        QVERIFY(!A(A::refine).isHoldCapable() && !A(A::voiceDialog).isHoldCapable());

    }

    // The line under a binding in settings, in both languages, with the binding named as its
    // keycaps name it.
    void usageHints_data()
    {
        // The action travels through the table as an int and is cast back to ShortcutAction::Value
        // in the partner function.
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<int>("action");
        QTest::addColumn<KeyboardShortcut>("shortcut");
        QTest::addColumn<QString>("hint");
        using A = ShortcutAction;
        const AppLanguage zh = AppLanguage::simplifiedChinese;
        const AppLanguage en = AppLanguage::english;
        const Shortcut ctrlAltR = key(15, M::control | M::option);
        // Dictate hints are worded as a tap, while the ask, translate and voice dialog rows are
        // worded as a press.
        QTest::newRow("dictate, Ctrl Alt R") << zh << int(A::dictate) << ctrlAltR << "轻按 Ctrl + Alt + R 开始和停止听写。";
        QTest::newRow("dictate, Alt Space") << zh << int(A::dictate) << key(49, M::option) << "轻按 Alt + Space 开始和停止听写。";
        QTest::newRow("ask, Super Space") << zh << int(A::ask) << key(49, M::command) << "按下 Super + Space 开始和停止说说。";
        QTest::newRow("translate, default") << zh << int(A::translate) << Shortcut::defaultShortcut(A::translate)
                                            << "按下 右 Ctrl + Shift 开始和停止翻译。";
        QTest::newRow("voice dialog, default") << zh << int(A::voiceDialog) << Shortcut::defaultShortcut(A::voiceDialog)
                                               << "按下 右 Ctrl + 左 Ctrl 呼出 Lumaro 语音对话，再按收起。";
        // A shortcut is passed here too, but the refine text names no key, so the binding must not
        // show up in it.
        QTest::newRow("refine names no key") << zh << int(A::refine) << ctrlAltR << "选中文本后，按下开始和停止语音修改。";
        QTest::newRow("en dictate, default") << en << int(A::dictate) << Shortcut::defaultShortcut(A::dictate)
                                             << "Tap Right Ctrl to start and stop dictation.";
        // Key code -1 means a binding made of modifiers alone, so the hint ends at the modifier
        // name with no "+ key" part.
        QTest::newRow("en dictate, left Alt") << en << int(A::dictate) << key(-1, M::option, S::leftOption)
                                              << "Tap Left Alt to start and stop dictation.";
        QTest::newRow("en ask, right Super Space") << en << int(A::ask) << key(49, M::command, S::rightCommand)
                                                   << "Press Right Super + Space to start and stop asking.";
    }

    void usageHints()
    {
        QFETCH(AppLanguage, language);
        QFETCH(int, action);
        QFETCH(KeyboardShortcut, shortcut);
        QFETCH(QString, hint);
        // Overrides m_language for this row. The last rows are English and displayTexts later
        // expects Chinese, so the scope has to put the earlier language back when it ends.
        TestHelpers::L10nScope scope(language);
        QCOMPARE(ShortcutAction(ShortcutAction::Value(action)).usageHint(shortcut), hint);
    }

    // The flags word holds a kind bit and, lower down, bits for the physical side. For example
    // 0x40001 is 0x40000 for Control plus 0x1 for its left key, and 0x42000 is the same kind plus
    // 0x2000 for the right key.
    void flagsToPressedModifiers_data()
    {
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<qint64>("kinds");
        QTest::addColumn<qint64>("sides");
        QTest::newRow("nothing") << quint64(0) << qint64(0) << qint64(0);
        QTest::newRow("left control") << quint64(0x40001) << M::control << S::leftControl;
        QTest::newRow("right control") << quint64(0x42000) << M::control << S::rightControl;
        // 0x80060 is the Option kind 0x80000 with both side bits, 0x20 and 0x40, so both sides are
        // reported together.
        QTest::newRow("both options") << quint64(0x80060) << M::option << (S::leftOption | S::rightOption);
        QTest::newRow("right shift") << quint64(0x20004) << M::shift << S::rightShift;
        QTest::newRow("left command") << quint64(0x100008) << M::command << S::leftCommand;
        QTest::newRow("function has no sides") << quint64(0x800000) << M::function << qint64(0);
        // 0x40 is one of the Option side bits from the row above, but 0x80000 is not set, so no
        // Option side may be reported. Only the Fn kind remains.
        QTest::newRow("side bit without its kind is ignored") << quint64(0x2 | 0x40 | 0x800000) << M::function << qint64(0);
        // The reverse case: the kind is kept even when no side bit says which key is held, and
        // sides becomes 0.
        QTest::newRow("kind without side") << quint64(0x80000) << M::option << qint64(0);
    }

    void flagsToPressedModifiers()
    {
        QFETCH(quint64, flags);
        QFETCH(qint64, kinds);
        QFETCH(qint64, sides);
        const PressedModifiers pressed(flags);
        QCOMPARE(pressed.kinds.rawValue, kinds);
        QCOMPARE(pressed.sides.rawValue, sides);
    }

    void defaults()
    {
        const ShortcutMap map = GlobalShortcutManager::defaultShortcuts();
        // The modifier numbers are sums of bits: 16 is Fn, 24 is Fn 16 plus Shift 8, and 18 is Fn
        // 16 plus Control 2. Ask is the one default with a main key, Space at code 49; the others
        // use -1. None names a side.
        QCOMPARE(describe(map), QStringLiteral("dictate=-1/16/- translate=-1/24/- ask=49/16/- voiceDialog=-1/18/-"));
        // Refine has a default shortcut of its own but no entry in the default map, so code that
        // walks the map does not meet it.
        QVERIFY(!map.count(ShortcutAction::refine));
        QCOMPARE(Shortcut::defaultShortcut(ShortcutAction::refine), key(15, M::control | M::option));
    }

    void decodeSides_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<KeyboardShortcut>>("expected");
        // Sides 3 is left Control 1 plus right Control 2. Naming both says no more than naming
        // neither, so sides become absent, not 0.
        QTest::newRow("both control sides mean either")
            << QByteArray(R"({"keyCode":-1,"modifiers":2,"sides":3})") << std::optional(key(-1, M::control));
        // Sides 4 is left Option, but modifiers 8 holds Shift alone. A side without its kind is
        // dropped.
        QTest::newRow("a side of a kind not held")
            << QByteArray(R"({"keyCode":-1,"modifiers":8,"sides":4})") << std::optional(key(-1, M::shift));
        QTest::newRow("left option kept")
            << QByteArray(R"({"keyCode":-1,"modifiers":4,"sides":4})") << std::optional(key(-1, M::option, S::leftOption));
        // Sides 13 is left Control 1, left Option 4 and right Option 8. The two Option bits cancel
        // out, and left Control stays because its right counterpart is not set.
        QTest::newRow("only the doubled kind is cleared")
            << QByteArray(R"({"keyCode":-1,"modifiers":6,"sides":13})")
            << std::optional(key(-1, M::control | M::option, S::leftControl));
        // Sides is optional, so a value of the wrong type is treated as absent and the binding
        // survives. A wrong type for keyCode, further down, rejects the binding.
        QTest::newRow("sides as a string")
            << QByteArray(R"({"keyCode":-1,"modifiers":4,"sides":"4"})") << std::optional(key(-1, M::option));
        QTest::newRow("sides null") << QByteArray(R"({"keyCode":0,"modifiers":1,"sides":null})") << std::optional(key(0, M::command));
        // A number written as 49.0 counts as the integer 49, so JSON from a writer that stores
        // numbers as doubles still loads.
        QTest::newRow("whole-number double") << QByteArray(R"({"keyCode":49.0,"modifiers":16})") << std::optional(key(49, M::function));
        // Both keyCode and modifiers are required; without one of them decoding gives no binding,
        // not one with a zero filled in.
        QTest::newRow("modifiers missing") << QByteArray(R"({"keyCode":49})") << std::optional<Shortcut>();
        QTest::newRow("key code a string") << QByteArray(R"({"keyCode":"49","modifiers":16})") << std::optional<Shortcut>();
        QTest::newRow("not an object") << QByteArray(R"([49,16])") << std::optional<Shortcut>();
    }

    void decodeSides()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<KeyboardShortcut>, expected);
        // The parse result is dereferenced unchecked, so rows here must be valid JSON even when
        // they describe no valid binding. Broken JSON is covered in load_data.
        QCOMPARE(Shortcut::fromJson(*Json::parse(json)), expected);
    }

    void sanitized_data()
    {
        QTest::addColumn<List>("input");
        QTest::addColumn<List>("expected");
        // Must match the fallback that sanitized() passes in, since rows whose whole input is
        // dropped expect exactly this list.
        const List fallback{key(-1, M::function)};
        QTest::newRow("empty gives the fallback") << List{} << fallback;
        QTest::newRow("a modifier key as main key") << List{key(56, M::shift)} << fallback;
        // Codes 54 and 63 are modifier keys and 127 is the power key, so all three entries go
        // whatever modifiers they carry. Code 53 is an ordinary key here and stays, and as one
        // entry survives the fallback is not used.
        QTest::newRow("every modifier key code and power")
            << List{key(54, M::command), key(63, M::function), key(127, M::control), key(53, M::control)}
            << List{key(53, M::control)};
        // The limit on codes below -1 applies to Fn: the same code -2 is kept when paired with
        // Control.
        QTest::newRow("function below -1") << List{key(-2, M::function), key(-2, M::control)} << List{key(-2, M::control)};
        // The first entry falls because its modifiers are 0, not because of key code 0, which is
        // the letter A. Shift alone is enough of a modifier.
        QTest::newRow("no modifier kind") << List{key(0, 0), key(-1, M::shift)} << List{key(-1, M::shift)};
        // Duplicates are judged on the full value, sides included. The second plain Command
        // binding on code 1 goes, but the one naming left Command is a different value and stays
        // last.
        QTest::newRow("repeats keep the first place")
            << List{key(1, M::command), key(2, M::command), key(1, M::command), key(1, M::command, S::leftCommand)}
            << List{key(1, M::command), key(2, M::command), key(1, M::command, S::leftCommand)};
    }

    void sanitized()
    {
        QFETCH(List, input);
        QFETCH(List, expected);
        QCOMPARE(Shortcut::sanitized(input, {key(-1, M::function)}), expected);
        // A missing list behaves like an empty one: the caller's fallback comes back unchanged.
        QCOMPARE(Shortcut::sanitized(std::nullopt, {key(5, M::shift)}), List{key(5, M::shift)});
    }

    // Applies the filtering rules of sanitized to a single key code and modifier pair, before a
    // binding exists. Both tables have to agree, or a shortcut could be captured and then be
    // dropped on the next load.
    void capturable_data()
    {
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<qint64>("modifiers");
        QTest::addColumn<bool>("expected");
        QTest::newRow("command K") << qint64(40) << M::command << true;
        QTest::newRow("plain K") << qint64(40) << qint64(0) << false;
        QTest::newRow("power") << qint64(127) << M::command << false;
        QTest::newRow("a modifier key") << qint64(58) << M::option << false;
        QTest::newRow("fn alone") << qint64(-1) << M::function << true;
        // Fn may stand alone as -1 but not with a lower code, while Control with -2 passes, as in
        // the sanitized rows.
        QTest::newRow("fn below -1") << qint64(-2) << M::function << false;
        QTest::newRow("control below -1") << qint64(-2) << M::control << true;
    }

    void capturable()
    {
        QFETCH(qint64, keyCode);
        QFETCH(qint64, modifiers);
        QFETCH(bool, expected);
        QCOMPARE(Shortcut::isCapturable(keyCode, modifiers), expected);
    }

    // Two questions are asked of each pair. Ignoring sides, key code and modifier kinds decide
    // alone; for capture, two bindings also stay apart when they name different sides of the same
    // kind.
    void overlap_data()
    {
        QTest::addColumn<KeyboardShortcut>("a");
        QTest::addColumn<KeyboardShortcut>("b");
        QTest::addColumn<bool>("ignoringSides");
        QTest::addColumn<bool>("forCapture");
        const qint64 fnShift = M::function | M::shift;
        QTest::newRow("same sides") << key(-1, fnShift, S::leftShift) << key(-1, fnShift, S::leftShift) << true << true;
        QTest::newRow("other side") << key(-1, fnShift, S::rightShift) << key(-1, fnShift, S::leftShift) << true << false;
        // A binding without sides accepts either key, so it includes the left one and both tests
        // report an overlap.
        QTest::newRow("no sides against a side") << key(-1, fnShift) << key(-1, fnShift, S::leftShift) << true << true;
        // One names a side for Control, the other for Shift, so no kind has two sides to compare.
        // Holding left Control with right Shift would satisfy both bindings, hence the overlap.
        QTest::newRow("sides of different kinds")
            << key(-1, M::control | M::shift, S::leftControl) << key(-1, M::control | M::shift, S::rightShift) << true << true;
        QTest::newRow("other key") << key(1, M::command) << key(2, M::command) << false << false;
        QTest::newRow("other kinds") << key(1, M::command) << key(1, M::command | M::shift) << false << false;
    }

    void overlap()
    {
        QFETCH(KeyboardShortcut, a);
        QFETCH(KeyboardShortcut, b);
        QFETCH(bool, ignoringSides);
        QFETCH(bool, forCapture);
        QCOMPARE(a.overlapsIgnoringSides(b), ignoringSides);
        QCOMPARE(a.overlaps(b), forCapture);
        // Overlap must not depend on which binding is asked, so the pair is also checked the other
        // way round.
        QCOMPARE(b.overlaps(a), forCapture);
    }

    // Every text names a key as a Linux keyboard labels it, the same name in each; the Fn kind is
    // Right Ctrl on Linux and shows as that key.
    void displayTexts_data()
    {
        QTest::addColumn<KeyboardShortcut>("shortcut");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QStringList>("keycaps");
        QTest::addColumn<QString>("compact");
        QTest::newRow("ctrl alt R") << key(15, M::control | M::option) << "Ctrl + Alt + R" << QStringList{"Ctrl", "Alt", "R"}
                                    << "Ctrl+Alt+R";
        // Return has no name in the key table, so it appears as "Key 36" in every form of the
        // text.
        QTest::newRow("super return") << key(36, M::command) << "Super + Key 36" << QStringList{"Super", "Key 36"}
                                      << "Super+Key 36";
        // Shift is listed before Super whatever order the flags were combined in.
        QTest::newRow("shift super A") << key(0, M::command | M::shift) << "Shift + Super + A"
                                       << QStringList{"Shift", "Super", "A"} << "Shift+Super+A";
        QTest::newRow("alt space") << key(49, M::option) << "Alt + Space" << QStringList{"Alt", "Space"} << "Alt+Space";
        QTest::newRow("left alt") << key(-1, M::option, S::leftOption) << "左 Alt" << QStringList{"左 Alt"} << "左 Alt";
        QTest::newRow("right alt") << key(-1, M::option, S::rightOption) << "右 Alt" << QStringList{"右 Alt"} << "右 Alt";
        QTest::newRow("left super") << key(-1, M::command, S::leftCommand) << "左 Super" << QStringList{"左 Super"}
                                    << "左 Super";
        QTest::newRow("right super with a key") << key(12, M::command, S::rightCommand) << "右 Super + Q"
                                                << QStringList{"右 Super", "Q"} << "右 Super+Q";
        QTest::newRow("left ctrl with a key") << key(17, M::control, S::leftControl) << "左 Ctrl + T"
                                              << QStringList{"左 Ctrl", "T"} << "左 Ctrl+T";
        QTest::newRow("dictate default") << key(-1, M::function) << "右 Ctrl" << QStringList{"右 Ctrl"} << "右 Ctrl";
        QTest::newRow("ask default") << key(49, M::function) << "右 Ctrl + Space" << QStringList{"右 Ctrl", "Space"}
                                     << "右 Ctrl+Space";
        // The two forms order Fn differently: the keycaps put it first, the compact name puts it
        // after the other modifiers. So Shift follows it in one and precedes it in the other.
        QTest::newRow("translate default") << key(-1, M::function | M::shift) << "右 Ctrl + Shift"
                                           << QStringList{"右 Ctrl", "Shift"} << "Shift+右 Ctrl";
        // Right Ctrl never counts as Control: the Control beside it is the left key.
        QTest::newRow("voice dialog default") << key(-1, M::function | M::control) << "右 Ctrl + 左 Ctrl"
                                              << QStringList{"右 Ctrl", "左 Ctrl"} << "左 Ctrl+右 Ctrl";
        // With no Fn in the binding an unsided Control stays plain "Ctrl"; the left label in the
        // row above comes from the combination, not from stored sides.
        QTest::newRow("ctrl without Right Ctrl") << key(49, M::control) << "Ctrl + Space" << QStringList{"Ctrl", "Space"}
                                                 << "Ctrl+Space";
        // Shows the full order. Keycaps run Fn, Control, Option, Shift, Command, key; the compact
        // name runs Control, Option, Shift, Command, Fn, key. Option and Command name no side here
        // and so get no left or right label.
        QTest::newRow("every kind, sided")
            << key(0, M::command | M::control | M::option | M::shift | M::function, S::leftControl | S::rightShift)
            << "右 Ctrl + 左 Ctrl + Alt + 右 Shift + Super + A"
            << QStringList{"右 Ctrl", "左 Ctrl", "Alt", "右 Shift", "Super", "A"} << "左 Ctrl+Alt+右 Shift+Super+右 Ctrl+A";
    }

    void displayTexts()
    {
        QFETCH(KeyboardShortcut, shortcut);
        QFETCH(QString, displayName);
        QFETCH(QStringList, keycaps);
        QFETCH(QString, compact);
        QCOMPARE(shortcut.displayName(), displayName);
        // One name per key: the display name is the keycaps, joined.
        QCOMPARE(shortcut.keycapLabels(), keycaps);
        QCOMPARE(keycaps.join(QStringLiteral(" + ")), displayName);
        QCOMPARE(shortcut.symbolName(), displayName);
        QCOMPARE(shortcut.compactSymbolName(), compact);
        // Guards against macOS key names and symbols leaking into the Linux texts. "Ctrl" does not
        // match "Control", so the expected labels pass. The pattern is static, so it is built once
        // for all rows.
        static const QRegularExpression otherPlatform(QStringLiteral("Option|Command|Cmd|Control|[⌃⌘⌥⇧]"));
        QVERIFY(!otherPlatform.match(displayName + shortcut.compactSymbolName()).hasMatch());
    }

    void englishTexts_data()
    {
        QTest::addColumn<KeyboardShortcut>("shortcut");
        QTest::addColumn<QString>("displayName");
        QTest::newRow("ask default") << Shortcut::defaultShortcut(ShortcutAction::ask) << "Right Ctrl + Space";
        // Neither binding part stores a side: Right comes from Fn, and Left from Control standing
        // beside it.
        QTest::newRow("voice dialog default") << Shortcut::defaultShortcut(ShortcutAction::voiceDialog) << "Right Ctrl + Left Ctrl";
        QTest::newRow("left alt") << key(-1, M::option, S::leftOption) << "Left Alt";
        QTest::newRow("right super with a key") << key(49, M::command, S::rightCommand) << "Right Super + Space";
        QTest::newRow("ctrl alt R") << key(15, M::control | M::option) << "Ctrl + Alt + R";
    }

    void englishTexts()
    {
        QFETCH(KeyboardShortcut, shortcut);
        QFETCH(QString, displayName);
        TestHelpers::L10nScope english(AppLanguage::english);
        QCOMPARE(shortcut.displayName(), displayName);
        QCOMPARE(shortcut.keycapLabels().join(QStringLiteral(" + ")), displayName);
    }

    void keyNames_data()
    {
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<QString>("name");
        // Codes follow key positions, not the alphabet or digit order: 22 is "6" and 23 is "5".
        // Codes without a name, including negative and very large ones, fall back to "Key" and the
        // number.
        const QList<std::pair<qint64, const char *>> rows = {
            {0, "A"},  {1, "S"},  {2, "D"},  {3, "F"},  {4, "H"},  {5, "G"},  {6, "Z"},     {7, "X"},  {8, "C"},
            {9, "V"},  {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"},    {17, "T"}, {18, "1"},
            {19, "2"}, {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {24, "="}, {25, "9"},    {26, "7"}, {27, "-"},
            {28, "8"}, {29, "0"}, {30, "]"}, {31, "O"}, {32, "U"}, {33, "["}, {34, "I"},    {35, "P"}, {37, "L"},
            {38, "J"}, {39, "'"}, {40, "K"}, {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"},   {45, "N"}, {46, "M"},
            {47, "."}, {49, "Space"}, {10, "Key 10"}, {36, "Key 36"}, {48, "Key 48"}, {50, "Key 50"},
            {51, "Key 51"}, {53, "Key 53"}, {122, "Key 122"}, {-5, "Key -5"}, {300, "Key 300"}};
        for (const auto &[code, name] : rows)
            QTest::addRow("%lld", code) << code << QString::fromUtf8(name);
    }

    void keyNames()
    {
        QFETCH(qint64, keyCode);
        QFETCH(QString, name);
        QCOMPARE(Shortcut::keyName(keyCode), name);
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("v4");
        QTest::addColumn<QByteArray>("v2");
        QTest::addColumn<ShortcutMap>("expected");
        using A = ShortcutAction;
        const ShortcutMap defaults = GlobalShortcutManager::defaultShortcuts();
        // A null QByteArray means the preference is not set at all, which load() tells apart from
        // stored bytes with isNull.
        QTest::newRow("nothing stored") << QByteArray() << QByteArray() << defaults;
        // An empty list does not switch an action off; filtering replaces it with the default.
        QTest::newRow("empty dictate list") << QByteArray(R"({"dictate":[]})") << QByteArray() << defaults;
        QTest::newRow("only a modifier key") << QByteArray(R"({"dictate":[{"keyCode":56,"modifiers":8}]})") << QByteArray()
                                             << defaults;
        // The refine binding is well formed and still ignored, and the unknown member does not
        // spoil the rest. Modifiers 3 is Command 1 plus Control 2.
        QTest::newRow("refine and unknown members ignored")
            << QByteArray(R"({"refine":[{"keyCode":2,"modifiers":1}],"later":[],"ask":[{"keyCode":2,"modifiers":3}]})")
            << QByteArray() << defaultsWith(A::ask, {key(2, M::command | M::control)});
        QTest::newRow("several slots in order")
            << QByteArray(R"({"translate":[{"keyCode":17,"modifiers":9},{"keyCode":-1,"modifiers":4,"sides":8}]})")
            << QByteArray()
            << defaultsWith(A::translate, {key(17, M::command | M::shift), key(-1, M::option, S::rightOption)});
        // One bad entry rejects the whole v4 value: dictate's valid binding on code 2 is lost
        // along with the ask entry that lacks modifiers. The v2 value then supplies ask, and
        // dictate ends up on its default.
        QTest::newRow("one malformed binding drops the value for v2")
            << QByteArray(R"({"dictate":[{"keyCode":2,"modifiers":1}],"ask":[{"keyCode":3}]})")
            << QByteArray(R"({"ask":{"keyCode":4,"modifiers":1}})") << defaultsWith(A::ask, {key(4, M::command)});
        QTest::newRow("a member that is not a list") << QByteArray(R"({"ask":{"keyCode":3,"modifiers":1}})")
                                                     << QByteArray() << defaults;
        // A bad sides value is not a malformed binding, so v4 stays in use and just the side is
        // lost.
        QTest::newRow("sides as a string") << QByteArray(R"({"dictate":[{"keyCode":-1,"modifiers":4,"sides":"x"}]})")
                                           << QByteArray() << defaultsWith(A::dictate, {key(-1, M::option)});
        QTest::newRow("not JSON") << QByteArray("{") << QByteArray() << defaults;
        // The v2 format holds a single binding object per action, where v4 holds a list.
        QTest::newRow("v2 translate only") << QByteArray() << QByteArray(R"({"translate":{"keyCode":17,"modifiers":3}})")
                                           << defaultsWith(A::translate, {key(17, M::command | M::control)});
        // This decodes without error, but modifiers 0 fails the filter, so the default takes its
        // place.
        QTest::newRow("v2 invalid binding cleaned to the default")
            << QByteArray() << QByteArray(R"({"dictate":{"keyCode":0,"modifiers":0}})") << defaults;
        QTest::newRow("v4 wins over v2") << QByteArray(R"({"ask":[{"keyCode":5,"modifiers":2}]})")
                                         << QByteArray(R"({"ask":{"keyCode":4,"modifiers":1}})")
                                         << defaultsWith(A::ask, {key(5, M::control)});
    }

    void load()
    {
        QFETCH(QByteArray, v4);
        QFETCH(QByteArray, v2);
        QFETCH(ShortcutMap, expected);
        auto preferences = Preferences::inMemory();
        if (!v4.isNull())
            preferences->setValue(QStringLiteral("velor.mac.globalShortcuts.v4"), v4);
        if (!v2.isNull())
            preferences->setValue(QStringLiteral("velor.mac.globalShortcuts.v2"), v2);
        // Taken after the setup writes, so the later comparison sees changes made by loading
        // alone.
        const auto before = preferences->snapshot();
        QCOMPARE(describe(GlobalShortcutManager::loadShortcuts(*preferences)), describe(expected));
        // Loading writes nothing: the older value stays and the current one is first written by a save.
        QVERIFY(preferences->snapshot() == before);
    }

    void storedValueOfAnotherKindIsIgnored()
    {
        auto preferences = Preferences::inMemory();
        // The v4 value is text, not bytes. Read as bytes its empty ask list would give the default
        // 49/16, so getting 4/1 from v2 shows that it was skipped.
        preferences->setValue(QStringLiteral("velor.mac.globalShortcuts.v4"), QStringLiteral(R"({"ask":[]})"));
        preferences->setValue(QStringLiteral("velor.mac.globalShortcuts.v2"), QByteArray(R"({"ask":{"keyCode":4,"modifiers":1}})"));
        QCOMPARE(describe(GlobalShortcutManager::loadShortcuts(*preferences)),
                 describe(defaultsWith(ShortcutAction::ask, {key(4, M::command)})));
    }

    void saveRoundTrip()
    {
        auto preferences = Preferences::inMemory();
        ShortcutMap map = GlobalShortcutManager::defaultShortcuts();
        map[ShortcutAction::ask] = {key(40, M::command | M::shift), key(-1, M::option, S::leftOption)};
        GlobalShortcutManager::saveShortcuts(map, *preferences);
        const QByteArray data = *preferences->dataValue(QStringLiteral("velor.mac.globalShortcuts.v4"));
        const Json::Value root = *Json::parse(data);
        // Four members, one per entry in the map; refine is not in the map and so is not written.
        QCOMPARE(root.size(), size_t(4));
        QCOMPARE(root["dictate"], Json::Value::parse(R"([{"keyCode":-1,"modifiers":16}])"));
        // The sides member is written just for the binding that names one. Modifiers 9 is Command
        // 1 plus Shift 8, and list order is slot order.
        QCOMPARE(root["ask"], Json::Value::parse(R"([{"keyCode":40,"modifiers":9},{"keyCode":-1,"modifiers":4,"sides":4}])"));
        QCOMPARE(describe(GlobalShortcutManager::loadShortcuts(*preferences)), describe(map));
    }

    void hashAndEquality()
    {
        // Absent sides and sides of 0 are distinct in both equality and hash, which is why
        // decoding has to settle on absent when nothing is left.
        QVERIFY(key(-1, M::option) != key(-1, M::option, 0));
        QVERIFY(qHash(key(-1, M::option)) != qHash(key(-1, M::option, 0)));
        QCOMPARE(qHash(key(3, M::shift, S::leftShift)), qHash(key(3, M::shift, S::leftShift)));
        // The repeated Command binding collapses, and the third differs by its sides alone, so two
        // of the three remain.
        std::unordered_set<KeyboardShortcut> set{key(1, M::command), key(1, M::command), key(1, M::command, 64)};
        QCOMPARE(set.size(), size_t(2));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated .moc has to be included here, after
// the class definition.
VELOR_TEST(ShortcutBindingsTest)
#include "ShortcutBindingsTest.moc"
