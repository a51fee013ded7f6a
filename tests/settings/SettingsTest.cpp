/*
 * Checks the desktop's preference keys through the functions that read and write them, and the
 * autostart entry through the files it leaves on disk. The preference tests follow one pattern:
 * put raw values in an in-memory store, call a reader, then look at both the answer and what the
 * store holds afterwards, because some readers also write. The store, the login item and the
 * appearance applier are process-wide hooks, so they are set up or cleared around each test
 * function. The autostart tests work in temporary folders instead and compare the reported status
 * with the entry file.
 */
#include "settings/SettingsKeys.h"
#include "settings/SettingDefinition.h"

#include "platform/desktop/linux/XdgAutostart.h"
#include "platform/preferences/Preferences.h"

#include "fakes/FakeLaunchAtLogin.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using TestHelpers::NotificationRecorder;
using Target = TranslationTargetLanguage;

// Lets a test data column carry an optional string, so a row can tell an absent key from a stored
// text.
Q_DECLARE_METATYPE(std::optional<QString>)

// The desktop's own preference keys: defaults, the Boolean rule, the two translation-target keys,
// the recording-limit cache, the appearance and the login item.
class SettingsTest : public QObject {
    Q_OBJECT

private:
    // Owns the store; the global standard only points at it, so it must live until that pointer is
    // cleared.
    std::unique_ptr<Preferences> m_standard;

    Preferences &standard() { return *m_standard; }

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so each starts with an
    // empty store.
    void init()
    {
        m_standard = Preferences::inMemory();
        Preferences::setStandard(m_standard.get());
    }
    void cleanup()
    {
        // The global pointer goes first: the next line destroys the store it points at.
        Preferences::setStandard(nullptr);
        m_standard.reset();
        // The fake item is a local of its test, so its address must not reach the next one.
        LaunchAtLogin::setShared(nullptr);
        // The recording applier captures a local list by reference and must not outlive its test
        // either.
        SettingsKeys::setAppearanceApplier({});
    }

    // Runs first: the legacy key moves once per process, before the first read.
    void legacyTargetKeyMovesBeforeTheFirstRead()
    {
        standard().setValue(QStringLiteral("kelbo.askContext.translationTargetLanguage"), QStringLiteral("ko"));
        // This read performs the move, so the old key has to be in the store before it. Qt Test
        // runs slots in declaration order; a test placed earlier that reads the target would use
        // up the single move.
        QCOMPARE(SettingsKeys::translationTargetLanguage(standard()), Target::korean);
        QCOMPARE(standard().stringValue(SettingsKeys::kAskContextTranslationTargetKey), QStringLiteral("ko"));
        QVERIFY(!standard().contains(QStringLiteral("kelbo.askContext.translationTargetLanguage")));
    }

    void booleansAndDefaults()
    {
        QVERIFY(SettingsKeys::interactionSoundsEnabled(standard()));
        QVERIFY(SettingsKeys::muteWhileDictating(standard()));
        QVERIFY(SettingsKeys::showDockIcon(standard()));
        // Takes no store argument: it reads the global standard that init() set, which is why a
        // value written through standard() below changes its answer.
        QVERIFY(SettingsKeys::appContextEnabled());
        QCOMPARE(SettingsKeys::dictationFormatting(standard()), (DictationFormatting{true, true, false}));
        QVERIFY(standard().keys().isEmpty()); // reads write no defaults

        standard().setValue(SettingsKeys::kShowDockIconKey, false);
        standard().setValue(SettingsKeys::kInteractionSoundsKey, QStringLiteral("false")); // no Boolean
        // A number is no Boolean either: 0 does not count as false, and the default true stands.
        standard().setValue(SettingsKeys::kMuteWhileDictatingKey, 0);
        standard().setValue(SettingsKeys::kAppContextEnabledKey, false);
        QVERIFY(!SettingsKeys::showDockIcon(standard()));
        QVERIFY(SettingsKeys::interactionSoundsEnabled(standard()));
        QVERIFY(SettingsKeys::muteWhileDictating(standard()));
        QVERIFY(!SettingsKeys::appContextEnabled());

        standard().setValue(SettingsKeys::kDictationCjkLatinSpaceKey, false);
        standard().setValue(SettingsKeys::kDictationJoinerKey, false);
        // The two stored values replace their defaults; the third, left unset, keeps its default
        // false.
        QCOMPARE(SettingsKeys::dictationFormatting(standard()), (DictationFormatting{false, false, false}));
    }

    void translationTarget_data()
    {
        QTest::addColumn<std::optional<QString>>("askContext");
        QTest::addColumn<std::optional<QString>>("mac");
        QTest::addColumn<Target>("expected");
        QTest::addColumn<std::optional<QString>>("askContextAfter");
        // With nothing stored the answer is automatic, and the read leaves the first key absent.
        QTest::newRow("both absent") << std::optional<QString>() << std::optional<QString>() << Target::automatic
                                     << std::optional<QString>();
        // "klingon" is no known code, so the second key decides, and its "ja" is written over the
        // bad value.
        QTest::newRow("repaired from the other key") << std::optional<QString>("klingon") << std::optional<QString>("ja")
                                                     << Target::japanese << std::optional<QString>("ja");
        QTest::newRow("first key wins") << std::optional<QString>("fr") << std::optional<QString>("de") << Target::french
                                        << std::optional<QString>("fr");
        // Neither value matches a code exactly, so there is nothing to repair from: the answer is
        // automatic and the unknown text stays in place.
        QTest::newRow("codes are case-sensitive") << std::optional<QString>("ZH-HANT") << std::optional<QString>("ZH-HANT")
                                                  << Target::automatic << std::optional<QString>("ZH-HANT");
        // An absent first key is filled from the second just as an invalid one is.
        QTest::newRow("traditional Chinese") << std::optional<QString>() << std::optional<QString>("zh-Hant")
                                             << Target::traditionalChinese << std::optional<QString>("zh-Hant");
    }

    void translationTarget()
    {
        QFETCH(std::optional<QString>, askContext);
        QFETCH(std::optional<QString>, mac);
        QFETCH(Target, expected);
        QFETCH(std::optional<QString>, askContextAfter);
        // An empty optional leaves the key unset, which is a different case from storing an empty
        // string.
        if (askContext)
            standard().setValue(SettingsKeys::kAskContextTranslationTargetKey, *askContext);
        if (mac)
            standard().setValue(SettingsKeys::kTranslationTargetKey, *mac);
        // The read does the repair, so it must come before the checks of the two keys.
        QCOMPARE(SettingsKeys::translationTargetLanguage(standard()), expected);
        QCOMPARE(standard().stringValue(SettingsKeys::kAskContextTranslationTargetKey), askContextAfter);
        // Repair goes one way: the second key still holds what the row put there, valid or not.
        QCOMPARE(standard().stringValue(SettingsKeys::kTranslationTargetKey), mac);
    }

    void settingTheTargetNotifiesOnlyOnChange()
    {
        NotificationRecorder changes(SettingsKeys::kTranslationTargetLanguageDidChange);
        // An empty store already reads as automatic, so this writes "auto" to both keys but is no
        // change and sends no notification.
        SettingsKeys::setTranslationTargetLanguage(Target::automatic, standard());
        QCOMPARE(standard().stringValue(SettingsKeys::kTranslationTargetKey), QStringLiteral("auto"));
        QCOMPARE(standard().stringValue(SettingsKeys::kAskContextTranslationTargetKey), QStringLiteral("auto"));
        QCOMPARE(changes.count(), 0);
        SettingsKeys::setTranslationTargetLanguage(Target::norwegianBokmal, standard());
        // One notification for the change, although two keys are written.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(standard().stringValue(SettingsKeys::kTranslationTargetKey), QStringLiteral("nb"));
        QCOMPARE(SettingsKeys::translationTargetLanguage(standard()), Target::norwegianBokmal);
    }

    void translationTargetCases()
    {
        const auto &all = TranslationTargetLanguages::allCases();
        QCOMPARE(int(all.size()), 29);
        QCOMPARE(TranslationTargetLanguages::code(all.front()), QStringLiteral("auto"));
        QCOMPARE(TranslationTargetLanguages::code(Target::swedish), QStringLiteral("sv"));
        QCOMPARE(TranslationTargetLanguages::displayName(Target::norwegianBokmal), QString::fromUtf8("挪威博克马尔语"));
        QCOMPARE(TranslationTargetLanguages::fromCode(QStringLiteral("zh-Hant")), Target::traditionalChinese);
        // An unknown code gives no value here; falling back to automatic is left to the preference
        // reader.
        QCOMPARE(TranslationTargetLanguages::fromCode(QStringLiteral("zh-hant")), std::nullopt);
        // The codes after "auto" are exactly the allowed targets of the synchronised settings.
        QStringList codes;
        for (Target language : all)
            codes << TranslationTargetLanguages::code(language);
        // List comparison includes the order, so a new language needs the same position in both
        // lists.
        QCOMPARE(codes, SettingDefinition::named(QStringLiteral("translate.desktopTarget"))->values);
    }

    void appearance()
    {
        QList<SettingsKeys::AppearanceMode> applied;
        SettingsKeys::setAppearanceApplier([&](SettingsKeys::AppearanceMode mode) { applied << mode; });
        using Mode = SettingsKeys::AppearanceMode;
        // No stored mode counts as system.
        SettingsKeys::applyAppearance(standard());
        standard().setValue(SettingsKeys::kAppearanceKey, QStringLiteral("dark"));
        SettingsKeys::applyAppearance(standard());
        // Mode names are case-sensitive: "Dark" is unknown and applies system, not the dark mode
        // set before it.
        standard().setValue(SettingsKeys::kAppearanceKey, QStringLiteral("Dark"));
        SettingsKeys::applyAppearance(standard());
        standard().setValue(SettingsKeys::kAppearanceKey, QStringLiteral("light"));
        // Three calls gave three entries; the "light" written just above is missing until the next
        // call.
        QCOMPARE(applied, (QList<Mode>{Mode::system, Mode::dark, Mode::system})); // writing alone applies nothing
        SettingsKeys::applyAppearance(standard());
        QCOMPARE(applied.last(), Mode::light);
        QCOMPARE(SettingsKeys::appearanceModeFromName(QStringLiteral("system")), Mode::system);
    }

    void recordingLimitCache()
    {
        QCOMPARE(SettingsKeys::recordingLimitCache(standard()), std::nullopt);
        SettingsKeys::storeRecordingLimitCache({QStringLiteral("velor-user:7"), 90}, standard());
        QCOMPARE(SettingsKeys::recordingLimitCache(standard()), (SettingsKeys::RecordingLimitCache{QStringLiteral("velor-user:7"), 90}));
        // Replaces the entry for the other account as a whole, so the 90 stored before does not
        // linger.
        SettingsKeys::storeRecordingLimitCache({QStringLiteral("velor-user:8"), std::nullopt}, standard());
        const auto stored = standard().dictionaryValue(SettingsKeys::kRecordingLimitCacheKey);
        QCOMPARE(stored->size(), size_t(1)); // no "maxSeconds" when absent

        // Writes a raw dictionary past the store function, to show how the reader treats malformed
        // content.
        const auto cacheOf = [&](PreferenceValue::Dictionary dictionary) {
            standard().setValue(SettingsKeys::kRecordingLimitCacheKey, std::move(dictionary));
            return SettingsKeys::recordingLimitCache(standard());
        };
        // An empty, wrongly typed or missing account voids the whole cache, even beside a valid
        // limit.
        QCOMPARE(cacheOf({{QStringLiteral("account"), QString()}, {QStringLiteral("maxSeconds"), 60}}), std::nullopt);
        QCOMPARE(cacheOf({{QStringLiteral("account"), 5}}), std::nullopt);
        QCOMPARE(cacheOf({{QStringLiteral("maxSeconds"), 60}}), std::nullopt);
        // A wrongly typed limit costs only the limit: the text "60" is not converted, and the
        // account is kept.
        QCOMPARE(cacheOf({{QStringLiteral("account"), QStringLiteral("a")}, {QStringLiteral("maxSeconds"), QStringLiteral("60")}}),
                 (SettingsKeys::RecordingLimitCache{QStringLiteral("a"), std::nullopt}));
        // A plain string where a dictionary belongs reads as no cache.
        standard().setValue(SettingsKeys::kRecordingLimitCacheKey, QStringLiteral("a"));
        QCOMPARE(SettingsKeys::recordingLimitCache(standard()), std::nullopt);
    }

    void launchAtLoginCallsTheItemOnlyOnChange()
    {
        FakeLaunchAtLogin item;
        LaunchAtLogin::setShared(&item);
        // The item is not registered yet, so switching it off must not reach it.
        SettingsKeys::setLaunchAtLogin(false);
        QCOMPARE(item.unregisterCalls, 0);
        SettingsKeys::setLaunchAtLogin(true);
        SettingsKeys::setLaunchAtLogin(true);
        // The second call found the item already enabled and made no further registration.
        QCOMPARE(item.registerCalls, 1);
        QVERIFY(SettingsKeys::launchAtLoginEnabled());

        item.failNext = true;
        // The item's error passes through to the caller, and the setting still reads enabled
        // because the removal did not happen.
        QVERIFY_THROWS_EXCEPTION(LaunchAtLogin::Error, SettingsKeys::setLaunchAtLogin(false));
        QVERIFY(SettingsKeys::launchAtLoginEnabled());
        // The login item itself holds the state; no copy goes into the preferences that could
        // disagree with it.
        QVERIFY(standard().keys().isEmpty());
    }

    void autostartEntry_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/velor");
        QTest::newRow("spaces and quotes") << QStringLiteral("/opt/Velor App/it's \"here\"/velor");
        // The actual path is /home/u/$HOME/a\b/100%/velor, so one row covers the dollar, the
        // backslash and the percent sign.
        QTest::newRow("reserved characters") << QStringLiteral("/home/u/$HOME/a\\b/100%/velor");
    }

    void autostartEntry()
    {
        QFETCH(QString, executable);
        QTemporaryDir home;
        // Neither folder level exists yet; registering has to create both.
        const QString folder = home.filePath(QStringLiteral("config/autostart"));
        XdgAutostart autostart(QStringLiteral("ai.velor.mac"), QStringLiteral("Velor"), executable, folder);
        QCOMPARE(autostart.status(), LaunchAtLogin::Status::notRegistered);
        autostart.unregisterItem(); // nothing there: fine

        autostart.registerItem();
        QCOMPARE(autostart.entryPath(), folder + QStringLiteral("/ai.velor.mac.desktop"));
        QCOMPARE(autostart.status(), LaunchAtLogin::Status::enabled);

        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // The skip leaves the function here, so without the tool the removal steps below do not
        // run for this row.
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is missing (scripts/test installs desktop-file-utils)");
        QProcess validate;
        validate.start(validator, {autostart.entryPath()});
        // Also fails when the process could not start, not only after the ten seconds.
        QVERIFY(validate.waitForFinished(10000));
        const QString output = QString::fromUtf8(validate.readAllStandardOutput() + validate.readAllStandardError());
        // The output is searched as well as the exit code, and is printed when the check fails.
        QVERIFY2(validate.exitCode() == 0 && !output.contains(QLatin1String("error")), qPrintable(output));

        autostart.unregisterItem();
        QCOMPARE(autostart.status(), LaunchAtLogin::Status::notRegistered);
        QVERIFY(!QFile::exists(autostart.entryPath()));
    }

    void autostartExecQuoting()
    {
        // A path without special characters stays unquoted.
        QCOMPARE(XdgAutostart::execValue(QStringLiteral("/usr/bin/velor")), QStringLiteral("/usr/bin/velor"));
        QCOMPARE(XdgAutostart::execValue(QStringLiteral("/opt/My App/velor")), QStringLiteral("\"/opt/My App/velor\""));
        // Inside quotes a backslash becomes \\ (Exec) and then \\\\ (string escapes).
        QCOMPARE(XdgAutostart::execValue(QStringLiteral("/a\\b")), QStringLiteral("\"/a\\\\\\\\b\""));
        // Quoting puts one backslash before the dollar, and the string escape doubles it: two in
        // the file, against four for a literal backslash.
        QCOMPARE(XdgAutostart::execValue(QStringLiteral("/a$b")), QStringLiteral("\"/a\\\\$b\""));
        // A single percent sign starts a field code in Exec, so it is doubled; it does not call
        // for quotes by itself.
        QCOMPARE(XdgAutostart::execValue(QStringLiteral("/50%/v")), QStringLiteral("/50%%/v"));
    }

    void autostartSwitchedOffByTheDesktop()
    {
        QTemporaryDir home;
        XdgAutostart autostart(QStringLiteral("ai.velor.mac"), QStringLiteral("Velor"), QStringLiteral("/usr/bin/velor"), home.path());
        QFile entry(autostart.entryPath());
        QVERIFY(entry.open(QIODevice::WriteOnly));
        // A complete entry except for the last key: the file's existence alone must not count as
        // enabled.
        entry.write("[Desktop Entry]\nType=Application\nName=Velor\nExec=/usr/bin/velor\nX-GNOME-Autostart-enabled=false\n");
        // Closing flushes the text to disk before status() reads it.
        entry.close();
        QCOMPARE(autostart.status(), LaunchAtLogin::Status::notRegistered);
        // Registering again overrides the switched-off entry already there.
        autostart.registerItem();
        QCOMPARE(autostart.status(), LaunchAtLogin::Status::enabled);

        // Kept apart from the value, because qgetenv gives an empty array for an unset variable
        // and an empty one alike.
        const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        QCOMPARE(XdgAutostart::userAutostartFolder(), home.path() + QStringLiteral("/autostart"));
        // The XDG rules accept only absolute paths, so a relative one is ignored in favour of
        // .config in the home folder.
        qputenv("XDG_CONFIG_HOME", "relative/config");
        QCOMPARE(XdgAutostart::userAutostartFolder(), QDir::homePath() + QStringLiteral("/.config/autostart"));
        if (wasSet)
            qputenv("XDG_CONFIG_HOME", saved);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
};

VELOR_TEST(SettingsTest)
#include "SettingsTest.moc"
