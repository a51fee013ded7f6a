/*
 * Runs the settings page's rules and its model against the doubles of SettingsPageFixture. The
 * table-driven tests mostly feed rule functions with feature tables, permissions and key bindings
 * written as short strings. The others open a page, push a change through a setter, the shortcut
 * manager, the statistics store or a permission double, and read back the page, the stored
 * preferences and the recorded calls. Permission and device reads run on workers, so a test
 * settles them before it looks at their results. The helpers at the top flatten sections, menus
 * and keycaps into one string, so that a mismatch shows the whole result.
 */
#include "settings/SettingsPage.h"
#include "settings/SettingsPageModel.h"

#include "app/L10n.h"
#include "core/BundleInfo.h"
#include "updates/Updater.h"

#include "platform/preferences/Preferences.h"

#include "SettingsPageFixture.h"
#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QtTest>

using TestHelpers::L10nScope;

namespace {

using A = ShortcutAction;
using Authorisation = LocationService::Authorisation;
using Item = SettingsSidebarItem;
using Pane = PrivacySettingsOpener::Pane;
using SettingsPage::Section;

// Entitlements whose feature table is "k=on,k2=off" (none for "-").
std::optional<Entitlements> features(const QString &spec)
{
    // No record and a record without features are different inputs: "-" gives nullopt, while an
    // empty string would give a record with an empty table.
    if (spec == QLatin1String("-"))
        return std::nullopt;
    Entitlements record;
    std::map<QString, QString> table;
    for (const QString &pair : spec.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = pair.split(QLatin1Char('='));
        // Every pair needs its "=", as parts[1] is read unchecked. A key given twice keeps its
        // last value.
        table[parts[0]] = parts[1];
    }
    record.features = table;
    return record;
}

// Joins the keys in list order, so comparing the string checks the order of the sections as well
// as which ones are there.
QString sectionKeys(const QList<Section> &sections)
{
    QStringList keys;
    for (Section section : sections)
        keys << SettingsPage::sectionKey(section);
    return keys.join(QLatin1Char(' '));
}

// Writes a menu as one line with "| " before an entry that has a divider above it. Change, add,
// reset and a divided delete entry become "change, add, reset, | 删除".
QString menuKinds(const QList<SettingsPage::ShortcutMenuEntry> &menu)
{
    QStringList kinds;
    for (const auto &entry : menu) {
        QString kind;
        switch (entry.kind) {
        case SettingsPage::ShortcutMenuEntry::Kind::change:
            kind = QStringLiteral("change");
            break;
        case SettingsPage::ShortcutMenuEntry::Kind::add:
            kind = QStringLiteral("add");
            break;
        case SettingsPage::ShortcutMenuEntry::Kind::set:
            kind = QStringLiteral("set");
            break;
        case SettingsPage::ShortcutMenuEntry::Kind::reset:
            kind = QStringLiteral("reset");
            break;
        case SettingsPage::ShortcutMenuEntry::Kind::remove:
            // A remove entry is shown by its label, since the wording is what differs: it names
            // the key once there are several bindings to choose from.
            kind = entry.label;
            break;
        }
        kinds << (entry.dividerBefore ? QStringLiteral("| ") : QString()) + kind;
    }
    return kinds.join(QStringLiteral(", "));
}

// A "+" joins the keys of one binding and " | " separates bindings, so right Ctrl with Space next
// to Ctrl+Shift+A reads "右 Ctrl+Space | Ctrl+Shift+A".
QString keycaps(const QList<KeyboardShortcut> &bindings)
{
    QStringList groups;
    for (const KeyboardShortcut &binding : bindings)
        groups << binding.keycapLabels().join(QLatin1Char('+'));
    return groups.join(QStringLiteral(" | "));
}

// The result points into `rows`, so a caller that keeps it must keep the list in a local as well.
// It is null when the action has no row.
const SettingsPageModel::ShortcutRow *rowOf(const QList<SettingsPageModel::ShortcutRow> &rows, A action)
{
    for (const auto &row : rows) {
        if (row.action == action)
            return &row;
    }
    return nullptr;
}

} // namespace

// The settings page's model over doubles: sections, sidebar, shortcut rows, the ask-context
// permission rows, the about texts and the lifecycle.
class SettingsPageTest : public QObject {
    Q_OBJECT

private slots:
    // Cleared before and after each test function, so that overrides neither come in from earlier
    // tests nor leak out to later ones.
    void init() { BundleInfo::clearOverrides(); }
    void cleanup() { BundleInfo::clearOverrides(); }

    void sectionsFollowTheirConditions_data()
    {
        QTest::addColumn<QString>("features");
        QTest::addColumn<bool>("onDevice");
        QTest::addColumn<QString>("offlineLocale");
        QTest::addColumn<bool>("speakerFocus");
        QTest::addColumn<QString>("sections");
        QTest::addColumn<bool>("focusAsked");

        // These four sections close the list in every case below; the conditions act on the ones
        // before them.
        const QString always = QStringLiteral("dictationText audio application context");
        // A missing record leaves captions and recognition visible but not onDeviceDictation,
        // which needs its feature switched on or a locale already stored.
        QTest::newRow("no record") << "-" << true << "" << false
                                   << "shortcuts language captions recognition " + always << false;
        QTest::newRow("offline feature on") << "offlineDictation=on" << true << "" << false
                                            << "shortcuts language captions onDeviceDictation recognition " + always << false;
        // A stored offline locale keeps the section reachable after the server has switched the
        // feature off.
        QTest::newRow("feature off, locale kept") << "offlineDictation=off" << true << "zh-CN" << false
                                                  << "shortcuts language captions onDeviceDictation recognition " + always << false;
        // Without on-device speech both captions and onDeviceDictation go, even with their
        // features on and a locale stored.
        QTest::newRow("no on-device speech") << "offlineDictation=on,voiceLiveCaptions=on" << false << "zh-CN" << false
                                             << "shortcuts language recognition " + always << false;
        QTest::newRow("captions off") << "voiceLiveCaptions=off" << true << "" << false
                                      << "shortcuts language recognition " + always << false;
        // The recognition section has two reasons to exist, history hints and speaker focus. With
        // the hints off the focus answer decides, so these two rows are the ones that expect the
        // question to be asked.
        QTest::newRow("hints off, no focus") << "dictationHistoryHints=off" << true << "" << false
                                             << "shortcuts language captions " + always << true;
        QTest::newRow("hints off, focus") << "dictationHistoryHints=off" << true << "" << true
                                          << "shortcuts language captions recognition " + always << true;
    }
    void sectionsFollowTheirConditions()
    {
        QFETCH(QString, features);
        QFETCH(bool, onDevice);
        QFETCH(QString, offlineLocale);
        QFETCH(bool, speakerFocus);
        QFETCH(QString, sections);
        QFETCH(bool, focusAsked);
        int asked = 0;
        // The `::` is needed because the fetched string `features` hides the helper of the same
        // name.
        const auto list = SettingsPage::visibleSections({::features(features), onDevice, offlineLocale, [&] {
                                                                ++asked;
                                                                return speakerFocus;
                                                            }});
        QCOMPARE(sectionKeys(list), sections);
        // Checks whether the question was put, not how often: it must be left out when the hints
        // or the other conditions already settle the list.
        QCOMPARE(asked > 0, focusAsked);
    }

    void recognitionRowsSplitBetweenHintsAndFocus_data()
    {
        QTest::addColumn<QString>("features");
        QTest::addColumn<bool>("focus");
        QTest::addColumn<bool>("hints");
        QTest::newRow("hints only") << "dictationHistoryHints=on" << false << true;
        QTest::newRow("focus only") << "dictationHistoryHints=off" << true << false;
        QTest::newRow("both") << "-" << true << true;
    }
    void recognitionRowsSplitBetweenHintsAndFocus()
    {
        QFETCH(QString, features);
        QFETCH(bool, focus);
        QFETCH(bool, hints);
        // The rows need both answers, unlike the section list, which can stop asking once the
        // hints are on. A missing record counts as hints on here too.
        const auto rows = SettingsPage::recognitionRows(::features(features), [&] { return focus; });
        QCOMPARE(rows, (SettingsPage::RecognitionRows{hints, focus}));
    }

    void sectionsChangeWithTheLocaleAndTheRecord()
    {
        SettingsPageFixture f;
        SettingsPageModel &page = f.open();
        // The spy is attached after the page has opened, so signals from opening it are not
        // counted.
        QSignalSpy changes(&page, &SettingsPageModel::sectionsChanged);
        f.stats.publish(features(QStringLiteral("offlineDictation=off")));
        QVERIFY(!sectionKeys(page.sections()).contains(QLatin1String("onDeviceDictation")));
        // The key is written straight to the preferences and not through the page, so the page has
        // to notice the change by itself.
        f.defaults().setValue(SettingsPageModel::kOfflineLocaleKey, QStringLiteral("zh-CN"));
        QVERIFY(sectionKeys(page.sections()).contains(QLatin1String("onDeviceDictation")));
        // One signal for the record and one for the locale. A change that signalled twice, or not
        // at all, would fail here.
        QCOMPARE(changes.count(), 2);
    }

    // Enum values travel through the table as int and are cast back in the test.
    void sidebarEntries_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("features");
        QTest::addColumn<bool>("external");
        QTest::addColumn<int>("activation");

        using K = SettingsPage::Activation::Kind;
        QTest::newRow("settings") << int(Item::settings) << "-" << false << int(K::select);
        QTest::newRow("about") << int(Item::about) << "feedbackForm=off" << false << int(K::select);
        QTest::newRow("feedback, form on") << int(Item::feedback) << "-" << false << int(K::select);
        // Feedback is the entry here whose behaviour depends on the feature table: a page of its
        // own while the form is on, a way out to the user group once it is off.
        QTest::newRow("feedback, form off") << int(Item::feedback) << "feedbackForm=off" << true << int(K::joinUserGroup);
        QTest::newRow("release notes") << int(Item::releaseNotes) << "-" << true << int(K::openURL);
    }
    void sidebarEntries()
    {
        QFETCH(int, item);
        QFETCH(QString, features);
        QFETCH(bool, external);
        QFETCH(int, activation);
        const auto entry = Item(item);
        const bool opens = SettingsPage::opensExternally(entry, ::features(features));
        QCOMPARE(opens, external);
        // The answer of opensExternally is passed on to activation and isHighlighted, so the three
        // have to agree for one and the same feature table.
        const auto result = SettingsPage::activation(entry, opens, AppLanguage::english);
        QCOMPARE(int(result.kind), activation);
        if (entry == Item::releaseNotes)
            QCOMPARE(result.url, L10n::webURL(QStringLiteral("/releases"), AppLanguage::english));
        // Highlighted only while selected and shown in the page.
        QCOMPARE(SettingsPage::isHighlighted(entry, entry, opens), !external);
        // Opening externally does not imply a URL: feedback with the form off leaves the page too,
        // yet has none.
        QCOMPARE(SettingsPage::externalURL(entry, AppLanguage::english).has_value(), entry == Item::releaseNotes);
    }

    void releaseNotesOpenTheBrowserAndKeepTheSelection()
    {
        SettingsPageFixture f;
        SettingsPageModel &page = f.open();
        page.activate(QStringLiteral("about"));
        QCOMPARE(page.selection(), Item::about);
        page.activate(QStringLiteral("releaseNotes"));
        // An entry that opens outside must not move the selection, or the page would show a
        // section with no content of its own.
        QCOMPARE(page.selection(), Item::about);
        QCOMPARE(f.urls.opener.opened, QList<QUrl>{L10n::webURL(QStringLiteral("/releases"))});
        f.stats.publish(features(QStringLiteral("feedbackForm=off")));
        page.activate(QStringLiteral("feedback"));
        // With the form off, feedback behaves like the release notes: the group is joined and
        // "about" stays selected.
        QCOMPARE(page.selection(), Item::about);
        QCOMPARE(f.userGroupJoins, 1);
        // Publishing no record brings the form back, so the same click now selects the feedback
        // page.
        f.stats.publish(std::nullopt);
        page.activate(QStringLiteral("feedback"));
        QCOMPARE(page.selection(), Item::feedback);
        QVERIFY(page.feedbackFormOn());
        // The form switched off while shown: the header stays, the entry loses its highlight.
        f.stats.publish(features(QStringLiteral("feedbackForm=off")));
        QCOMPARE(page.pageTitle(), L10n::format(QStringLiteral("帮助与反馈")));
        QVERIFY(!page.feedbackFormOn());
        // Index 2 is the feedback entry's place in the sidebar; a change in the order of entries
        // has to be followed here.
        QVERIFY(!page.sidebarEntries()[2].toMap().value(QStringLiteral("highlighted")).toBool());
    }

    void shortcutRowStates_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("keycaps");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<bool>("capturing");

        // Deleting the default would restore it: no entry that changes nothing.
        QTest::newRow("default only") << "default" << "右 Ctrl+Space" << "按下 右 Ctrl + Space 开始和停止说说。"
                                      << "change, add" << false;
        // Once the bindings differ from the default, reset appears. A single binding gets a plain
        // delete entry.
        QTest::newRow("one other binding") << "other" << "Ctrl+Shift+A" << "按下 Ctrl + Shift + A 开始和停止说说。"
                                           << "change, add, reset, | 删除" << false;
        // Every binding has its own delete entry with its key named, while the detail text
        // mentions just the first one.
        QTest::newRow("other bindings") << "two" << "右 Ctrl+Space | Ctrl+Shift+A" << "按下 右 Ctrl + Space 开始和停止说说。"
                                        << "change, add, reset, | 删除「右 Ctrl + Space」, 删除「Ctrl + Shift + A」" << false;
        // With nothing bound there is nothing to change or delete, so "set" takes the place of
        // "change" and "add".
        QTest::newRow("unbound") << "unbound" << "" << "未绑定" << "set, reset" << false;
        // A running capture sets its flag and leaves the keycaps, the detail and the menu as they
        // were.
        QTest::newRow("capturing") << "capturing" << "右 Ctrl+Space" << "按下 右 Ctrl + Space 开始和停止说说。"
                                   << "change, add" << true;
    }
    void shortcutRowStates()
    {
        QFETCH(QString, state);
        QFETCH(QString, keycaps);
        QFETCH(QString, detail);
        QFETCH(QString, menu);
        QFETCH(bool, capturing);
        L10nScope chinese(AppLanguage::simplifiedChinese);
        SettingsPageFixture f;
        GlobalShortcutManager &manager = *f.shortcuts.manager;
        // Key code 0 shows as A in the keycaps, which makes this binding Ctrl+Shift+A.
        const KeyboardShortcut controlShiftA{0, ShortcutModifiers::control | ShortcutModifiers::shift, {}};
        if (state == QLatin1String("two")) {
            // The index says where the captured key goes: nullopt appends a binding, 0 replaces
            // the first. The commit repeats the action and index that the capture began with.
            manager.beginCapture(A::ask, std::nullopt);
            manager.commitCapturedShortcut(controlShiftA, A::ask, std::nullopt);
        } else if (state == QLatin1String("other")) {
            manager.beginCapture(A::ask, 0);
            manager.commitCapturedShortcut(controlShiftA, A::ask, 0);
        } else if (state == QLatin1String("unbound")) {
            // The manager never leaves an action without a binding; the row's rules still hold for
            // an empty list.
            QCOMPARE(SettingsPage::bindings({{A::ask, {}}}, A::ask), QList<KeyboardShortcut>{});
            QCOMPARE(SettingsPage::shortcutDetail(A::ask, {}), detail);
            // An empty list must not count as the default, or the menu would lose its reset entry.
            QCOMPARE(menuKinds(SettingsPage::shortcutMenu({}, !SettingsPage::isAtDefault({}, A::ask))), menu);
            return;
        } else if (state == QLatin1String("capturing")) {
            // The capture starts before the page exists, so the row has to take its state from the
            // manager and not from a click it saw.
            manager.beginCapture(A::ask, 0);
        }
        SettingsPageModel &page = f.open();
        const auto rows = page.shortcutRows();
        const auto *row = rowOf(rows, A::ask);
        QVERIFY(row);
        QCOMPARE(::keycaps(row->bindings), keycaps);
        QCOMPARE(row->detail, detail);
        QCOMPARE(menuKinds(row->menu), menu);
        QCOMPARE(row->capturing, capturing);
        // Only the ask row captures.
        QVERIFY(!rowOf(rows, A::dictate)->capturing);
    }

    void offeredActionsFollowTheServer_data()
    {
        QTest::addColumn<QString>("features");
        QTest::addColumn<QString>("actions");
        QTest::newRow("no record") << "-" << "dictate ask translate voiceDialog";
        // The sayIt feature governs the ask action, although the two names differ.
        QTest::newRow("sayIt off") << "sayIt=off" << "dictate translate voiceDialog";
        // Dictation remains when the other three are off, so the page is not left without a
        // shortcut row.
        QTest::newRow("all off") << "sayIt=off,translation=off,voiceAgent=off" << "dictate";
    }
    void offeredActionsFollowTheServer()
    {
        QFETCH(QString, features);
        QFETCH(QString, actions);
        QStringList names;
        for (A action : SettingsPage::offeredActions(::features(features)))
            names << action.rawValue();
        QCOMPARE(names.join(QLatin1Char(' ')), actions);
    }

    void fieldAndMenuDriveTheManager()
    {
        SettingsPageFixture f;
        SettingsPageModel &page = f.open();
        GlobalShortcutManager &manager = *f.shortcuts.manager;
        // A click on the field captures into the first binding, at index 0.
        page.shortcutFieldTapped(QStringLiteral("ask"));
        QVERIFY(manager.isCapturing(A::ask, 0));
        // A second click ends the capture without storing anything.
        page.shortcutFieldTapped(QStringLiteral("ask"));
        QVERIFY(!manager.capturingAction());
        QCOMPARE(SettingsPage::bindings(manager.shortcuts(), A::ask),
                 QList<KeyboardShortcut>{KeyboardShortcut::defaultShortcut(A::ask)});
        // The -1 stands where a menu entry has no binding of its own. Adding captures with no
        // index, so the new key is appended.
        page.shortcutMenuChosen(QStringLiteral("ask"), QStringLiteral("add"), -1);
        QVERIFY(manager.isCapturing(A::ask, std::nullopt));
        // Left Ctrl is held around key 0 and then let go, which stores Ctrl+A behind the default
        // and makes two bindings.
        f.shortcuts.play(QStringLiteral("+lctrl v0 ^0 -lctrl"));
        QCOMPARE(SettingsPage::bindings(manager.shortcuts(), A::ask).size(), 2);
        // Index 0 is the default here. Removing it is allowed because Ctrl+A remains, and that one
        // then moves to the front.
        page.shortcutMenuChosen(QStringLiteral("ask"), QStringLiteral("remove"), 0);
        QCOMPARE(::keycaps(SettingsPage::bindings(manager.shortcuts(), A::ask)), QStringLiteral("Ctrl+A"));
        // Reset drops the custom key and leaves the default as the single binding.
        page.shortcutMenuChosen(QStringLiteral("ask"), QStringLiteral("reset"), -1);
        QCOMPARE(SettingsPage::bindings(manager.shortcuts(), A::ask),
                 QList<KeyboardShortcut>{KeyboardShortcut::defaultShortcut(A::ask)});
        // refine is not a row of the page.
        page.shortcutFieldTapped(QStringLiteral("refine"));
        // An action without a row is ignored, so a stray identifier cannot start a capture that no
        // row would show.
        QVERIFY(!manager.capturingAction());
    }

    void captureEndsWithoutStoringWhenThePageMovesOn_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("selection") << "selection";
        QTest::newRow("disappearance") << "disappear";
        QTest::newRow("deactivation") << "inactive";
    }
    void captureEndsWithoutStoringWhenThePageMovesOn()
    {
        QFETCH(QString, event);
        SettingsPageFixture f;
        SettingsPageModel &page = f.open();
        // Taken before the capture starts, as the reference for the unchanged map at the end.
        const ShortcutMap before = f.shortcuts.manager->shortcuts();
        page.shortcutFieldTapped(QStringLiteral("translate"));
        QVERIFY(page.capturing());
        if (event == QLatin1String("selection"))
            page.activate(QStringLiteral("about"));
        else if (event == QLatin1String("disappear"))
            page.disappeared();
        else
            page.sceneActiveChanged(false);
        QVERIFY(!page.capturing());
        // Shift alone is a key that translate would accept, so this stroke would be stored if the
        // capture were still running.
        f.shortcuts.play(QStringLiteral("+lshift -lshift"));
        QCOMPARE(f.shortcuts.manager->shortcuts(), before);
    }

    void conflictAndShiftNoticesStandUnderTheirRow()
    {
        L10nScope chinese(AppLanguage::simplifiedChinese);
        SettingsPageFixture f;
        SettingsPageModel &page = f.open();
        // Fn alone for ask while dictate holds it.
        page.shortcutMenuChosen(QStringLiteral("ask"), QStringLiteral("change"), 0);
        // The capture began from the menu with index 0, so without the conflict this stroke would
        // have replaced the first binding of ask.
        f.shortcuts.play(QStringLiteral("+fn -fn"));
        auto rows = page.shortcutRows();
        // The notice names the action that holds the key but stands under the row that asked for
        // it, and the row of the holder stays clean.
        QCOMPARE(rowOf(rows, A::ask)->notice, QStringLiteral("这个键已经绑给「听写」了"));
        QVERIFY(!rowOf(rows, A::dictate)->notice);
        // A refused key leaves the old binding in place.
        QCOMPARE(::keycaps(rowOf(rows, A::ask)->bindings), QStringLiteral("右 Ctrl+Space"));
        // Shift alone for translate is stored, with the input-method notice.
        page.shortcutFieldTapped(QStringLiteral("translate"));
        f.shortcuts.play(QStringLiteral("+lshift -lshift"));
        // The rows are a copy from the time of the call, so they are fetched again after each
        // stroke.
        rows = page.shortcutRows();
        QCOMPARE(::keycaps(rowOf(rows, A::translate)->bindings), QStringLiteral("左 Shift"));
        QVERIFY(rowOf(rows, A::translate)->notice->startsWith(QStringLiteral("输入法也用 Shift")));
        // The conflict notice under ask has gone by the time the next capture has finished.
        QVERIFY(!rowOf(rows, A::ask)->notice);
    }

    void badges_data()
    {
        QTest::addColumn<int>("permission");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<bool>("warning");
        QTest::newRow("authorised") << int(CalendarPermission::authorized) << "" << false;
        // Write-only access counts as a warning, because the page needs to read the calendar and
        // this permission lets it merely add.
        QTest::newRow("write only") << int(CalendarPermission::writeOnly) << "仅可添加" << true;
        // Nothing has been refused yet, so the badge appears without the warning.
        QTest::newRow("not determined") << int(CalendarPermission::notDetermined) << "待授权" << false;
        QTest::newRow("denied") << int(CalendarPermission::denied) << "需要授权" << true;
    }
    void badges()
    {
        QFETCH(int, permission);
        QFETCH(QString, badge);
        QFETCH(bool, warning);
        const auto calendar = CalendarPermission(permission);
        // A missing badge is folded into the empty string, which is how the table writes "no
        // badge".
        QCOMPARE(SettingsPage::badgeKey(calendar).value_or(QString()), badge);
        QCOMPARE(SettingsPage::badgeIsWarning(calendar), warning);
    }

    void locationPermissionReadings_data()
    {
        QTest::addColumn<bool>("services");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("permission");
        // The service switch wins: with location services off, even a full authorisation reads as
        // denied.
        QTest::newRow("services off") << false << int(Authorisation::authorisedAlways) << "denied";
        QTest::newRow("authorised") << true << int(Authorisation::authorisedAlways) << "authorized";
        QTest::newRow("not determined") << true << int(Authorisation::notDetermined) << "notDetermined";
        // Permission limited to use in the foreground is not enough for this feature and reads as
        // denied.
        QTest::newRow("when in use") << true << int(Authorisation::authorisedWhenInUse) << "denied";
        QTest::newRow("restricted") << true << int(Authorisation::restricted) << "denied";
    }
    void locationPermissionReadings()
    {
        QFETCH(bool, services);
        QFETCH(int, status);
        QFETCH(QString, permission);
        // Compared by name, so a mismatch prints "denied" or "authorized" and not a bare number.
        QCOMPARE(SettingsPage::permissionName(SettingsPage::locationPermission(services, Authorisation(status))),
                 permission);
    }

    void locationSwitch_data()
    {
        QTest::addColumn<bool>("services");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("paneOpened");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<int>("placeRequests");

        // The three refused cases end alike: the switch stays off, the privacy pane opens once,
        // the badge warns and no place is looked up.
        QTest::newRow("services off") << false << int(Authorisation::authorisedAlways) << false << true << "需要授权" << 0;
        QTest::newRow("denied") << true << int(Authorisation::denied) << false << true << "需要授权" << 0;
        QTest::newRow("when in use") << true << int(Authorisation::authorisedWhenInUse) << false << true << "需要授权" << 0;
        // With full authorisation the switch is stored and the location service gets one place
        // request straight away.
        QTest::newRow("authorised") << true << int(Authorisation::authorisedAlways) << true << false << "" << 1;
    }
    void locationSwitch()
    {
        QFETCH(bool, services);
        QFETCH(int, status);
        QFETCH(bool, stored);
        QFETCH(bool, paneOpened);
        QFETCH(QString, badge);
        QFETCH(int, placeRequests);
        L10nScope chinese(AppLanguage::simplifiedChinese);
        SettingsPageFixture f;
        // The double is set up before the page opens, so the page's first permission read already
        // sees this state.
        f.location.enabled = services;
        f.location.status = Authorisation(status);
        SettingsPageModel &page = f.open();
        page.setLocationEnabled(true);
        QCOMPARE(page.locationEnabled(), stored);
        // A refused attempt stores an explicit false, which differs from leaving the key absent.
        QCOMPARE(f.defaults().boolValue(SettingsPageModel::kLocationEnabledKey), std::optional<bool>(stored));
        QCOMPARE(f.panes.opened, paneOpened ? QList<Pane>{Pane::location} : QList<Pane>{});
        QCOMPARE(page.locationBadge(), badge);
        QCOMPARE(f.location.requests, placeRequests);
        // Off always works and asks nothing.
        page.setLocationEnabled(false);
        QCOMPARE(f.defaults().boolValue(SettingsPageModel::kLocationEnabledKey), std::optional<bool>(false));
        // The count is the same as before the switch went off, so turning it off opened no pane.
        QCOMPARE(f.panes.opened.size(), paneOpened ? 1 : 0);
    }

    void aPendingLocationRequestIsReplacedByANewerOne()
    {
        SettingsPageFixture f;
        f.location.status = Authorisation::notDetermined;
        SettingsPageModel &page = f.open();
        page.setLocationEnabled(true);
        QCOMPARE(page.locationBadge(), L10n::format(QStringLiteral("待授权")));
        QVERIFY(!page.locationEnabled());
        // While the answer is outstanding the key is absent, not false, so a page closed now
        // leaves no trace of the attempt.
        QVERIFY(!f.defaults().contains(SettingsPageModel::kLocationEnabledKey));
        // The first page goes; a second one asks again and takes the answer.
        f.page.reset();
        // The second page is built over the same doubles, and the pending request of the first
        // must not keep it from asking again.
        SettingsPageModel second(f.services());
        second.setLocationEnabled(true);
        QCOMPARE(f.location.permissionRequests, 2);
        f.location.change(Authorisation::authorisedAlways);
        QVERIFY(second.locationEnabled());
        QCOMPARE(f.defaults().boolValue(SettingsPageModel::kLocationEnabledKey), std::optional<bool>(true));
        // Two permission requests but one place request: the answer is acted on once, by the page
        // that is still there.
        QCOMPARE(f.location.requests, 1);
        QVERIFY(f.panes.opened.isEmpty());
    }

    void aRefusedLocationRequestOpensThePane()
    {
        SettingsPageFixture f;
        f.location.status = Authorisation::notDetermined;
        SettingsPageModel &page = f.open();
        page.setLocationEnabled(true);
        // A refusal that arrives later ends like one known from the start: false is stored and the
        // pane opens.
        f.location.change(Authorisation::denied);
        QVERIFY(!page.locationEnabled());
        QCOMPARE(f.defaults().boolValue(SettingsPageModel::kLocationEnabledKey), std::optional<bool>(false));
        QCOMPARE(f.panes.opened, QList<Pane>{Pane::location});
    }

    void calendarSwitch_data()
    {
        QTest::addColumn<int>("permission");
        QTest::addColumn<bool>("grants");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("paneOpened");
        QTest::addColumn<int>("requests");

        QTest::newRow("authorised") << int(CalendarPermission::authorized) << true << false << true << false << 0;
        QTest::newRow("denied") << int(CalendarPermission::denied) << true << false << false << true << 0;
        // The grant column is true, but it has no effect: a permission that is already decided is
        // not asked for again.
        QTest::newRow("write only") << int(CalendarPermission::writeOnly) << true << false << false << true << 0;
        // An undetermined permission is the one state that leads to a request.
        QTest::newRow("asked, granted") << int(CalendarPermission::notDetermined) << true << false << true << false << 1;
        // A refusal in answer to the request opens the pane, just as an earlier refusal does.
        QTest::newRow("asked, refused") << int(CalendarPermission::notDetermined) << false << false << false << true << 1;
        // A request that fails is not a refusal: the switch ends off, but the user is not sent to
        // the pane.
        QTest::newRow("request throws") << int(CalendarPermission::notDetermined) << true << true << false << false << 1;
    }
    void calendarSwitch()
    {
        QFETCH(int, permission);
        QFETCH(bool, grants);
        QFETCH(bool, throws);
        QFETCH(bool, stored);
        QFETCH(bool, paneOpened);
        QFETCH(int, requests);
        SettingsPageFixture f;
        f.calendar = CalendarPermission(permission);
        f.calendarGrants = grants;
        f.calendarThrows = throws;
        SettingsPageModel &page = f.open();
        page.setCalendarEnabled(true);
        // The request is a coroutine, so the events are run to let its end reach the page before
        // the checks.
        TestHelpers::processEvents();
        QCOMPARE(f.calendarRequests, requests);
        QCOMPARE(page.calendarEnabled(), stored);
        QCOMPARE(f.defaults().boolValue(SettingsPageModel::kCalendarEnabledKey), std::optional<bool>(stored));
        QCOMPARE(f.panes.opened, paneOpened ? QList<Pane>{Pane::calendars} : QList<Pane>{});
    }

    void appContextSwitchStoresAndAsksForScreenCapture()
    {
        SettingsPageFixture f;
        SettingsPageModel &page = f.open();
        // Nothing is stored yet, so this is the default: app context starts switched on, unlike
        // location and calendar.
        QVERIFY(page.appContextEnabled());
        page.setAppContextEnabled(false);
        QCOMPARE(f.defaults().boolValue(SettingsKeys::kAppContextEnabledKey), std::optional<bool>(false));
        // The free function has to agree with the page, as code without a page reads the setting
        // this way.
        QVERIFY(!SettingsKeys::appContextEnabled());
        page.setAppContextEnabled(true);
        QVERIFY(page.appContextEnabled());
        // The request need not have been made when the setter returns, so the count is waited for.
        // Turning the switch off before must not have added to it.
        QCOMPARE(TestHelpers::waitForValue([&] { return f.screenCaptureRequests; }, 1), 1);
        // The server can hide the row; the stored key keeps its value.
        f.stats.publish(features(QStringLiteral("imageUnderstanding=off")));
        QVERIFY(!page.appContextShown());
        QCOMPARE(f.defaults().boolValue(SettingsKeys::kAppContextEnabledKey), std::optional<bool>(true));
    }

    void switchesReachTheDiskAtOnce()
    {
        // A file-backed domain whose changes would otherwise gather for good: every switch asks
        // for its write as the setter returns.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("standard.json"));
        SettingsPageFixture f;
        std::unique_ptr<Preferences> file = Preferences::openFile(path);
        // With an hour of gathering, a write that shows up within the wait below can only come
        // from a switch that asked for it.
        file->setGatherDelay(std::chrono::hours(1));
        // The standard domain and the page's own service point at the same file, so a switch lands
        // there whichever of the two it writes through.
        Preferences::setStandard(file.get());
        SettingsPageServices services = f.services();
        services.defaults = file.get();
        SettingsPageModel page(services);
        page.refreshOnAppear();
        f.settlePermissions();
        page.setLocationEnabled(true);
        // App context is on by default, so it is switched off here to leave a value that differs
        // from the default.
        page.setAppContextEnabled(false);
        page.setCalendarEnabled(true);
        // The file is opened anew on each try, which reads what is on disk and not what the first
        // object holds in memory. The calendar key is waited for because its switch was the last
        // one thrown.
        std::unique_ptr<Preferences> reread = TestHelpers::waitForAnswer(
            [&] { return Preferences::openFile(path); },
            [](const std::unique_ptr<Preferences> &read) { return read->contains(SettingsPageModel::kCalendarEnabledKey); });
        QCOMPARE(reread->boolValue(SettingsPageModel::kLocationEnabledKey), std::optional<bool>(true));
        QCOMPARE(reread->boolValue(SettingsPageModel::kCalendarEnabledKey), std::optional<bool>(true));
        QCOMPARE(reread->boolValue(SettingsKeys::kAppContextEnabledKey), std::optional<bool>(false));
        // `file` is destroyed before the fixture, so the standard domain is handed back to the
        // fixture's preferences while both still exist.
        Preferences::setStandard(f.shortcuts.preferences.get());
    }

    void openingWithEmptyPreferencesWritesNothing()
    {
        SettingsPageFixture f;
        // Compared with the keys found here and not with an empty list, as setting up the fixture
        // may have stored some of its own.
        const QStringList before = f.defaults().keys();
        SettingsPageModel &page = f.open();
        QCOMPARE(f.defaults().keys(), before);
        // From here on each value is the one the page reports when its key is absent.
        QCOMPARE(page.voiceCaptions(), false);
        QCOMPARE(page.offlineLocale(), QString());
        QCOMPARE(page.interactionSounds(), true);
        QCOMPARE(page.appearance(), QStringLiteral("system"));
        QCOMPARE(page.muteWhileDictating(), true);
        QCOMPARE(page.dictationCjkLatinSpace(), true);
        QCOMPARE(page.dictationJoiner(), true);
        QCOMPARE(page.dictationNoPunctuation(), false);
        QCOMPARE(page.showDockIcon(), true);
        QCOMPARE(page.locationEnabled(), false);
        QCOMPARE(page.calendarEnabled(), false);
        QCOMPARE(page.appContextEnabled(), true);
        QCOMPARE(page.preferredMicrophoneID(), QStringLiteral("automatic"));
        QCOMPARE(page.translationTargetLanguage(), QStringLiteral("auto"));
        QCOMPARE(page.launchAtLogin(), false);
        QCOMPARE(page.selection(), Item::settings);
        QCOMPARE(page.microphoneDevices(), f.microphones);
        // The automatic status arrives from its worker.
        QCOMPARE(TestHelpers::waitForValue([&] { return page.automaticMicrophoneStatus(); }, f.automaticStatus),
                 f.automaticStatus);
        // Checked a second time because the automatic status has come in since, and its arrival
        // must not store anything either.
        QCOMPARE(f.defaults().keys(), before);
    }

    void aMissingMicrophoneBecomesAutomatic()
    {
        SettingsPageFixture f;
        f.defaults().setValue(SettingsPageModel::kPreferredMicrophoneKey, QStringLiteral("gone-mic"));
        SettingsPageModel &page = f.open();
        // The list came in without "gone-mic", so the choice fell back.
        QCOMPARE(page.preferredMicrophoneID(), QStringLiteral("automatic"));
        f.defaults().setValue(SettingsPageModel::kPreferredMicrophoneKey, QStringLiteral("usb-mic"));
        // The read is held at its gate so that the loading state can be seen before the answer
        // arrives.
        f.microphonesHeld = true;
        page.loadMicrophones();
        QVERIFY(page.loadingMicrophones());
        // The flag goes first, so that later reads do not wait, and then one permit lets the held
        // read go.
        f.microphonesHeld = false;
        f.microphonesGate.release();
        QVERIFY(f.settleMicrophones());
        // A microphone that is in the list survives the reload, so the fallback depends on the
        // device being missing and not on the reload itself.
        QCOMPARE(page.preferredMicrophoneID(), QStringLiteral("usb-mic"));
    }

    void aSoundServerThatDoesNotAnswerKeepsTheChosenMicrophone()
    {
        SettingsPageFixture f;
        f.soundServerAnswers = false;
        f.defaults().setValue(SettingsPageModel::kPreferredMicrophoneKey, QStringLiteral("usb-mic"));
        SettingsPageModel &page = f.open();
        QVERIFY(f.settleMicrophones());
        // No answer is different from a list without the device: it does not show that the
        // microphone has gone, so the stored choice is kept.
        QCOMPARE(f.defaults().stringValue(SettingsPageModel::kPreferredMicrophoneKey), QStringLiteral("usb-mic"));
        // Until the server answers, the picker offers the automatic entry alone.
        QCOMPARE(page.microphoneDevices().size(), 1);
        QCOMPARE(page.microphoneDevices().first().id, MicrophoneDevice::automaticID);
        // Once it answers, the list is read again and the choice is still there.
        f.soundServerAnswers = true;
        page.loadMicrophones();
        QVERIFY(f.settleMicrophones());
        QCOMPARE(page.microphoneDevices(), f.microphones);
        QCOMPARE(page.preferredMicrophoneID(), QStringLiteral("usb-mic"));
    }

    void aWithdrawnPermissionTurnsItsSwitchOffAtTheNextActivation()
    {
        SettingsPageFixture f;
        SettingsPageModel &page = f.open();
        page.setLocationEnabled(true);
        page.setCalendarEnabled(true);
        // Both switches must be on with the first reads finished, so that turning them off can be
        // put down to the second round.
        f.settlePermissions();
        QVERIFY(page.locationEnabled() && page.calendarEnabled());
        f.location.enabled = false;
        f.calendar = CalendarPermission::writeOnly;
        // Nothing changes until the application becomes active again; the answer of the reads it
        // starts then turns the switches off.
        QVERIFY(page.locationEnabled());
        // The session signal and sceneActiveChanged both start a new permission read; this test
        // goes through each of them once.
        Q_EMIT f.shortcuts.session.applicationDidBecomeActive();
        f.settlePermissions();
        QVERIFY(!page.locationEnabled());
        // Write-only access replaced the full one, and that is enough to turn the calendar switch
        // off.
        QVERIFY(!page.calendarEnabled());
        QCOMPARE(f.defaults().boolValue(SettingsPageModel::kLocationEnabledKey), std::optional<bool>(false));
        QCOMPARE(f.defaults().boolValue(SettingsPageModel::kCalendarEnabledKey), std::optional<bool>(false));
        QCOMPARE(page.calendarBadge(), L10n::format(QStringLiteral("仅可添加")));
        // A permission granted again updates the badge but leaves the switch off.
        f.location.enabled = true;
        page.sceneActiveChanged(true);
        f.settlePermissions();
        QCOMPARE(page.locationPermission(), LocationPermission::authorized);
        // The switch holds the user's choice, which the refresh had already stored as false, so a
        // new grant alone does not bring it back.
        QVERIFY(!page.locationEnabled());
    }

    void twoRefreshesEqualOne()
    {
        SettingsPageFixture f;
        SettingsPageModel &page = f.open();
        page.setLocationEnabled(true);
        f.settlePermissions();
        f.location.status = Authorisation::denied;
        page.sceneActiveChanged(true);
        f.settlePermissions();
        // The number of stored keys is part of the snapshot, so a second refresh that added a key
        // would show even if the switches looked the same.
        const auto snapshot = [&] {
            return QStringList{page.locationPermissionName(), page.calendarPermissionName(),
                               QString::number(page.locationEnabled()), QString::number(page.calendarEnabled()),
                               QString::number(f.defaults().snapshot().size())};
        };
        const QStringList once = snapshot();
        // Makes sure that the first refresh took effect; two snapshots taken before any change
        // would be equal as well.
        QCOMPARE(once.first(), QStringLiteral("denied"));
        Q_EMIT f.shortcuts.session.applicationDidBecomeActive();
        f.settlePermissions();
        QCOMPARE(snapshot(), once);
        // A refresh that turns a switch off stays quiet, whereas a refused attempt to turn one on
        // opens the pane.
        QVERIFY(f.panes.opened.isEmpty());
    }

    void closingThePageWhileWorkRunsWritesNothing()
    {
        SettingsPageFixture f;
        f.calendar = CalendarPermission::notDetermined;
        // The request stops at its gate, so the page can be closed while the request is still
        // running.
        f.calendarHolds = true;
        SettingsPageModel &page = f.open();
        page.setCalendarEnabled(true);
        page.loadMicrophones();
        // The request has started by the time the setter returns, so the page really goes away in
        // the middle of it.
        QCOMPARE(f.calendarRequests, 1);
        f.page.reset();
        // The request answers after the page went: nothing is stored, nothing opens.
        f.calendarGate.finish();
        // The events deliver the calendar answer, the pool then finishes the device read, and the
        // second round of events delivers what that read queued. The checks come after all three,
        // so a late write could not slip past them.
        TestHelpers::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        TestHelpers::processEvents();
        QVERIFY(!f.defaults().contains(SettingsPageModel::kCalendarEnabledKey));
        QVERIFY(f.panes.opened.isEmpty());
    }

    void closingThePageWhileThePermissionsAreReadWritesNothing()
    {
        SettingsPageFixture f;
        // Stored as on before the page exists, with the location service off, so an answer that
        // reached the page would have to turn it off.
        f.defaults().setValue(SettingsPageModel::kLocationEnabledKey, true);
        f.location.enabled = false;
        f.calendar = CalendarPermission::denied;
        // The reads wait on the worker: building the page and its refresh must not wait for them.
        f.readsHeld = true;
        // Built by hand because the fixture's open() settles the permissions, which would wait on
        // the reads held here.
        f.page = std::make_unique<SettingsPageModel>(f.services());
        f.page->refreshOnAppear();
        f.page->sceneActiveChanged(true);
        QVERIFY(f.permissions.refreshing());
        // The page shows the stored value until an answer is in.
        QVERIFY(f.page->locationEnabled());
        f.page.reset();
        // The answer (location gone) arrives after the page went: the switch's key stays.
        f.readsHeld = false;
        // Two permits are enough for the two refreshes asked for above. The flag is already down,
        // so a read that starts later does not wait.
        f.readGate.release(2);
        f.settlePermissions();
        // The permission object belongs to the fixture and outlives the page. That it now says
        // denied shows the answer came in, so the untouched key below is no accident of timing.
        QCOMPARE(f.permissions.location(), std::optional(LocationPermission::denied));
        QCOMPARE(f.defaults().boolValue(SettingsPageModel::kLocationEnabledKey), std::optional<bool>(true));
        QVERIFY(f.panes.opened.isEmpty());
    }

    void aboutTexts_data()
    {
        QTest::addColumn<QString>("shortVersion");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("line");
        QTest::newRow("both") << "1.4.2" << "318" << "版本 1.4.2 (318)";
        // A missing part becomes "?" in its own place, so the line keeps its shape and the other
        // part still shows.
        QTest::newRow("no build") << "1.4.2" << "-" << "版本 1.4.2 (?)";
        QTest::newRow("no version") << "-" << "318" << "版本 ? (318)";
        QTest::newRow("neither") << "-" << "-" << "版本 ? (?)";
    }
    void aboutTexts()
    {
        QFETCH(QString, shortVersion);
        QFETCH(QString, build);
        QFETCH(QString, line);
        L10nScope chinese(AppLanguage::simplifiedChinese);
        // The table holds plain strings, so "-" stands for a missing value, as it does in the
        // feature specs.
        const auto value = [](const QString &text) { return text == QLatin1String("-") ? std::nullopt : std::optional(text); };
        QCOMPARE(SettingsPage::versionLine(value(shortVersion), value(build)), line);
    }

    void siteAddressAndUpdateRow_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("https") << "https://velor.example" << "velor.example";
        // Just the scheme is cut off; the port and the path stay.
        QTest::newRow("path kept") << "http://127.0.0.1:8080/x" << "127.0.0.1:8080/x";
        QTest::newRow("no scheme") << "velor.example" << "velor.example";
    }
    void siteAddressAndUpdateRow()
    {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        QCOMPARE(SettingsPage::addressWithoutScheme(address), shown);
        L10nScope chinese(AppLanguage::simplifiedChinese);
        SettingsPageFixture f;
        SettingsPageModel &page = f.open();
        QCOMPARE(page.updateStatus(), QStringLiteral("自动检查更新已启用。"));
        f.updater.configured = false;
        // The updater changed after the page had opened, so the status has to be asked for at each
        // call and not remembered.
        QCOMPARE(page.updateStatus(), Updater::statusText(false));
        page.checkForUpdates();
        // The check is passed on to the updater although it reports itself as not configured.
        QCOMPARE(f.updater.checks, 1);
        page.openWebsite();
        QCOMPARE(f.urls.opener.opened, QList<QUrl>{L10n::webURL(QStringLiteral("/"))});
        QVERIFY(!page.siteAddress().contains(QLatin1String("://")));
    }

    void privacyPanesStartGnomeSettingsWithAnArgumentList_data()
    {
        QTest::addColumn<int>("pane");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("command");
        // The desktop name may be a list separated by colons, and one GNOME entry in it is enough.
        QTest::newRow("gnome location") << int(Pane::location) << "ubuntu:GNOME" << "/usr/bin/gnome-control-center"
                                        << QStringList{"/usr/bin/gnome-control-center", "location"};
        // There is no command for the calendar pane, even on GNOME with the program installed.
        QTest::newRow("gnome calendars") << int(Pane::calendars) << "GNOME" << "/usr/bin/gnome-control-center" << QStringList{};
        // An empty program path means that the settings program was not found.
        QTest::newRow("not installed") << int(Pane::location) << "GNOME" << "" << QStringList{};
        QTest::newRow("other desktop") << int(Pane::location) << "KDE" << "/usr/bin/gnome-control-center" << QStringList{};
    }
    void privacyPanesStartGnomeSettingsWithAnArgumentList()
    {
        QFETCH(int, pane);
        QFETCH(QString, desktop);
        QFETCH(QString, program);
        QFETCH(QStringList, command);
        const auto found = PrivacySettingsOpener::commandFor(Pane(pane), desktop, program);
        // Program and arguments are joined into one list for the comparison, and a missing command
        // becomes the empty list that the table uses for "none".
        QCOMPARE(found ? QStringList{found->program} + found->arguments : QStringList{}, command);
    }
};

VELOR_TEST(SettingsPageTest)
#include "SettingsPageTest.moc"
