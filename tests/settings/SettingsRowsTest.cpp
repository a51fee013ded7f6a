/*
 * Exercises the settings page's rows through a SettingsPageModel opened by a fixture, and calls
 * the picker and language rules of SettingsPage directly. A typical test seeds the fixture's
 * preferences or doubles, calls open(), uses a setter as a click would, and then compares the
 * property the page shows with what reached the preferences. Device reads and offline preparation
 * finish later, so those tests hold or finish them by hand and wait up to ten seconds for the
 * result. The language model, the appearance applier and the shared login item belong to the whole
 * process, so tests that replace them work inside a scope or put them back.
 */
#include "settings/SettingsKeys.h"
#include "settings/SettingsPage.h"
#include "settings/SettingsPageModel.h"

#include "app/L10n.h"
#include "app/VelorLanguageModel.h"

#include "platform/desktop/linux/XdgAutostart.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"

#include "SettingsPageFixture.h"
#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using TestHelpers::L10nScope;

namespace {

// Assigns the whole feature map, so the record holds just this one entry, with the text "on" or
// "off" rather than a bool.
std::optional<Entitlements> offlineFeature(bool on)
{
    Entitlements record;
    record.features = std::map<QString, QString>{{QStringLiteral("offlineDictation"), on ? QStringLiteral("on") : QStringLiteral("off")}};
    return record;
}

} // namespace

// The rows of the language, captions, dictation, audio and application sections and the rules of
// the microphone picker, over the page's doubles.
class SettingsRowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Bar k of eight lights from (2k - 1)/16 upwards, halfway between two eighths. So 0.06 lights
    // none, being below 1/16 = 0.0625, and levels outside 0 to 1 end at 0 or 8 bars.
    void levelBars_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<int>("lit");
        QTest::newRow("-1") << -1.0 << 0;
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("0.06") << 0.06 << 0;
        // The threshold itself counts as lit: k = 3 gives 5/16 = 0.3125 and expects 3 bars.
        // Sixteenths are exact in a double, so these rows do not hang on rounding.
        for (int k = 1; k <= 8; ++k)
            QTest::addRow("%d/16", 2 * k - 1) << (2.0 * k - 1) / 16 << k;
        // 3/16 is 0.1875, so this level must still show one bar; rounding up too early would give
        // two.
        QTest::newRow("just under 3/16") << 0.1874 << 1;
        QTest::newRow("1") << 1.0 << 8;
        QTest::newRow("1.5") << 1.5 << 8;
        // Every ordered comparison with NaN is false and converting it to an integer is undefined,
        // so clamping alone does not settle this case. It has to come out as no bars.
        QTest::newRow("nan") << std::nan("") << 0;
    }
    void levelBars()
    {
        QFETCH(double, level);
        QFETCH(int, lit);
        QCOMPARE(SettingsPage::litBarCount(level), lit);
    }

    // Varies the stored id and the resolved status separately. The status adds a name in brackets
    // to the automatic entry but leaves a chosen device's text alone, and an id that matches no
    // listed device falls back to automatic.
    void microphoneChoiceText_data()
    {
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("id");
        QTest::newRow("automatic, resolved") << "automatic" << true << "自动（USB Mic）" << "automatic";
        QTest::newRow("automatic, nothing resolved") << "automatic" << false << "自动检测" << "automatic";
        QTest::newRow("a chosen device") << "usb-mic" << true << "USB Mic" << "usb-mic";
        QTest::newRow("a device that is gone") << "gone-mic" << false << "自动检测" << "automatic";
        QTest::newRow("a device that is gone, resolved") << "gone-mic" << true << "自动（USB Mic）" << "automatic";
        // The list below has "usb-mic", so an id differing only in case counts as a device that is
        // gone.
        QTest::newRow("case matters") << "USB-MIC" << false << "自动检测" << "automatic";
    }
    void microphoneChoiceText()
    {
        QFETCH(QString, preferred);
        QFETCH(bool, resolved);
        QFETCH(QString, text);
        QFETCH(QString, id);
        L10nScope language(AppLanguage::simplifiedChinese);
        // The automatic choice is itself an entry of the list, which is what lets the lookup fall
        // back to it like to any device.
        const QList<MicrophoneDevice> devices{{MicrophoneDevice::automaticID, QStringLiteral("自动检测")},
                                                 {QStringLiteral("usb-mic"), QStringLiteral("USB Mic")}};
        // Left as constructed, the status means that nothing has been resolved yet, and the plain
        // name of the automatic entry is expected.
        AutomaticMicrophoneStatus status;
        if (resolved)
            status = {QStringLiteral("usb-mic"), QStringLiteral("USB Mic"), std::nullopt};
        // Works in two steps: the stored id picks an entry, then that entry and the status give
        // the text. For "gone-mic" with a resolved status the first step yields the automatic
        // entry and the second adds "USB Mic".
        const MicrophoneDevice choice = SettingsPage::currentMicrophone(devices, preferred);
        QCOMPARE(choice.id, id);
        QCOMPARE(SettingsPage::microphoneNameLine(choice, status), text);
    }

    // The third field of the status names a system default that was passed over. Without it the
    // detail says the system default is followed; with it the detail names that device and gives
    // the reason.
    void automaticEntryDetail()
    {
        L10nScope language(AppLanguage::simplifiedChinese);
        QCOMPARE(SettingsPage::automaticMicrophoneDetail({}), QStringLiteral("跟随系统默认"));
        QCOMPARE(SettingsPage::automaticMicrophoneDetail({QStringLiteral("builtin"), QStringLiteral("Built-in"), QStringLiteral("AirBuds")}),
                 QStringLiteral("系统默认是 AirBuds，蓝牙耳机收音差，改用本机麦克风"));
    }

    // Takes one page through opening, choosing, losing the device, closing and an early dismissal.
    // Each part starts from the state the one before it left, so the order of the blocks matters.
    void pickerRowsAndClicks()
    {
        L10nScope language(AppLanguage::simplifiedChinese);
        SettingsPageFixture f;
        f.automaticStatus = {QStringLiteral("usb-mic"), QStringLiteral("USB Mic"), QStringLiteral("AirBuds")};
        SettingsPageModel &page = f.open();
        // The automatic status arrives after open() has returned. The row texts below contain the
        // resolved name, so they can be compared only once it is in.
        QTRY_VERIFY_WITH_TIMEOUT(!page.loadingAutomaticStatus(), 10000);
        // The picker shows once the devices are read again.
        f.microphonesHeld = true;
        page.openMicrophonePicker();
        // Gives a picker that did not wait for the devices the chance to appear; without this turn
        // of the event loop the next check would prove little.
        TestHelpers::processEvents();
        QVERIFY(!page.showingMicrophonePicker());
        // Cleared before the release, so that only the read already waiting is let through the
        // gate and later reads run freely.
        f.microphonesHeld = false;
        f.microphonesGate.release();
        QVERIFY(QTest::qWaitFor([&] { return page.showingMicrophonePicker(); }, 10000));
        // The level meter lives as long as the picker is shown: it exists here and must be gone
        // after each close below.
        QVERIFY(page.levelMeter());
        const QVariantList rows = page.microphoneRows();
        // The automatic entry comes first, followed by the fixture's one device. Only the
        // automatic row has a detail to explain its choice.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].toMap().value("name").toString(), QStringLiteral("自动（USB Mic）"));
        QCOMPARE(rows[0].toMap().value("detail").toString(), QStringLiteral("系统默认是 AirBuds，蓝牙耳机收音差，改用本机麦克风"));
        QVERIFY(rows[0].toMap().value("selected").toBool());
        QCOMPARE(rows[1].toMap().value("detail").toString(), QString());

        // A click on the selected row writes nothing; another row stores its id.
        page.chooseMicrophone(QStringLiteral("automatic"));
        // Asks for the key's presence, not its value: automatic is already in force with nothing
        // stored, and a needless write would leave a key behind.
        QVERIFY(!f.defaults().contains(SettingsPageModel::kPreferredMicrophoneKey));
        page.chooseMicrophone(QStringLiteral("usb-mic"));
        QCOMPARE(page.preferredMicrophoneID(), QStringLiteral("usb-mic"));
        // The rows are fetched again, because the list taken above is a copy from before the
        // click.
        QVERIFY(page.microphoneRows()[1].toMap().value("selected").toBool());
        QCOMPARE(page.microphoneText(), QStringLiteral("USB Mic"));

        // The device goes while the picker is open; closing reloads and forgets it.
        f.microphones.removeLast();
        // Takes the services anew after the device was removed, so that the reload started by
        // closing finds the shorter list.
        page.setServices(f.services());
        page.closeMicrophonePicker();
        QVERIFY(!page.showingMicrophonePicker());
        QVERIFY(!page.levelMeter());
        // The reload ends after closeMicrophonePicker() returns, and only then is the lost id
        // replaced. The key stays in place and now reads "automatic".
        QVERIFY(f.settleMicrophones());
        QCOMPARE(f.defaults().stringValue(SettingsPageModel::kPreferredMicrophoneKey), QStringLiteral("automatic"));

        // Dismissed before the devices came in, the picker never shows.
        f.microphonesHeld = true;
        // This read stops at the gate while the picker is dismissed and is released afterwards.
        // Its late result must not bring the picker or its meter back.
        page.openMicrophonePicker();
        f.microphonesHeld = false; // the dismissal's own reload is not held
        page.closeMicrophonePicker();
        f.microphonesGate.release();
        QVERIFY(f.settleMicrophones());
        QVERIFY(!page.showingMicrophonePicker());
        QVERIFY(!page.levelMeter());
    }

    // A dash stands for no stored key at all. The match is exact, so "Dark" with a capital is an
    // unknown value and shows as system, while "dark" is taken.
    void appearance_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("absent") << "-" << "system";
        QTest::newRow("empty") << "" << "system";
        QTest::newRow("Dark") << "Dark" << "system";
        QTest::newRow("dark") << "dark" << "dark";
        QTest::newRow("light") << "light" << "light";
    }
    void appearance()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        SettingsPageFixture f;
        if (stored != QLatin1String("-"))
            f.defaults().setValue(SettingsKeys::kAppearanceKey, stored);
        QList<SettingsKeys::AppearanceMode> applied;
        // The hook stands in for the real change of appearance and records each mode in order,
        // which lets the end of the test check both the values and their number.
        SettingsKeys::setAppearanceApplier([&](SettingsKeys::AppearanceMode mode) { applied << mode; });
        SettingsPageModel &page = f.open();
        QCOMPARE(page.appearanceSelection(), shown);
        // Choosing system is stored and applied even in the rows where the page already shows
        // system, unlike the microphone picker, which ignores a click on the selected row.
        page.chooseAppearance(QStringLiteral("system"));
        QCOMPARE(f.defaults().stringValue(SettingsKeys::kAppearanceKey), QStringLiteral("system"));
        page.chooseAppearance(QStringLiteral("dark"));
        QCOMPARE(f.defaults().stringValue(SettingsKeys::kAppearanceKey), QStringLiteral("dark"));
        SettingsKeys::setAppearanceApplier({});
        // Two entries, one for each choice: opening the page with a stored appearance applies
        // nothing by itself.
        QCOMPARE(applied, (QList<SettingsKeys::AppearanceMode>{SettingsKeys::AppearanceMode::system, SettingsKeys::AppearanceMode::dark}));
    }

    void formattingSwitches_data()
    {
        QTest::addColumn<bool>("noPunctuation");
        QTest::newRow("spaces off") << false;
        QTest::newRow("spaces on") << true;
    }
    // The joiner starts on. With the spaces on it is disabled, so switching it off is ignored and
    // it stays on; with the spaces off the same call takes effect. That is why the expected joiner
    // equals noPunctuation in both rows.
    void formattingSwitches()
    {
        QFETCH(bool, noPunctuation);
        SettingsPageFixture f;
        SettingsPageModel &page = f.open();
        page.setDictationNoPunctuation(noPunctuation);
        QCOMPARE(page.joinerDisabled(), noPunctuation);
        page.setDictationJoiner(false);
        // A disabled joiner keeps its value.
        QCOMPARE(page.dictationJoiner(), noPunctuation);
        // Enabling the joiner again must bring back the value it had, neither a reset nor the
        // ignored click from above.
        page.setDictationNoPunctuation(false);
        QVERIFY(!page.joinerDisabled());
        QCOMPARE(page.dictationJoiner(), noPunctuation);
        page.setDictationCjkLatinSpace(false);
        // Reads the settings back through SettingsKeys, which shows that the stored values and not
        // just the page's properties agree. The middle value is the joiner.
        QCOMPARE(SettingsKeys::dictationFormatting(f.defaults()),
                 (DictationFormatting{false, noPunctuation, false}));
    }

    // The follow-system entry comes first and is translated; the languages after it keep the order
    // given and carry their own names, so English as the interface language does not change them.
    void interfaceLanguageOptions()
    {
        L10nScope language(AppLanguage::english);
        const auto options = SettingsPage::interfaceLanguageOptions({AppLanguage::simplifiedChinese, AppLanguage::japanese});
        QCOMPARE(options.size(), 3);
        QCOMPARE(options[0], (SettingsPage::LanguageOption{QString(), L10n::format(QStringLiteral("跟随系统"))}));
        // The line before compares two results of the same lookup and would also pass if both were
        // the untranslated key. This check makes sure a translation was found.
        QVERIFY(options[0].name != QStringLiteral("跟随系统"));
        QCOMPARE(options[1], (SettingsPage::LanguageOption{QStringLiteral("zh-Hans"), QStringLiteral("简体中文")}));
        QCOMPARE(options[2], (SettingsPage::LanguageOption{QStringLiteral("ja"), QStringLiteral("日本語")}));
    }

    // A language id sets the choice and switches the texts at once. A null id takes the choice
    // away, so the model holds no value rather than the language in use.
    void choosingALanguageAppliesIt()
    {
        L10nScope language(AppLanguage::simplifiedChinese);
        SettingsPageFixture f;
        SettingsPageModel &page = f.open();
        QSignalSpy redraws(&page, &SettingsPageModel::languageChanged);
        page.chooseInterfaceLanguage(QStringLiteral("en"));
        QCOMPARE(L10n::currentLanguage(), AppLanguage::english);
        // Asks for at least one signal, because what matters is that the page redraws and not how
        // many times it is told.
        QVERIFY(redraws.count() >= 1);
        page.chooseInterfaceLanguage(QString());
        QCOMPARE(VelorLanguageModel::shared().choice(), std::nullopt);
    }

    // Counts two things apart: posts for the notification that goes to everyone, moved for the
    // page's own signal. Following a change made elsewhere must raise moved without raising posts
    // again.
    void translationTargetFollowsOtherWritersWithoutPostingTwice()
    {
        SettingsPageFixture f;
        SettingsPageModel &page = f.open();
        int posts = 0;
        QObject context;
        NotificationCenter::defaultCenter().addObserver(SettingsKeys::kTranslationTargetLanguageDidChange, &context,
                                                        [&](const Notification &) { ++posts; });
        // The number is fixed here, so adding or dropping a target language means changing this
        // line too.
        QCOMPARE(page.translationTargetOptions().size(), 29);
        page.setTranslationTarget(QStringLiteral("ja"));
        QCOMPARE(posts, 1);
        QCOMPARE(SettingsKeys::translationTargetLanguage(f.defaults()), TranslationTargetLanguage::japanese);
        // Setting the value already in force must stay silent, so the count remains at one.
        page.setTranslationTarget(QStringLiteral("ja"));
        QCOMPARE(posts, 1);

        QSignalSpy moved(&page, &SettingsPageModel::translationTargetChanged);
        // This write goes round the page. Its one notification brings posts to 2; a page that
        // wrote the value back would make it 3.
        SettingsKeys::setTranslationTargetLanguage(TranslationTargetLanguage::french, f.defaults());
        QCOMPARE(page.translationTargetLanguage(), QStringLiteral("fr"));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(posts, 2);
        // A code that names no language is dropped, and the target stays as it was.
        page.setTranslationTarget(QStringLiteral("not-a-code"));
        QCOMPARE(page.translationTargetLanguage(), QStringLiteral("fr"));
    }

    // A result counts only if the language and the feature are still as they were at the start.
    // Then success stores the locale and failure shows the text; in the other four rows neither
    // happens, whichever way the preparation ended.
    void offlineDictation_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("changeLanguage");
        QTest::addColumn<bool>("featureOnAtEnd");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("unavailable");
        QTest::newRow("success stores the locale") << true << false << true << "en-US" << false;
        QTest::newRow("unsupported shows the text") << false << false << true << "" << true;
        QTest::newRow("language changed meanwhile") << true << true << true << "" << false;
        QTest::newRow("language changed, unsupported") << false << true << true << "" << false;
        QTest::newRow("feature off at the end") << true << false << false << "" << false;
        QTest::newRow("feature off, unsupported") << false << false << false << "" << false;
    }
    void offlineDictation()
    {
        QFETCH(bool, installed);
        QFETCH(bool, changeLanguage);
        QFETCH(bool, featureOnAtEnd);
        QFETCH(QString, stored);
        QFETCH(bool, unavailable);
        L10nScope language(AppLanguage::english);
        SettingsPageFixture f;
        // The preparation has to start with the feature on. The rows that end with it off publish
        // a second record while the preparation is running.
        f.stats.publish(offlineFeature(true));
        SettingsPageModel &page = f.open();
        page.setOfflineDictation(true);
        QVERIFY(page.preparingOffline());
        // The switch stays off during the preparation, since it follows the stored locale and
        // nothing is stored until a success.
        QVERIFY(!page.offlineDictationOn());
        // With English in use the locale to prepare is en-US, and the user's dictionary words go
        // along as terms.
        QCOMPARE(f.preparedLocales, QStringList{QStringLiteral("en-US")});
        QCOMPARE(f.preparedTerms, f.dictionaryWords);
        // A second switch-on while preparing starts nothing.
        page.setOfflineDictation(true);
        QCOMPARE(f.preparedLocales.size(), 1);

        // Both changes fall between the start and the end of the preparation, the only time in
        // which its result can go stale.
        if (changeLanguage)
            VelorLanguageModel::shared().setChoice(AppLanguage::japanese);
        if (!featureOnAtEnd)
            f.stats.publish(offlineFeature(false));
        f.finishPreparation(installed);
        // The result is delivered on a later turn of the event loop. Once preparingOffline() is
        // false, the locale and the text are final and can be compared.
        QTRY_VERIFY_WITH_TIMEOUT(!page.preparingOffline(), 10000);
        QCOMPARE(page.offlineLocale(), stored);
        QCOMPARE(page.offlineDictationOn(), !stored.isEmpty());
        QCOMPARE(page.offlineUnavailable(), unavailable);
    }

    // Runs a failure, a second attempt and a switch-off on one page, which covers what is left
    // behind from one step to the next.
    void offlineDictationOffClearsTheLocaleAndTheText()
    {
        L10nScope language(AppLanguage::english);
        SettingsPageFixture f;
        f.stats.publish(offlineFeature(true));
        SettingsPageModel &page = f.open();
        page.setOfflineDictation(true);
        f.finishPreparation(false);
        QTRY_VERIFY_WITH_TIMEOUT(page.offlineUnavailable(), 10000);
        page.setOfflineDictation(true);
        // The text must go when the new attempt starts, before its result is known, so the page
        // does not show an old failure beside a running preparation.
        QVERIFY(!page.offlineUnavailable());
        f.finishPreparation(true);
        QTRY_COMPARE_WITH_TIMEOUT(page.offlineLocale(), QStringLiteral("en-US"), 10000);
        page.setOfflineDictation(false);
        QVERIFY(!page.offlineDictationOn());
        QCOMPARE(f.defaults().stringValue(SettingsPageModel::kOfflineLocaleKey), QString());
        QVERIFY(!page.offlineUnavailable());
    }

    // Destroying the page must not cancel the preparation or lose its result, so the preferences
    // are watched directly.
    void offlineSuccessAfterThePageClosedIsStillStored()
    {
        L10nScope language(AppLanguage::english);
        SettingsPageFixture f;
        f.stats.publish(offlineFeature(true));
        f.open().setOfflineDictation(true);
        f.page.reset();
        f.finishPreparation(true);
        // The key is absent until the result comes in, hence the fallback while polling.
        QTRY_COMPARE_WITH_TIMEOUT(f.defaults().stringValue(SettingsPageModel::kOfflineLocaleKey).value_or(QString()),
                                  QStringLiteral("en-US"), 10000);
    }

    void contextSwitch_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }
    // The preference is kept under a key belonging to the account, and signed out there is none.
    // The switch then falls back to off, yet the voice preference revision still rises with each
    // call.
    void contextSwitch()
    {
        QFETCH(bool, signedIn);
        SettingsPageFixture f;
        if (!signedIn)
            f.historyHintsKey.reset();
        SettingsPageModel &page = f.open();
        QVERIFY(!page.historyHints());
        page.setHistoryHints(true);
        QCOMPARE(page.voicePreferenceRevision(), 1);
        QCOMPARE(page.historyHints(), signedIn);
        // Switching on leaves the input generation alone; switching off raises it to 1, signed in
        // or not.
        QCOMPARE(f.inputState.inputGeneration, quint64(0));
        page.setHistoryHints(false);
        QCOMPARE(page.voicePreferenceRevision(), 2);
        QVERIFY(!page.historyHints());
        QCOMPARE(f.inputState.inputGeneration, quint64(1));
        // Signed out the optional key is empty and must not be dereferenced. Signed in, off is
        // stored as false and the key is not removed.
        if (signedIn)
            QCOMPARE(f.defaults().boolValue(*f.historyHintsKey), false);
    }

    // The values are read from the preferences right after the setters, with no wait and no
    // closing of the page in between.
    void simpleSwitchesStoreAtOnce()
    {
        SettingsPageFixture f;
        SettingsPageModel &page = f.open();
        page.setVoiceCaptions(true);
        page.setInteractionSounds(false);
        page.setMuteWhileDictating(false);
        QCOMPARE(f.defaults().boolValue(SettingsPageModel::kVoiceCaptionsKey), true);
        QVERIFY(!SettingsKeys::interactionSoundsEnabled(f.defaults()));
        QVERIFY(!SettingsKeys::muteWhileDictating(f.defaults()));
    }

    void launchAtLoginShowsTheStateReadBack()
    {
        SettingsPageFixture f;
        SettingsPageModel &page = f.open();
        QCOMPARE(page.launchAtLoginDetail(), L10n::format(QStringLiteral("开机自动启动")));
        page.applyLaunchAtLogin(true);
        QVERIFY(page.launchAtLogin());
        // Makes just the next change fail. The login item therefore stays on, the switch shows on
        // although off was asked for, and the detail carries the error.
        f.login.failNext = true;
        page.applyLaunchAtLogin(false);
        QVERIFY(page.launchAtLogin());
        QCOMPARE(page.launchAtLoginDetail(), QStringLiteral("The login item could not be changed."));
        // The same request now goes through, and the usual text has to replace the old error.
        page.applyLaunchAtLogin(false);
        QVERIFY(!page.launchAtLogin());
        QCOMPARE(page.launchAtLoginDetail(), L10n::format(QStringLiteral("开机自动启动")));
    }

    // The real autostart entry: written (a valid desktop entry) and removed; where the folder
    // cannot be made, the detail shows the error and the switch the real state.
    void launchAtLoginWritesTheAutostartEntry()
    {
        SettingsPageFixture f;
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // The entry goes to a folder inside the temporary home, so the user's own autostart folder
        // is not touched. The folder does not exist yet and has to be made by the first switch-on.
        XdgAutostart autostart(QStringLiteral("ai.velor.mac"), QStringLiteral("Velor"), QStringLiteral("/opt/Velor/velor"),
                               home.filePath(QStringLiteral("autostart")));
        LaunchAtLogin::setShared(&autostart);
        // A failing check returns from the test at once, so a guard restores the fixture's double.
        // Being declared after autostart, it runs before that object is destroyed, and the shared
        // pointer does not outlive what it points to.
        const auto restore = qScopeGuard([&] { LaunchAtLogin::setShared(&f.login); });
        SettingsPageModel &page = f.open();
        QVERIFY(!page.launchAtLogin());
        page.applyLaunchAtLogin(true);
        QVERIFY(page.launchAtLogin());
        QVERIFY(QFileInfo::exists(autostart.entryPath()));
        QProcess validate;
        // Needs the desktop-file-validate tool on the machine: if it cannot be started, the wait
        // below returns false and the test fails rather than skips.
        validate.start(QStringLiteral("desktop-file-validate"), {autostart.entryPath()});
        QVERIFY(validate.waitForFinished(60000));
        // An exit code of 0 means a valid entry; otherwise the tool's own output becomes the
        // failure message.
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        page.applyLaunchAtLogin(false);
        QVERIFY(!page.launchAtLogin());
        QVERIFY(!QFileInfo::exists(autostart.entryPath()));

        // A file where the folder should be: the folder cannot be made (even for root, whom a
        // read-only folder would not stop).
        QFile blocker(home.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        XdgAutostart blocked(QStringLiteral("ai.velor.mac"), QStringLiteral("Velor"), QStringLiteral("/opt/Velor/velor"),
                             home.filePath(QStringLiteral("blocked/autostart")));
        LaunchAtLogin::setShared(&blocked);
        page.applyLaunchAtLogin(true);
        QVERIFY(!page.launchAtLogin());
        // The wording of the error is left open. It only has to differ from the usual text and, by
        // the next check, not be empty.
        QVERIFY(page.launchAtLoginDetail() != L10n::format(QStringLiteral("开机自动启动")));
        QVERIFY(!page.launchAtLoginDetail().isEmpty());
    }

    // With no key stored the icon counts as shown. Each call stores the key and passes the policy
    // on, and opening the page passes on none, so the recorded list is exactly off, then on.
    void dockIconWritesTheKeyThenThePolicy()
    {
        SettingsPageFixture f;
        SettingsPageModel &page = f.open();
        QVERIFY(page.showDockIcon());
        page.applyShowDockIcon(false);
        QCOMPARE(f.defaults().boolValue(SettingsKeys::kShowDockIconKey), false);
        page.applyShowDockIcon(true);
        QCOMPARE(f.activationPolicies, (QList<bool>{false, true}));
        QVERIFY(page.showDockIcon());
    }
};

// A class with Q_OBJECT defined in a .cpp file needs its generated moc code included after the
// class, which is why the include stands last.
VELOR_TEST(SettingsRowsTest)
#include "SettingsRowsTest.moc"
