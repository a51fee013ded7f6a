// The settings page offscreen over doubles: the sidebar and what its entries do, the sections that
// show, the shortcut rows and their capture field, the context rows with their badges, the about
// and help pages. Saves screenshots, light and dark, English and simplified Chinese, under
// build-test/screenshots/settings/.

#include "app/AppAppearance.h"
#include "app/L10n.h"
#include "app/VelorLanguageModel.h"
#include "core/BundleInfo.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsPageModel.h"

#include "SettingsPageFixture.h"
#include "support/L10nScope.h"
#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <functional>
#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

using A = ShortcutAction;
using TestHelpers::L10nScope;
using namespace QuickItems;

// VELOR_BINARY_DIR is a string macro that the preprocessor joins to the rest of the path. Saving
// an image does not create folders, so `initTestCase` makes this one before a test writes into it.
const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/settings");

// Builds a server record in which just the feature table is set and the other fields keep their
// defaults. Tests hand it to `f.stats.publish`, before loading to shape the first build of the
// page, or after loading to check that the page follows a change.
std::optional<Entitlements> features(std::map<QString, QString> table)
{
    Entitlements record;
    record.features = std::move(table);
    return record;
}

// The page alone in a window, its model over the fixture's doubles.
struct PageScene {
    // Members are destroyed in reverse order: the page first, then the window whose content item
    // is its visual parent, then the engine that created the page. Moving `engine` below the
    // others would destroy it while its objects still live.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> page;

    // Returns false when the page does not compile, the window is not exposed, or the microphone
    // list is still loading after ten seconds, so callers wrap it in QVERIFY. The model works on
    // the services of `f`, so declare the fixture before the scene: it is then destroyed after it.
    bool load(SettingsPageFixture &f, QSize size = {1000, 760})
    {
        // Lets `import Velor` in the source below find the module among the program's resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // The source is given inline. The URL names no existing file: it is the base for relative
        // references and the name shown in error messages.
        component.setData("import QtQuick\nimport Velor\nSettingsPage {}\n", QUrl(QStringLiteral("qrc:/test/Settings.qml")));
        // The cast turns both a failed creation and a root that is not an item into null, so the
        // one check below covers both.
        page.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!page) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        // The doubles must be in place before the refresh, which would otherwise have nothing to
        // read from.
        model()->setServices(f.services());
        model()->refreshOnAppear();
        window = std::make_unique<QQuickWindow>();
        window->resize(size);
        // This sets the visual parent alone; the unique_ptr keeps ownership. The content item does
        // not size its children, so the page gets its size explicitly, and a test that resizes the
        // window has to resize the page too.
        page->setParentItem(window->contentItem());
        page->setSize(size);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return false;
        // The permissions and the devices are read on workers as the page appears.
        f.settlePermissions();
        return QTest::qWaitFor([&] { return !model()->loadingMicrophones(); }, 10000);
    }
    // Dereferences `page`, so it may be called only once the component has been created.
    [[nodiscard]] SettingsPageModel *model() const { return page->property("model").value<SettingsPageModel *>(); }
    // Searches the live tree at each call. Rows are rebuilt when the model or the shortcut manager
    // changes, so look an item up again after a change instead of keeping the pointer. Null means
    // that no such item exists at the moment, which is how tests tell a removed section from a
    // hidden one.
    [[nodiscard]] QQuickItem *item(const QString &name) const { return findItem(window->contentItem(), name); }
    void click(const QString &name) const
    {
        // A failed QVERIFY2 returns from this helper alone: the failure is recorded, but the
        // calling test runs on to its next line.
        QQuickItem *target = item(name);
        QVERIFY2(target, qPrintable(name));
        // The click goes to a point in the window, not to the item itself. The target must
        // therefore lie inside the window and be uncovered, which is why tests that click rows far
        // down load the page 2600 or 3000 high.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centreOf(target));
    }
    bool save(const QString &name) const
    {
        // Pending events run first, so that bindings and layout changed just before the call are
        // in the grabbed frame. The result is false when the file could not be written.
        TestHelpers::processEvents();
        return window->grabWindow().save(kShots + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
};

// Runs `shoot` in English and simplified Chinese, light and dark, with the suffix of the
// screenshots' names ("en-light" …).
void inEveryLook(const std::function<void(const QString &suffix)> &shoot)
{
    // Two languages times two appearances make four calls, in the order en-light, en-dark,
    // zh-Hans-light, zh-Hans-dark. A failed check inside `shoot` leaves that call alone, and the
    // remaining looks still run.
    for (const AppLanguage language : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
        L10nScope scope(language);
        const QString code = language == AppLanguage::english ? QStringLiteral("en") : QStringLiteral("zh-Hans");
        for (const auto appearance : {VelorAppearance::light, VelorAppearance::dark}) {
            // The override is a shared setting and is still dark after the last round; `cleanup`
            // takes it back once the test function ends.
            AppAppearance::shared().setOverride(appearance);
            shoot(code + QLatin1Char('-') + (appearance == VelorAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
}

// Translation gets two bindings, as the capture stores them: Right Shift + Right Alt, and D with
// `modifiers`.
void bindTranslateTwice(GlobalShortcutManager &manager, ShortcutModifiers modifiers)
{
    using M = ShortcutModifiers;
    // An index replaces the binding at that place, and no index adds a new one. The capture is
    // begun and committed with the same action and index.
    const auto bind = [&](std::optional<int> index, KeyboardShortcut binding) {
        manager.beginCapture(A::translate, index);
        manager.commitCapturedShortcut(binding, A::translate, index);
    };
    // A binding of modifiers alone: `noKey` stands in the place of the key, and the sides say
    // which Shift and which Alt are meant.
    bind(0, {KeyboardShortcut::noKey, M::shift | M::option, ModifierSides(ModifierSides::rightShift | ModifierSides::rightOption)});
    // Comes second because it adds to the list: the first call has settled index 0, so the order
    // is the two-key binding, then the one with D. `aFiveKeyBindingKeepsItsKeysOnOneLine` relies
    // on that order when it expects 2 and then 5 keycaps.
    bind(std::nullopt, {2, modifiers, std::nullopt});
    QCOMPARE(manager.bindings(A::translate).size(), 2);
}

} // namespace

// QtTest runs the private slots as tests, and a slot ending in `_data` supplies the rows for the
// slot of the same name. Each test builds its own fixture, and the doubles are adjusted before the
// page loads when the first build has to show the change, or afterwards when the update itself is
// tested.
class SettingsPageViewTest : public QObject {
    Q_OBJECT

private:
    // An ordinary private function and not a slot, so QtTest does not run it by itself;
    // `theSidebarTooltipCoversNoOtherEntry` calls it once for each look.
    static void sidebarTooltipsCoverNoOtherEntry(const QString &suffix)
    {
        SettingsPageFixture f;
        // With an opener that fails, the click on the release notes brings up the notice, which
        // has to be on the page before the tooltips can be checked against it.
        f.urls.opener.succeeds = false;
        PageScene scene;
        QVERIFY(scene.load(f, {1000, 560}));
        scene.click(QStringLiteral("sidebarEntry_releaseNotes"));
        QQuickItem *notice = scene.item(QStringLiteral("openFailureNotice"));
        QVERIFY(isShown(notice));
        // Bubble, title, mark and notice have different parents, so their own coordinates cannot
        // be compared; in scene coordinates they can.
        const auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        const QStringList entries{QStringLiteral("sidebarEntry_settings"), QStringLiteral("sidebarEntry_about"),
                                  QStringLiteral("sidebarEntry_feedback"), QStringLiteral("sidebarEntry_releaseNotes")};
        for (const QString &entry : entries) {
            QQuickItem *row = scene.item(entry);
            QVERIFY2(row, qPrintable(entry));
            // The pointer rests 30 from the left edge at half the row's height, inside the row,
            // which is what opens the tooltip.
            QTest::mouseMove(scene.window.get(), row->mapToScene(QPointF(30, row->height() / 2)).toPoint());
            QQuickItem *bubble = findItem(findItem(row, QStringLiteral("entryTooltip")), QStringLiteral("tooltipBubble"));
            QVERIFY(bubble);
            // Waits for the fade to reach full opacity, so that the bubble is measured and
            // photographed in its final state. `waitForValue` hands back the value it ended on,
            // and QCOMPARE then reports it if the wait ran out.
            QCOMPARE(TestHelpers::waitForValue([&] { return bubble->opacity(); }, 1.0), 1.0);
            const QRectF tip = sceneRect(bubble);
            const QRectF rowFrame = sceneRect(row);
            // Within the entry, so over neither the page beside the sidebar nor the mark of a web
            // page; beside the title when there is room, else over the whole title.
            QVERIFY2(rowFrame.contains(tip), qPrintable(entry + QLatin1Char(' ') + suffix));
            QQuickItem *title = findItem(row, QStringLiteral("sidebarEntryTitle"));
            // Uses the width the text needs, not the width the layout gave the item. A title item
            // stretched across the row would otherwise seem to leave no room beside it, though its
            // words end much earlier.
            const QRectF titleFrame = title->mapRectToScene(QRectF(0, 0, title->property("implicitWidth").toDouble(), title->height()));
            QVERIFY2(tip.left() >= titleFrame.right() || tip.contains(titleFrame), qPrintable(entry + QLatin1Char(' ') + suffix));
            QQuickItem *mark = findItem(row, QStringLiteral("externalMark"));
            // Entries that stay inside the app hide the mark, and the place of a hidden mark does
            // not matter.
            if (isShown(mark))
                QVERIFY2(!tip.intersects(sceneRect(mark)), qPrintable(entry + QLatin1Char(' ') + suffix));
            QVERIFY2(!tip.intersects(sceneRect(notice)), qPrintable(entry));
            for (const QString &other : entries) {
                if (other != entry)
                    QVERIFY2(!tip.intersects(sceneRect(scene.item(other))), qPrintable(entry + QLatin1String(" over ") + other));
            }
            // `mid(13)` drops the 13 characters of "sidebarEntry_", so the feedback row in light
            // English is saved as "sidebar-tooltip-feedback-en-light.png".
            if (entry == QLatin1String("sidebarEntry_feedback") || entry == QLatin1String("sidebarEntry_about"))
                QVERIFY(scene.save(QStringLiteral("sidebar-tooltip-") + row->objectName().mid(13) + QLatin1Char('-') + suffix));
            // Takes the pointer off the sidebar and onto the page, so that this tooltip is no
            // longer hovered when the next row is measured.
            QTest::mouseMove(scene.window.get(), QPoint(600, 500));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to be chosen before the first QQuickWindow is created. The software renderer draws
        // without a GPU, which lets the tests grab frames offscreen.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // `mkpath` also succeeds when the folder is already there, so repeated runs pass.
        QVERIFY(QDir().mkpath(kShots));
    }
    // QtTest calls this after each test function and each data row, failed ones included. The two
    // overrides are shared by the whole process and would otherwise leak into the tests that
    // follow.
    void cleanup()
    {
        AppAppearance::shared().setOverride(std::nullopt);
        BundleInfo::clearOverrides();
    }

    // Shown from the top edge of a rounded card, the page rounds the top corners of its
    // backgrounds (the sidebar's too) and what lies behind shows there; other corners stay square.
    void topCornersFollowTheCard_data()
    {
        QTest::addColumn<qreal>("radius");
        QTest::newRow("square") << 0.0;
        QTest::newRow("inside a rounded card") << 12.0;
    }
    void topCornersFollowTheCard()
    {
        QFETCH(qreal, radius);
        SettingsPageFixture f;
        PageScene scene;
        const QSize size(600, 400);
        QVERIFY(scene.load(f, size));
        // The window's red shows only where the page paints nothing, so a purely red pixel means
        // that the page is cut away at that point.
        scene.window->setColor(Qt::red);
        scene.page->setProperty("topCornerRadius", radius);
        // Lets the new radius reach the scene before the frame is taken.
        TestHelpers::processEvents();
        const QImage frame = scene.window->grabWindow();
        const auto behind = [&](int x, int y) { return frame.pixelColor(x, y) == QColor(Qt::red); };
        const bool rounded = radius > 0;
        // With radius 12 the arc's centre is at (12, 12). The middle of pixel (1, 1) is 10.5 away
        // on both axes, about 14.8 in a straight line, so it lies outside the arc and is red. With
        // radius 0 the page covers it.
        QCOMPARE(behind(1, 1), rounded);                  // the sidebar's corner
        QCOMPARE(behind(size.width() - 2, 1), rounded);   // the detail column's
        // Points on the top edge far from both corners: x is 300 here and 110 in the next check,
        // well past a radius of 12. They and the two bottom corners must be painted in both rows.
        QVERIFY(!behind(size.width() / 2, 1));
        QVERIFY(!behind(110, 1));
        QVERIFY(!behind(1, size.height() - 2));
        QVERIFY(!behind(size.width() - 2, size.height() - 2));
    }

    void sidebarEntriesSelectOrOpen()
    {
        SettingsPageFixture f;
        PageScene scene;
        QVERIFY(scene.load(f));
        SettingsPageModel *model = scene.model();
        QVERIFY(isShown(scene.item(QStringLiteral("settingsSection_shortcuts"))));
        scene.click(QStringLiteral("sidebarEntry_about"));
        QCOMPARE(model->selectionName(), QStringLiteral("about"));
        QVERIFY(QTest::qWaitFor([&] { return isShown(scene.item(QStringLiteral("aboutSection"))); }));
        // Null, not merely hidden: choosing another destination takes the settings sections out of
        // the tree.
        QVERIFY(!scene.item(QStringLiteral("settingsSection_shortcuts")));
        // Release notes go to the browser; the page stays where it was.
        scene.click(QStringLiteral("sidebarEntry_releaseNotes"));
        // Comparing the whole list also proves that nothing else was opened before, by the click
        // on "about" for instance.
        QCOMPARE(f.urls.opener.opened, QList<QUrl>{L10n::webURL(QStringLiteral("/releases"))});
        QCOMPARE(model->selectionName(), QStringLiteral("about"));
        QVERIFY(isShown(findItem(scene.item(QStringLiteral("sidebarEntry_releaseNotes")), QStringLiteral("externalMark"))));
        // Feedback is a page of the app itself, so its entry does not carry the mark of a web
        // page.
        QVERIFY(!isShown(findItem(scene.item(QStringLiteral("sidebarEntry_feedback")), QStringLiteral("externalMark"))));
        QVERIFY(!isShown(scene.item(QStringLiteral("openFailureNotice"))));
        // No browser to show them: the page says so, with the address to open by hand, until the
        // next destination.
        f.urls.opener.succeeds = false;
        scene.click(QStringLiteral("sidebarEntry_releaseNotes"));
        // Checked without waiting: the failed open has to bring up the notice during the click
        // itself.
        QVERIFY(isShown(scene.item(QStringLiteral("openFailureNotice"))));
        QVERIFY(scene.item(QStringLiteral("openFailureNotice"))->property("text").toString().contains(L10n::webURL(QStringLiteral("/releases")).toString()));
        scene.click(QStringLiteral("sidebarEntry_settings"));
        QCOMPARE(model->selectionName(), QStringLiteral("settings"));
        QVERIFY(!isShown(scene.item(QStringLiteral("openFailureNotice"))));
    }

    // An entry's tooltip opens beside its title, within the entry's own height: it covers no other
    // entry and not the notice of a page that did not open under the list, in both languages and
    // both appearances.
    void theSidebarTooltipCoversNoOtherEntry()
    {
        inEveryLook([](const QString &suffix) { sidebarTooltipsCoverNoOtherEntry(suffix); });
    }

    void aNewInterfaceLanguageRetitlesThePage()
    {
        L10nScope chinese(AppLanguage::simplifiedChinese);
        SettingsPageFixture f;
        PageScene scene;
        QVERIFY(scene.load(f));
        // Looks the title up at each call, so the wait below reads the current item even if the
        // switch replaces it.
        const auto title = [&] { return scene.item(QStringLiteral("settingsPageTitle"))->property("text").toString(); };
        QCOMPARE(title(), QStringLiteral("设置"));
        // Changes the language under a loaded page. Nothing is reloaded here, so the new words
        // have to come from the page's own bindings.
        VelorLanguageModel::shared().setChoice(AppLanguage::english);
        QCOMPARE(TestHelpers::waitForValue(title, QStringLiteral("Settings")), QStringLiteral("Settings"));
        // Checked without another wait: by the time the header has changed, the sidebar must have
        // changed with it.
        QCOMPARE(findItem(scene.item(QStringLiteral("sidebarEntry_about")), QStringLiteral("sidebarEntryTitle"))->property("text").toString(),
                 QStringLiteral("About"));
    }

    void theHelpPageIsAFreshFormEachVisit()
    {
        SettingsPageFixture f;
        PageScene scene;
        QVERIFY(scene.load(f));
        scene.click(QStringLiteral("sidebarEntry_feedback"));
        QQuickItem *first = nullptr;
        // The assignment inside the condition keeps the item found by the last poll, so `first` is
        // set once the wait succeeds.
        QVERIFY(QTest::qWaitFor([&] { return (first = scene.item(QStringLiteral("feedbackView"))) != nullptr; }));
        // A QPointer turns null when its object is destroyed. That proves the old form is gone
        // with whatever was typed in it, which a hidden form would not show.
        QPointer<QQuickItem> firstForm(first);
        scene.click(QStringLiteral("sidebarEntry_settings"));
        QVERIFY(QTest::qWaitFor([&] { return firstForm.isNull(); }));
        scene.click(QStringLiteral("sidebarEntry_feedback"));
        QVERIFY(QTest::qWaitFor([&] { return scene.item(QStringLiteral("feedbackView")) != nullptr; }));
        // Switched off while shown: the header stays, the form goes.
        f.stats.publish(features({{QStringLiteral("feedbackForm"), QStringLiteral("off")}}));
        QVERIFY(QTest::qWaitFor([&] { return scene.item(QStringLiteral("feedbackView")) == nullptr; }));
        // The lookup key is the Chinese source text; `L10n::format` gives it in the current
        // language, so the comparison holds whichever language the test runs in.
        QCOMPARE(scene.item(QStringLiteral("settingsPageTitle"))->property("text").toString(), L10n::format(QStringLiteral("帮助与反馈")));
        // Goes through the model to leave the feedback page, so that the selection checked at the
        // end differs from "feedback".
        scene.model()->activate(QStringLiteral("settings"));
        // With the form switched off the entry no longer leads to a page: the click counts as one
        // request to join the user group, and the selection stays on "settings".
        scene.click(QStringLiteral("sidebarEntry_feedback"));
        QCOMPARE(f.userGroupJoins, 1);
        QCOMPARE(scene.model()->selectionName(), QStringLiteral("settings"));
    }

    void sectionsAndRowsFollowTheServer()
    {
        SettingsPageFixture f;
        PageScene scene;
        QVERIFY(scene.load(f));
        // Establishes that the rows are there by default; without it, their absence below would
        // prove nothing.
        QVERIFY(isShown(scene.item(QStringLiteral("shortcutRow_ask"))));
        QVERIFY(isShown(scene.item(QStringLiteral("appContextRow"))));
        // Each of the four switches takes away one part: the ask row, the app context row, the
        // recognition section and the captions section, in that order. The dictate row hangs on
        // none of them and must remain.
        f.stats.publish(features({{QStringLiteral("sayIt"), QStringLiteral("off")},
                                  {QStringLiteral("imageUnderstanding"), QStringLiteral("off")},
                                  {QStringLiteral("dictationHistoryHints"), QStringLiteral("off")},
                                  {QStringLiteral("voiceLiveCaptions"), QStringLiteral("off")}}));
        // Waits for the first effect. The rest comes from the same published record and is checked
        // at once.
        QVERIFY(QTest::qWaitFor([&] { return !scene.item(QStringLiteral("shortcutRow_ask")); }));
        QVERIFY(!isShown(scene.item(QStringLiteral("appContextRow"))));
        QVERIFY(!scene.item(QStringLiteral("settingsSection_recognition")));
        QVERIFY(!scene.item(QStringLiteral("settingsSection_captions")));
        QVERIFY(isShown(scene.item(QStringLiteral("shortcutRow_dictate"))));
    }

    // The main window hands the page its services after the page appeared: the microphone row
    // still names the device that automatic detection resolves from the start, before its picker
    // was ever opened.
    void theMicrophoneRowNamesTheAutomaticDeviceFromTheStart()
    {
        L10nScope chinese(AppLanguage::simplifiedChinese);
        SettingsPageFixture f;
        // Builds the page by hand because `PageScene::load` calls `refreshOnAppear` after setting
        // the services. Here no refresh follows, so the model has to start reading the devices on
        // its own when the services arrive.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Velor\nSettingsPage {}\n", QUrl(QStringLiteral("qrc:/test/Settings.qml")));
        std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(page, qPrintable(component.errorString()));
        auto *model = page->property("model").value<SettingsPageModel *>();
        QVERIFY(model);
        model->setServices(f.services());
        // Two separate reads feed the row's text, the device list and the device that automatic
        // detection resolves to. Waiting for just one could compare a half-filled text.
        QVERIFY(QTest::qWaitFor([&] { return !model->loadingMicrophones() && !model->loadingAutomaticStatus(); }, TestHelpers::kSettleTimeoutMs));
        QCOMPARE(model->microphoneText(), QStringLiteral("自动（USB Mic）"));
        // Lets the permission reads on the workers finish before the page and the fixture are
        // destroyed.
        f.settlePermissions();
    }

    void theFieldStartsAndEndsACapture()
    {
        SettingsPageFixture f;
        PageScene scene;
        QVERIFY(scene.load(f));
        scene.click(QStringLiteral("shortcutField_translate"));
        // A click on the field records anew the first binding, index 0; it does not add another.
        QVERIFY(f.shortcuts.manager->isCapturing(A::translate, 0));
        // While a capture runs, the page reports through this property that it has a use for
        // Escape.
        QVERIFY(scene.page->property("holdsEscape").toBool());
        // The rows are built again from each change of the manager's state.
        const auto field = [&] { return scene.item(QStringLiteral("shortcutField_translate")); };
        QVERIFY(QTest::qWaitFor([&] { return field() && field()->property("capturing").toBool(); }));
        // A capturing field shows no keycaps, neither the old binding's nor placeholders.
        QVERIFY(findItems(field(), QStringLiteral("keycap")).isEmpty());
        // A second click ends it, storing nothing.
        scene.click(QStringLiteral("shortcutField_translate"));
        QVERIFY(!f.shortcuts.manager->capturingAction());
        QVERIFY(QTest::qWaitFor([&] { return field() && !field()->property("capturing").toBool(); }));
        // The two keycaps of the fixture's original binding are back, so ending the capture
        // neither cleared nor replaced it.
        QCOMPARE(findItems(field(), QStringLiteral("keycap")).size(), 2);
    }

    // Two long bindings (Right Shift + Right Alt, and Ctrl + Alt + Super + D) do not fit side by
    // side: each gets a line of its own, the field grows, and every keycap lies whole inside it;
    // its accessible name holds both. Screenshots in every look.
    void twoLongBindingsShowWhole()
    {
        inEveryLook([&](const QString &suffix) {
            SettingsPageFixture f;
            // Bound before the page loads, so the row is built with both bindings from the start.
            bindTranslateTwice(*f.shortcuts.manager, ShortcutModifiers::control | ShortcutModifiers::option | ShortcutModifiers::command);
            PageScene scene;
            QVERIFY(scene.load(f, {1000, 520}));
            QQuickItem *field = nullptr;
            QVERIFY(QTest::qWaitFor([&] {
                field = scene.item(QStringLiteral("shortcutField_translate"));
                // Six keycaps: two for Right Shift + Right Alt and four for Ctrl + Alt + Super +
                // D. The field is looked up again at each poll because its row may have been
                // rebuilt.
                return field && findItems(field, QStringLiteral("keycap")).size() == 6;
            }));
            QVERIFY(isShown(findItem(field, QStringLiteral("bindingLines"))));
            // Serves as the sign that the field has grown beyond a single line of keycaps.
            QVERIFY(field->height() > 40);
            const QRectF frame = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
            QStringList labels;
            for (QQuickItem *keycap : findItems(field, QStringLiteral("keycap"))) {
                const QRectF cap = keycap->mapRectToScene(QRectF(0, 0, keycap->width(), keycap->height()));
                // `contains` needs the whole keycap inside the field, so one cut off at an edge
                // fails even if its middle is visible.
                QVERIFY2(frame.contains(cap), qPrintable(keycap->property("label").toString()));
                labels << keycap->property("label").toString();
            }
            // Asks for the name a screen reader gets. The loop below looks for the label of each
            // visible keycap in it, so a name holding just the first binding fails.
            const QString name = QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name);
            for (const QString &label : labels)
                QVERIFY2(name.contains(label), qPrintable(name));
            QVERIFY(scene.save(QStringLiteral("shortcuts-two-long-bindings-") + suffix));
        });
    }

    // A binding of five keys (Ctrl + Alt + Shift + Super + D) beside another: each binding has a
    // line of its own and the five keys stay on theirs, whole inside the field, however narrow the
    // window; a binding is never broken into what reads as a third. Screenshots in every look.
    void aFiveKeyBindingKeepsItsKeysOnOneLine()
    {
        inEveryLook([&](const QString &suffix) {
            SettingsPageFixture f;
            bindTranslateTwice(*f.shortcuts.manager, ShortcutModifiers::control | ShortcutModifiers::option | ShortcutModifiers::shift
                                                         | ShortcutModifiers::command);
            PageScene scene;
            QVERIFY(scene.load(f, {1000, 520}));
            QQuickItem *field = nullptr;
            QVERIFY(QTest::qWaitFor([&] {
                field = scene.item(QStringLiteral("shortcutField_translate"));
                // Seven keycaps: two of the first binding and five of the second.
                return field && findItems(field, QStringLiteral("keycap")).size() == 7;
            }));
            // The keycaps can exist before they have their final places, so the layout runs once
            // more before positions are measured.
            TestHelpers::processEvents();
            const QRectF frame = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
            const QList<QQuickItem *> lines = findItems(field, QStringLiteral("bindingLine"));
            QCOMPARE(lines.size(), 2);
            QList<int> capsPerLine;
            for (QQuickItem *line : lines) {
                const QList<QQuickItem *> caps = findItems(line, QStringLiteral("keycap"));
                capsPerLine << int(caps.size());
                for (QQuickItem *keycap : caps) {
                    const QRectF cap = keycap->mapRectToScene(QRectF(0, 0, keycap->width(), keycap->height()));
                    // The first keycap of the line is the reference: the others must have the same
                    // top edge.
                    const QRectF first = caps.first()->mapRectToScene(QRectF(0, 0, caps.first()->width(), caps.first()->height()));
                    QVERIFY2(frame.contains(cap), qPrintable(keycap->property("label").toString()));
                    // Half a unit allows for rounding in the layout. A keycap that wrapped would
                    // sit lower by about its own height, far beyond that.
                    QVERIFY2(qAbs(cap.top() - first.top()) < 0.5, qPrintable(keycap->property("label").toString() + QStringLiteral(" left the line")));
                }
            }
            // The lines follow the order of the stored bindings. The parentheses round the
            // expected list keep its comma from being read as one between macro arguments.
            QCOMPARE(capsPerLine, (QList<int>{2, 5}));
            QVERIFY(scene.save(QStringLiteral("shortcuts-five-key-binding-") + suffix));
        });
    }

    // A chosen entry closes the row's menu, and it stays closed when the capture it started ends.
    void theRowMenuClosesOnAChoice()
    {
        SettingsPageFixture f;
        PageScene scene;
        QVERIFY(scene.load(f));
        scene.click(QStringLiteral("shortcutMenu_translate"));
        // The menu is a popup, a plain QObject and not an item in the visual tree, so it is
        // reached through the button's property and not by `findItem`.
        QObject *menu = scene.item(QStringLiteral("shortcutMenu_translate"))->property("menu").value<QObject *>();
        QVERIFY(menu);
        QVERIFY(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, TestHelpers::kSettleTimeoutMs));
        QQuickItem *change = nullptr;
        // The entry is waited for and has to be visible, since finding it in the tree does not yet
        // mean that it is on screen.
        QVERIFY(QTest::qWaitFor([&] { return (change = scene.item(QStringLiteral("shortcutMenuEntry_change"))) && isShown(change); },
                                TestHelpers::kSettleTimeoutMs));
        // Emits the entry's own signal instead of sending a mouse event, so the test does not
        // depend on where the popup is placed.
        QVERIFY(QMetaObject::invokeMethod(change, "clicked"));
        QVERIFY(f.shortcuts.manager->isCapturing(A::translate, 0));
        // Waits on `visible` and not on `opened`: a popup stops being opened as soon as it begins
        // to close, but stays visible until its exit transition is over.
        QVERIFY(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, TestHelpers::kSettleTimeoutMs));
        // Ending the capture changes the manager's state and rebuilds the rows. The event run that
        // follows gives a menu that would reopen on this the chance to do so before the last
        // check.
        scene.click(QStringLiteral("shortcutField_translate"));
        QVERIFY(!f.shortcuts.manager->capturingAction());
        TestHelpers::processEvents();
        QVERIFY(!menu->property("visible").toBool());
    }

    void contextBadges()
    {
        L10nScope chinese(AppLanguage::simplifiedChinese);
        SettingsPageFixture f;
        // Both states are set before loading, so the badges come from the first permission read.
        f.location.status = LocationService::Authorisation::notDetermined;
        f.calendar = CalendarPermission::writeOnly;
        PageScene scene;
        QVERIFY(scene.load(f, {1000, 2600}));
        QCOMPARE(scene.item(QStringLiteral("locationBadge"))->property("text").toString(), QStringLiteral("待授权"));
        QCOMPARE(scene.item(QStringLiteral("calendarBadge"))->property("text").toString(), QStringLiteral("仅可添加"));
        f.calendar = CalendarPermission::authorized;
        // Changing the double announces nothing. Becoming active again is what makes the model
        // read the permissions anew, as after a visit to the system's settings.
        scene.model()->sceneActiveChanged(true);
        QVERIFY(QTest::qWaitFor([&] { return !isShown(scene.item(QStringLiteral("calendarBadge"))); }));
        // The switch asks the geocoder; the location stays off until the answer.
        scene.click(QStringLiteral("locationSwitch"));
        // Exactly one request, made during the click; the count would also reveal one made while
        // the page was loading.
        QCOMPARE(f.location.permissionRequests, 1);
        QVERIFY(!scene.item(QStringLiteral("locationSwitch"))->property("checked").toBool());
    }

    void rowsReachTheModel()
    {
        L10nScope chinese(AppLanguage::simplifiedChinese);
        SettingsPageFixture f;
        // Published before loading, so that the offline and captions rows are there when the list
        // of rows is checked.
        f.stats.publish(features({{QStringLiteral("offlineDictation"), QStringLiteral("on")},
                                  {QStringLiteral("voiceLiveCaptions"), QStringLiteral("on")}}));
        PageScene scene;
        QVERIFY(scene.load(f, {1000, 3000}));
        // The row's name is the failure message, which tells which row of the loop is missing.
        for (const char *name : {"interfaceLanguageRow", "translationTargetRow", "liveCaptionsRow", "offlineDictationRow",
                                 "dictationContextRow", "cjkLatinSpaceRow", "joinerRow", "noPunctuationRow", "microphoneRow",
                                 "interactionSoundsRow", "muteWhileDictatingRow", "appearanceRow", "launchAtLoginRow",
                                 "dockIconRow"})
            QVERIFY2(isShown(scene.item(QString::fromLatin1(name))), name);

        // The joiner row is disabled while spaces replace punctuation, and keeps its value.
        scene.click(QStringLiteral("noPunctuationSwitch"));
        QVERIFY(scene.model()->dictationNoPunctuation());
        QVERIFY(QTest::qWaitFor([&] { return !scene.item(QStringLiteral("joinerRow"))->isEnabled(); }));
        // A click on a disabled switch must do nothing. The joiner is on at this point, so a click
        // that got through would turn it off and fail the next check.
        scene.click(QStringLiteral("joinerSwitch"));
        QVERIFY(scene.model()->dictationJoiner());

        // Offline dictation: the row is disabled and the indicator shows while preparing.
        scene.click(QStringLiteral("offlineDictationSwitch"));
        QVERIFY(QTest::qWaitFor([&] { return isShown(scene.item(QStringLiteral("offlinePreparing"))); }));
        // The row stays disabled until the preparation ends, which the test decides by calling
        // `finishPreparation`.
        QVERIFY(!scene.item(QStringLiteral("offlineDictationRow"))->isEnabled());
        // Ends the preparation without success: the row has to say that offline dictation is
        // unavailable, and the switch goes back to off.
        f.finishPreparation(false);
        QVERIFY(QTest::qWaitFor([&] { return isShown(scene.item(QStringLiteral("offlineUnavailable"))); }));
        QVERIFY(!scene.item(QStringLiteral("offlineDictationSwitch"))->property("checked").toBool());

        // The context row is built again after each change: signed out, it snaps back to off.
        f.historyHintsKey.reset();
        scene.click(QStringLiteral("dictationContextSwitch"));
        // The revision rises to 1 when the refused change has been handled. Waiting for it first
        // matters: a switch that reads off could otherwise be the one from before the click.
        QVERIFY(QTest::qWaitFor([&] { return scene.model()->voicePreferenceRevision() == 1; }));
        QVERIFY(QTest::qWaitFor([&] {
            QQuickItem *toggle = scene.item(QStringLiteral("dictationContextSwitch"));
            // Between the old row and the new there may be no switch at all, so null counts as not
            // ready yet and the wait goes on.
            return toggle && !toggle->property("checked").toBool();
        }));

        // The microphone button opens the picker; its close button and Escape close it.
        QCOMPARE(scene.item(QStringLiteral("microphoneChoice"))->property("text").toString(), QStringLiteral("自动（USB Mic）"));
        scene.click(QStringLiteral("microphoneButton"));
        QVERIFY(QTest::qWaitFor([&] { return isShown(scene.item(QStringLiteral("microphoneRow_usb-mic"))); }));
        scene.click(QStringLiteral("microphoneRow_usb-mic"));
        // The model takes the choice during the click, while the mark on the row may come later
        // and is waited for. The picker stays open after a choice until it is closed.
        QCOMPARE(scene.model()->preferredMicrophoneID(), QStringLiteral("usb-mic"));
        QVERIFY(QTest::qWaitFor([&] { return scene.item(QStringLiteral("microphoneRow_usb-mic"))->property("selected").toBool(); }));
        scene.click(QStringLiteral("microphonePickerClose"));
        QVERIFY(QTest::qWaitFor([&] { return !scene.model()->showingMicrophonePicker(); }));
        QCOMPARE(scene.item(QStringLiteral("microphoneChoice"))->property("text").toString(), QStringLiteral("USB Mic"));
        scene.click(QStringLiteral("microphoneButton"));
        QVERIFY(QTest::qWaitFor([&] { return isShown(scene.item(QStringLiteral("microphoneRow_usb-mic"))); }));
        // Sent to the window and not to an item, so it also checks that Escape finds its way to
        // the open picker.
        QTest::keyClick(scene.window.get(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !scene.model()->showingMicrophonePicker(); }));
    }

    // A picker with the keyboard: Tab reaches it; Space opens its menu on the chosen option, Down
    // moves to the next, Return takes it and the focus is back on the picker; Escape closes the menu
    // without a choice, the focus on the picker again.
    void aPickerWithTheKeyboard_data()
    {
        // Each row pairs the object name of a picker with the model property it writes, so one
        // test body serves both.
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QString>("property");
        QTest::newRow("translation target") << QStringLiteral("translationTargetPicker") << QStringLiteral("translationTarget");
        QTest::newRow("appearance") << QStringLiteral("appearancePicker") << QStringLiteral("appearanceSelection");
    }
    void aPickerWithTheKeyboard()
    {
        QFETCH(QString, picker);
        QFETCH(QString, property);
        L10nScope chinese(AppLanguage::simplifiedChinese);
        SettingsPageFixture f;
        PageScene scene;
        QVERIFY(scene.load(f, {1000, 3000}));
        // A window has to be active for keyboard focus to work: without this the keys and
        // `activeFocusItem` below could not be relied on.
        scene.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window.get()));
        QQuickItem *control = scene.item(picker);
        QVERIFY(control);
        // Found through the QObject tree, since a popup is not among the control's visual
        // children.
        auto *menu = control->findChild<QObject *>(QStringLiteral("pickerMenu"));
        QVERIFY(menu);
        const auto focused = [&] { return scene.window->activeFocusItem(); };
        // Focus is put on the picker, Shift+Tab leaves it and Tab returns. Coming back by Tab is
        // what proves that the picker is part of the tab order; forced focus alone would not.
        control->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(scene.window.get(), Qt::Key_Backtab);
        QVERIFY(focused() != control);
        QTest::keyClick(scene.window.get(), Qt::Key_Tab);
        QCOMPARE(focused(), control);

        const QString before = scene.model()->property(qPrintable(property)).toString();
        const QVariantList options = control->property("options").toList();
        // The index of the option whose value the model holds now. If none matched, it would equal
        // the number of options and the check below would fail. With three options and the second
        // chosen it is 1, and 2 < 3 leaves one for Down to reach.
        const qsizetype chosen = std::find_if(options.begin(), options.end(),
                                              [&](const QVariant &option) { return option.toMap().value(QStringLiteral("value")) == before; })
                                 - options.begin();
        QVERIFY(chosen + 1 < options.size());
        QTest::keyClick(scene.window.get(), Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), TestHelpers::kSettleTimeoutMs);
        // The open menu has to hold the focus on the chosen option, recognised by its title. The
        // focus can be empty for a moment while the menu opens, hence the guard.
        QTRY_COMPARE_WITH_TIMEOUT(focused() ? focused()->property("text").toString() : QString(),
                                  control->property("currentTitle").toString(), TestHelpers::kSettleTimeoutMs);
        QTest::keyClick(scene.window.get(), Qt::Key_Down);
        // Moving with Down changes the focus alone; the value is stored by Return.
        QCOMPARE(focused()->property("text").toString(), options.at(chosen + 1).toMap().value(QStringLiteral("title")).toString());
        QTest::keyClick(scene.window.get(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!menu->property("visible").toBool(), TestHelpers::kSettleTimeoutMs);
        QCOMPARE(scene.model()->property(qPrintable(property)).toString(), options.at(chosen + 1).toMap().value(QStringLiteral("value")).toString());
        // The focus returns to the picker when the menu has closed, so that Space can open it
        // again below without another Tab.
        QTRY_COMPARE_WITH_TIMEOUT(focused(), control, TestHelpers::kSettleTimeoutMs);

        // The second round starts from the option just taken. Down moves away from it before
        // Escape, so a menu that stored the focused option on closing would be caught.
        const QString now = scene.model()->property(qPrintable(property)).toString();
        QTest::keyClick(scene.window.get(), Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), TestHelpers::kSettleTimeoutMs);
        QTest::keyClick(scene.window.get(), Qt::Key_Down);
        QTest::keyClick(scene.window.get(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!menu->property("visible").toBool(), TestHelpers::kSettleTimeoutMs);
        QCOMPARE(scene.model()->property(qPrintable(property)).toString(), now);
        QTRY_COMPARE_WITH_TIMEOUT(focused(), control, TestHelpers::kSettleTimeoutMs);
    }

    // The caption switch in the interface language: where the device has a model it turns on and
    // is stored; where it has none, turning it on is refused and the row says so, and a switch
    // stored on in another language reads off here with the same words.
    void captionSwitch_data()
    {
        QTest::addColumn<bool>("model");     // the device has a model for zh-CN
        QTest::addColumn<bool>("storedOn");  // the switch was on before
        QTest::addColumn<QString>("shot");   // a screenshot of the row; "" for none
        QTest::newRow("a language with a model") << true << false << "";
        QTest::newRow("a language without a model") << false << false << "rows-captions-unavailable-zh-Hans";
        QTest::newRow("stored on, a language without a model") << false << true << "";
    }
    void captionSwitch()
    {
        QFETCH(bool, model);
        QFETCH(bool, storedOn);
        QFETCH(QString, shot);
        L10nScope chinese(AppLanguage::simplifiedChinese);
        SettingsPageFixture f;
        // Without a model for Chinese the device still has one for English, so the refusal comes
        // from the interface language and not from an empty list.
        f.modelLocales = model ? QStringList{QStringLiteral("zh-CN")} : QStringList{QStringLiteral("en-US")};
        // Written before the page loads, as if the switch had been turned on in an earlier
        // session.
        if (storedOn)
            f.defaults().setValue(SettingsPageModel::kVoiceCaptionsKey, true);
        f.stats.publish(features({{QStringLiteral("voiceLiveCaptions"), QStringLiteral("on")}}));
        PageScene scene;
        QVERIFY(scene.load(f, {1000, 1400}));
        const auto checked = [&] { return scene.item(QStringLiteral("liveCaptionsSwitch"))->property("checked").toBool(); };
        const auto saysUnavailable = [&] { return isShown(scene.item(QStringLiteral("captionsUnavailable"))); };
        QVERIFY(isShown(scene.item(QStringLiteral("liveCaptionsRow"))));
        // Off in all three rows, even with the stored value on, because that value does not count
        // where the language has no model.
        QCOMPARE(checked(), false);
        // Before the click, the words show just for the stored switch that cannot take effect;
        // someone who never asked for captions is not told.
        QCOMPARE(saysUnavailable(), storedOn);

        if (!checked())
            scene.click(QStringLiteral("liveCaptionsSwitch"));
        TestHelpers::processEvents();
        // The click turns the switch on exactly when there is a model.
        QCOMPARE(checked(), model);
        // With a model the click stores true. Without one the refused click writes nothing: the
        // key stays absent if it was absent, and a true stored earlier survives for a language
        // that has a model.
        QCOMPARE(f.defaults().boolValue(SettingsPageModel::kVoiceCaptionsKey), model || storedOn ? std::optional(true) : std::nullopt);
        // After the click the words show in both rows without a model, since by then captions have
        // been asked for.
        QCOMPARE(saysUnavailable(), !model);
        QCOMPARE(scene.model()->captionsUnavailable(), !model);
        if (!shot.isEmpty())
            QVERIFY(scene.save(shot));
    }

    void rowScreenshots()
    {
        inEveryLook([&](const QString &suffix) {
            SettingsPageFixture f;
            f.speakerFocus = true;
            f.automaticStatus = {QStringLiteral("builtin"), QStringLiteral("Built-in Microphone"), QStringLiteral("AirBuds Pro")};
            f.stats.publish(features({{QStringLiteral("offlineDictation"), QStringLiteral("on")},
                                      {QStringLiteral("voiceLiveCaptions"), QStringLiteral("on")}}));
            // Turned on before loading, so the pictures show the joiner row in its disabled state.
            f.defaults().setValue(SettingsKeys::kDictationNoPunctuationKey, true);
            PageScene scene;
            QVERIFY(scene.load(f, {1000, 2900}));
            // The preparation stays pending until `finishPreparation` is called, which holds the
            // page in this state for the screenshot; the check after it confirms that the state
            // had not passed already.
            scene.model()->setOfflineDictation(true);
            QVERIFY(scene.save(QStringLiteral("rows-offline-preparing-") + suffix));
            QVERIFY(scene.model()->preparingOffline());
            f.finishPreparation(false);
            QVERIFY(QTest::qWaitFor([&] { return scene.model()->offlineUnavailable(); }));
            QVERIFY(QTest::qWaitFor([&] { return isShown(scene.item(QStringLiteral("offlineUnavailable"))); }));
            QVERIFY(scene.save(QStringLiteral("rows-offline-unsupported-") + suffix));
            // The tall window was for the rows; the picker is pictured in the usual size. The page
            // does not follow the window, so both are resized.
            scene.window->resize(1000, 760);
            scene.page->setSize({1000, 760});
            scene.model()->openMicrophonePicker();
            QVERIFY(QTest::qWaitFor([&] { return isShown(scene.item(QStringLiteral("microphoneRow_automatic"))); }));
            // Automatic measures the test server's default input, the sine source.
            QVERIFY(QTest::qWaitFor([&] {
                QQuickItem *bars = scene.item(QStringLiteral("levelBars"));
                // At least four of the eight bars have to be lit, so the picture shows a level and
                // not a silent meter.
                return bars && bars->property("lit").toInt() >= 4;
            }, 10000));
            // The lit bars' colour change has run its course.
            QVERIFY(QTest::qWaitFor([&] {
                const QList<QQuickItem *> each = findItems(scene.item(QStringLiteral("levelBars")), QStringLiteral("levelBar"));
                return each.size() == 8 && each.first()->property("color") == each.first()->property("targetColor");
            }, 10000));
            QVERIFY(scene.save(QStringLiteral("microphone-picker-") + suffix));
        });
    }

    void screenshots()
    {
        // Fixed version numbers keep the about pictures the same from build to build; `cleanup`
        // removes them.
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kShortVersion), QStringLiteral("1.4.2"));
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kBuildVersion), QStringLiteral("318"));
        inEveryLook([&](const QString &suffix) {
            {
                // Each block has its own fixture and scene, so shortcuts, permissions and features
                // set for one picture do not show up in the next.
                SettingsPageFixture f;
                f.speakerFocus = true;
                PageScene scene;
                QVERIFY(scene.load(f));
                QVERIFY(scene.save(QStringLiteral("frame-") + suffix));
            }
            {
                // Bindings of Alt and Super, as a Linux keyboard labels them in the keycaps and
                // the usage lines: Left Alt alone (dictate), Super + Space (ask), Ctrl + Alt + T
                // (translate).
                SettingsPageFixture f;
                GlobalShortcutManager &manager = *f.shortcuts.manager;
                // Index 0 replaces the binding that each action has from the fixture, so the rows
                // show just these.
                const auto bind = [&](A action, KeyboardShortcut binding) {
                    manager.beginCapture(action, 0);
                    manager.commitCapturedShortcut(binding, action, 0);
                };
                using M = ShortcutModifiers;
                // The side is given, so this is Left Alt and not either Alt; the two bindings
                // below leave the sides open.
                bind(A::dictate, {KeyboardShortcut::noKey, M::option, ModifierSides(ModifierSides::leftOption)});
                bind(A::ask, {49, M::command, std::nullopt});
                bind(A::translate, {17, M::control | M::option, std::nullopt});
                PageScene scene;
                QVERIFY(scene.load(f, {1000, 520}));
                QVERIFY(scene.save(QStringLiteral("shortcuts-alt-super-") + suffix));
            }
            {
                // Shortcut rows in every state: two bindings (ask), Shift alone with its notice
                // (translate), a refused binding's notice (ask), capturing (dictate).
                SettingsPageFixture f;
                PageScene scene;
                QVERIFY(scene.load(f, {1000, 520}));
                // The states build up within one scene, so the order of the steps decides what
                // each picture shows. The index is -1 because adding refers to no existing
                // binding.
                scene.model()->shortcutMenuChosen(QStringLiteral("ask"), QStringLiteral("add"), -1);
                f.shortcuts.play(QStringLiteral("+lctrl +lshift v0 ^0 -lshift -lctrl"));
                scene.model()->shortcutFieldTapped(QStringLiteral("translate"));
                f.shortcuts.play(QStringLiteral("+lshift -lshift"));
                // Taken now because it has to show the second binding of ask together with the
                // notice for Shift alone.
                QVERIFY(scene.save(QStringLiteral("shortcuts-shift-notice-") + suffix));
                // Starts another capture for ask, whose binding is then refused, which puts the
                // notice in the next picture.
                scene.model()->shortcutMenuChosen(QStringLiteral("ask"), QStringLiteral("add"), -1);
                f.shortcuts.play(QStringLiteral("+fn -fn"));
                QVERIFY(scene.save(QStringLiteral("shortcuts-conflict-notice-") + suffix));
                // The capture is left running so that the picture shows it; it ends with the
                // scene.
                scene.model()->shortcutFieldTapped(QStringLiteral("dictate"));
                QVERIFY(scene.save(QStringLiteral("shortcuts-capturing-") + suffix));
            }
            {
                // Features off: no ask row, no captions, no recognition, no window picture;
                // location not asked yet, calendar add-only.
                SettingsPageFixture f;
                f.location.status = LocationService::Authorisation::notDetermined;
                f.calendar = CalendarPermission::writeOnly;
                // Published before loading, so the page is built without these parts from the
                // start.
                f.stats.publish(features({{QStringLiteral("sayIt"), QStringLiteral("off")},
                                          {QStringLiteral("imageUnderstanding"), QStringLiteral("off")},
                                          {QStringLiteral("dictationHistoryHints"), QStringLiteral("off")},
                                          {QStringLiteral("voiceLiveCaptions"), QStringLiteral("off")}}));
                PageScene scene;
                QVERIFY(scene.load(f, {1000, 2200}));
                QVERIFY(scene.save(QStringLiteral("features-off-") + suffix));
            }
            {
                SettingsPageFixture f;
                f.location.enabled = false;
                f.calendar = CalendarPermission::denied;
                PageScene scene;
                QVERIFY(scene.load(f, {1000, 2600}));
                QVERIFY(scene.save(QStringLiteral("context-denied-") + suffix));
                // Goes on in the same scene: the about and help pictures need nothing that the
                // denied permissions change.
                scene.model()->activate(QStringLiteral("about"));
                QVERIFY(scene.save(QStringLiteral("about-") + suffix));
                f.updater.configured = false;
                // Setting the double's field tells nobody, so the signal is emitted by hand to
                // make the page read the updater again.
                Q_EMIT f.updater.updateAvailabilityChanged();
                QVERIFY(scene.save(QStringLiteral("about-unconfigured-") + suffix));
                scene.model()->activate(QStringLiteral("feedback"));
                // The form may not be there as soon as the selection changes, and a picture taken
                // too early would show the header alone.
                QVERIFY(QTest::qWaitFor([&] { return scene.item(QStringLiteral("feedbackView")) != nullptr; }));
                QVERIFY(scene.save(QStringLiteral("help-") + suffix));
            }
        });
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output is included below, after the
// definition of the class it refers to.
VELOR_TEST(SettingsPageViewTest)
#include "SettingsPageViewTest.moc"
