/*
 * Runs the settings sync engine against in-memory preferences and a scripted server, then checks
 * what it reported, wrote, sent and logged. A typical test seeds the preferences and the ledger of
 * agreed values, queues server replies, runs the engine to its end and compares the result.
 * Preferences, ledger and the list of sent batches live as long as the device object, so a second
 * run in the same test starts from what the first one left. The decision table is checked without
 * a device, by calling the engine's merge rule directly. The on/off switch and its revision also
 * have a test that uses preferences alone.
 */
#include "ScriptedSettingsBackend.h"

#include "settings/SettingsKeys.h"
#include "settings/SettingsAdapters.h"
#include "settings/SettingsSyncEngine.h"
#include "settings/SettingsSyncSwitch.h"
#include "settings/ShortSHA256Hex.h"

#include "platform/preferences/Preferences.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

using Outcome = SettingsSyncEngine::Outcome;
using Decision = SettingsSyncEngine::Decision;
using TestHelpers::runTask;

// The data tables have columns of these optional types, and QtTest passes column values through
// Qt's meta-type system.
Q_DECLARE_METATYPE(std::optional<SettingValue>)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

SettingValue str(const char *text)
{
    return SettingValue::string(QString::fromUtf8(text));
}

// A server list: items as "key": raw JSON value.
QByteArray serverList(qint64 rev, const QList<std::pair<const char *, const char *>> &items)
{
    // The value text goes in as it is, so a string must bring its own quotes. With rev 2 and the
    // item {"k", "null"} the result is {"rev":2,"items":[{"key":"k","value":null}]}, and an empty
    // list gives "items":[].
    QByteArray text = "{\"rev\":" + QByteArray::number(rev) + ",\"items\":[";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i)
            text += ',';
        text += "{\"key\":\"" + QByteArray(items[i].first) + "\",\"value\":" + QByteArray(items[i].second) + "}";
    }
    return text + "]}";
}

// One device: its preferences (settings, ledger, switch), the engine over the eight desktop
// adapters (or others) and a scripted backend.
class Device {
public:
    // The callbacks below capture this, so a device has to stay at its address for as long as its
    // engine may run. Without adapters it gets the desktop ones over its own preferences; a test
    // that passes adapters passes the matching definitions too.
    explicit Device(std::optional<QList<SettingsLocalAdapter>> adapters = std::nullopt,
                    QHash<QString, SettingDefinition> definitions = SettingDefinition::byId())
    {
        // Both calls reach the backend member only when the engine makes them, so a test can queue
        // replies after the device is built and between runs.
        SettingsSyncEngine::Transport transport;
        transport.fetch = [this] { return backend.fetchSettings(); };
        transport.push = [this](SettingsMutation mutation) { return backend.pushSettings(std::move(mutation)); };
        SettingsSyncEngine::Hooks hooks;
        hooks.confirmAdopt = [this](QString key, SettingValue local, SettingValue incoming) { return ask(key, local, incoming); };
        // Adoptions are kept with their old and new value, so that a test can check what the
        // application would be told and not only what was stored.
        hooks.didAdopt = [this](const QString &key, const std::optional<QString> &apply, const SettingValue &oldValue,
                                const SettingValue &newValue) { adoptions.append({key, apply, oldValue, newValue}); };
        hooks.didFinishMerging = [this](const QStringList &adopted) { merges.append(adopted); };
        hooks.log = [this](const QString &line) { log.append(line); };
        // Members are initialised before this body runs, so the preferences already exist. The
        // ledger store and the revision callback both use this plain pointer and do not own what
        // it points to.
        Preferences *store = preferences.get();
        engine = std::make_shared<SettingsSyncEngine>(
            QStringLiteral("mac"),
            adapters ? *adapters
                     : makeMacSettingsAdapters(*preferences, [] { return QList<AppLanguage>(AppLanguages::all.begin(), AppLanguages::all.end()); }),
            std::move(definitions), SettingsSyncLedgerStore(store), std::move(transport),
            [store] { return settingsSyncRevision(store); }, std::move(hooks));
    }

    // Waits for the run to finish. The account given here is the one the run starts for, while the
    // callback reports who is signed in at the moment the engine asks; a test can make the two
    // differ in the middle of a run.
    Outcome run(const QString &account = QStringLiteral("account-A"))
    {
        return runTask(engine->run(account, [this] { return backend.currentAccount(); }));
    }

    // Loads from the preferences at each call, so the tests compare what the engine really saved.
    [[nodiscard]] SettingsSyncLedger ledger() const { return SettingsSyncLedgerStore(preferences.get()).load(); }
    void saveLedger(const SettingsSyncLedger &ledger) { SettingsSyncLedgerStore(preferences.get()).save(ledger); }
    // A ledger of `account` agreeing on `base`.
    void agreeOn(std::map<QString, SettingValue> base, const QString &account = QStringLiteral("account-A"))
    {
        // Replaces the stored ledger as a whole: settings missing from the given map count as not
        // agreed yet. The account is stored as its short hash, the form in which the tests also
        // find it after a run. Rev 1 lets a test tell an untouched ledger from one that took over
        // the server's rev.
        SettingsSyncLedger ledger;
        ledger.account = shortSHA256Hex(account);
        ledger.base = std::move(base);
        ledger.rev = 1;
        saveLedger(ledger);
    }
    // An empty result means that no value has been agreed for the key, which is not the same as an
    // agreed default.
    [[nodiscard]] std::optional<SettingValue> base(const char *key) const
    {
        const SettingsSyncLedger current = ledger();
        const auto it = current.base.find(QString::fromLatin1(key));
        return it == current.base.end() ? std::nullopt : std::optional<SettingValue>(it->second);
    }

    // One call of the adoption hook. The apply field is the text that tells the application what
    // else to do for the setting, such as "relocalize", and is empty when there is nothing more.
    struct Adoption {
        QString key;
        std::optional<QString> apply;
        SettingValue oldValue;
        SettingValue newValue;
    };

    // Declared ahead of the engine and therefore destroyed after it, because the engine's
    // callbacks hold a plain pointer into this object.
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    ScriptedSettingsBackend backend;
    std::shared_ptr<SettingsSyncEngine> engine;
    QStringList log;
    QList<Adoption> adoptions;
    // One entry for each finished merge, holding the keys adopted in it.
    QList<QStringList> merges;
    // The user's answer to a confirmation, and what they do meanwhile.
    std::optional<bool> answer;
    // Called while the question is open, before the answer is returned, so a change made here is
    // already in the preferences when the engine goes on.
    std::function<void()> whileAsking;
    QStringList asked;

private:
    // Takes its arguments by value because a coroutine may outlive the call that started it. The
    // question is recorded as key=JSON, for example history.retention="days7", so the tests see
    // which incoming value the user was asked about.
    QCoro::Task<std::optional<bool>> ask(QString key, SettingValue, SettingValue incoming)
    {
        asked.append(key + QLatin1Char('=') + QString::fromUtf8(incoming.toJsonText()));
        if (whileAsking)
            whileAsking();
        co_return answer;
    }
};

// Synthetic settings "s01" … for what the eight desktop settings cannot show.
struct Synthetic {
    // The adapters capture this and work on the values map here, even after the list has been
    // copied into a device. The object must therefore outlive that device and must not be moved,
    // which is why the tests declare it first.
    QList<SettingsLocalAdapter> adapters;
    QHash<QString, SettingDefinition> definitions;
    std::map<QString, std::optional<bool>> values; // none: not set (the default, false)

    explicit Synthetic(int count, bool implicitWhenUnset = false)
    {
        for (int i = 1; i <= count; ++i) {
            // Padded to two digits so that text order and number order agree: s09 comes before
            // s10.
            const QString id = QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0'));
            SettingDefinition definition{id, SettingValueType::boolean, QStringLiteral("false")};
            definitions.insert(id, definition);
            values[id] = std::nullopt;
            SettingsLocalAdapter adapter;
            adapter.id = id;
            // Returns the value together with whether it was set explicitly. An unset setting
            // reads as false with the flag off, and one set to false reads as false with the flag
            // on.
            adapter.read = [this, id] {
                const auto value = values[id];
                return SettingsLocalAdapter::Reading{SettingValue::boolean(value.value_or(false)), value.has_value()};
            };
            // Writing makes the setting explicit, even when the value written is the default.
            adapter.write = [this, id](const SettingValue &value) { values[id] = value.toBool(); };
            adapter.implicitWhenUnset = implicitWhenUnset;
            adapters.append(adapter);
        }
    }
};

} // namespace

// QtTest runs each private slot as a test and takes the rows of a test from the slot of the same
// name ending in _data. The tests share no members, so they do not depend on their order.
class SettingsSyncEngineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reconcileTable_data();
    void reconcileTable();
    void firstRun();
    void anotherAccountsLedger();
    void onlyServerChangedIsAdopted();
    void bothSidesChangedPushesLocal();
    void changeDuringFetchIsPushed();
    void nullServerValueMeansDefault();
    void unusableServerValuesAreLeftAlone();
    void sixtyChangesGoInTwoRuns();
    void rejectedKeyIsAgreedThenAdopted();
    void pendingBatchIsSentFirst();
    void conflictOnRePushDropsTheBatch();
    void confirmation_data();
    void confirmation();
    void switchAndSession_data();
    void switchAndSession();
    void notPermittedBeforeTheRun();
    void busyWhileRunning();
    void failures_data();
    void failures();
    void implicitWhenUnsetIsNeverPushed();
    void fingerprint();
    void syncSwitch();
};

// Here local is the device's value at merge time and snapshot is its value from before the fetch.
// A server item without an incoming value stands for one that this device cannot use, which is a
// different case from no item at all.
void SettingsSyncEngineTest::reconcileTable_data()
{
    QTest::addColumn<SettingValue>("local");
    QTest::addColumn<SettingValue>("snapshot");
    QTest::addColumn<std::optional<SettingValue>>("base");
    QTest::addColumn<bool>("hasServerItem");
    QTest::addColumn<std::optional<SettingValue>>("incoming");
    QTest::addColumn<bool>("differsFromDefault");
    QTest::addColumn<Decision>("decision");

    const SettingValue a = str("a");
    const SettingValue b = str("b");
    const SettingValue c = str("c");
    const std::optional<SettingValue> none;
    // Unchanged.
    QTest::newRow("no server item, no base, default") << a << a << none << false << none << false << Decision::recordLocal;
    // Differs from the row above only in the default flag. With nothing agreed and nothing on the
    // server, a default is just recorded, while a value of the user's own has to be sent.
    QTest::newRow("no server item, no base, own value") << a << a << none << false << none << true << Decision::push;
    QTest::newRow("no server item, agreed") << a << a << std::optional(a) << false << none << true << Decision::recordLocal;
    // No record is made here: the old agreement stays, so a later local change can still be told
    // apart from it.
    QTest::newRow("server value unusable") << a << a << std::optional(a) << true << none << false << Decision::nothing;
    QTest::newRow("server agrees") << a << a << std::optional(a) << true << std::optional(a) << false << Decision::recordServer;
    QTest::newRow("server agrees, no base") << a << a << none << true << std::optional(a) << true << Decision::recordServer;
    QTest::newRow("server changed") << a << a << std::optional(a) << true << std::optional(b) << false << Decision::adopt;
    // Without an agreement there is no way to tell which side changed, and the server's value wins
    // even over a local value that is not the default.
    QTest::newRow("no base, server differs") << a << a << none << true << std::optional(b) << true << Decision::adopt;
    // Changed since the last agreement.
    QTest::newRow("local changed, server changed") << b << b << std::optional(a) << true << std::optional(c) << true << Decision::push;
    // The server still holds the agreed a and the device has moved on to b, so only the device has
    // news.
    QTest::newRow("local changed, server same as base") << b << b << std::optional(a) << true << std::optional(a) << true << Decision::push;
    QTest::newRow("local changed, server unusable") << b << b << std::optional(a) << true << none << true << Decision::push;
    QTest::newRow("local changed, no server item") << b << b << std::optional(a) << false << none << true << Decision::push;
    // Both sides went from a to b on their own. The values are equal, so the new agreement is
    // recorded and nothing is sent.
    QTest::newRow("both changed alike") << b << b << std::optional(a) << true << std::optional(b) << true << Decision::recordServer;
    // Changed during the fetch.
    QTest::newRow("changed during fetch") << b << a << none << true << std::optional(c) << true << Decision::push;
    QTest::newRow("changed during fetch to server value") << b << a << std::optional(a) << true << std::optional(b) << true << Decision::recordServer;
    // The local value equals the agreed a again, but the snapshot was b, so the user acted during
    // the fetch. That counts as a local change and beats the server's c; comparing with the base
    // alone would adopt c.
    QTest::newRow("changed back during fetch") << a << b << std::optional(a) << true << std::optional(c) << false << Decision::push;
}

void SettingsSyncEngineTest::reconcileTable()
{
    QFETCH(SettingValue, local);
    QFETCH(SettingValue, snapshot);
    QFETCH(std::optional<SettingValue>, base);
    QFETCH(bool, hasServerItem);
    QFETCH(std::optional<SettingValue>, incoming);
    QFETCH(bool, differsFromDefault);
    QFETCH(Decision, decision);
    // The fields are filled by position. Local and snapshot have the same type, so swapping them
    // would still compile and would test the wrong case.
    QCOMPARE(SettingsSyncEngine::reconcile({local, snapshot, base, hasServerItem, incoming, differsFromDefault}), decision);
}

void SettingsSyncEngineTest::firstRun()
{
    // There is no ledger yet, so each setting is judged without an agreement. The two values set
    // here separate an explicit value that differs from the default, which is sent, from an
    // explicit default, which is only recorded.
    Device device;
    device.preferences->setValue(SettingsKeys::kDictationJoinerKey, false);    // own, non-default
    device.preferences->setValue(SettingsKeys::kInteractionSoundsKey, true);   // own, the default
    // The list covers two outcomes at once: "ja" and the second false differ from the device and
    // are adopted, while the true for dictation.cjkLatinSpace already matches and is only
    // recorded.
    device.backend.fetches = {ScriptedSettingsBackend::answer(serverList(
        5, {{"translate.desktopTarget", "\"ja\""}, {"dictation.cjkLatinSpace", "true"}, {"desktop.muteWhileDictating", "false"}}))};

    const Outcome outcome = device.run();
    // The first list holds the adopted keys and the second the pushed ones.
    QCOMPARE(outcome, Outcome::synced({"translate.desktopTarget", "desktop.muteWhileDictating"}, {"dictation.joiner"}));
    QCOMPARE(device.log, (QStringList{
                             QStringLiteral("SETTINGS-SYNC: 采用了 [\"translate.desktopTarget\", \"desktop.muteWhileDictating\"]"),
                             QStringLiteral("SETTINGS-SYNC: 推上去 [\"dictation.joiner\"]"),
                         }));
    // The adopted values are written where the application reads them.
    QCOMPARE(device.preferences->stringValue(SettingsKeys::kTranslationTargetKey), QStringLiteral("ja"));
    // One synced setting is stored under two preference keys, and an adoption has to write both.
    QCOMPARE(device.preferences->stringValue(SettingsKeys::kAskContextTranslationTargetKey), QStringLiteral("ja"));
    QCOMPARE(device.preferences->boolValue(SettingsKeys::kMuteWhileDictatingKey), false);
    QCOMPARE(device.adoptions.size(), 2);
    QCOMPARE(device.adoptions.at(0).oldValue, str("auto"));
    QCOMPARE(device.adoptions.at(0).apply, std::nullopt);
    QCOMPARE(device.merges, (QList<QStringList>{{"translate.desktopTarget", "desktop.muteWhileDictating"}}));

    QCOMPARE(device.backend.pushed.size(), 1);
    // The explicit default for the interaction sounds is missing from the batch, although it was
    // set by hand and the server has no item for it.
    QCOMPARE(device.backend.pushed.at(0).changes,
             (QList<SettingsMutation::Change>{{QStringLiteral("dictation.joiner"), SettingValue::boolean(false)}}));

    const SettingsSyncLedger ledger = device.ledger();
    QCOMPARE(ledger.account, shortSHA256Hex(QStringLiteral("account-A")));
    QCOMPARE(ledger.pending, std::nullopt);
    // The fetch carried rev 5, so this number comes from the push after it. No push reply was
    // queued, so the backend answered with its own default.
    QCOMPARE(ledger.rev, 101);
    QCOMPARE(ledger.base.size(), size_t(8)); // every setting is agreed now
    // Not set on the device and not on the server, yet recorded with its default, so that a later
    // change on either side can be recognised.
    QCOMPARE(device.base("app.uiLanguage"), str("system"));
    QCOMPARE(device.base("dictation.joiner"), SettingValue::boolean(false));
    QCOMPARE(device.base("dictation.cjkLatinSpace"), SettingValue::boolean(true));
    QCOMPARE(device.base("history.retention"), str("forever"));

    // Nothing left to do: the second run only fetches.
    device.log.clear();
    // The list now holds the pushed joiner value and leaves out dictation.cjkLatinSpace. A missing
    // item for an agreed setting must not cause a push.
    device.backend.fetches = {ScriptedSettingsBackend::answer(serverList(
        101, {{"translate.desktopTarget", "\"ja\""}, {"dictation.joiner", "false"}, {"desktop.muteWhileDictating", "false"}}))};
    QCOMPARE(device.run(), Outcome::synced({}, {}));
    QVERIFY(device.log.isEmpty());
    // The list of sent batches goes on across runs, so a count of one means that the second run
    // sent nothing.
    QCOMPARE(device.backend.pushed.size(), 1);
}

void SettingsSyncEngineTest::anotherAccountsLedger()
{
    Device device;
    SettingsSyncLedger old;
    old.account = shortSHA256Hex(QStringLiteral("account-B"));
    // This agreement equals the value set on the device below. If it were still used for
    // account-A, the setting would count as unchanged and would not be sent, so the push expected
    // below also shows that the base was cleared.
    old.base.emplace(QStringLiteral("dictation.joiner"), SettingValue::boolean(false));
    old.rev = 9;
    old.pending = SettingsMutation::make({{QStringLiteral("dictation.joiner"), SettingValue::boolean(false)}});
    device.saveLedger(old);
    device.preferences->setValue(SettingsKeys::kDictationJoinerKey, false);

    QCOMPARE(device.run(), Outcome::synced({}, {"dictation.joiner"}));
    QCOMPARE(device.log.value(0), QStringLiteral("SETTINGS-SYNC: 换了账号,清空对齐记录"));
    // The other account's batch is never sent; this account's own comes from the merge.
    QCOMPARE(device.backend.pushed.size(), 1);
    // The content of both batches is the same, so only the id can show that the one sent is new.
    QVERIFY(device.backend.pushed.at(0).mutationId != old.pending->mutationId);
    const SettingsSyncLedger ledger = device.ledger();
    QCOMPARE(ledger.account, shortSHA256Hex(QStringLiteral("account-A")));
    QCOMPARE(ledger.rev, 101);
    QCOMPARE(ledger.pending, std::nullopt);
}

void SettingsSyncEngineTest::onlyServerChangedIsAdopted()
{
    Device device;
    // Both agreed values equal what the device reads while nothing is set, so the only changes are
    // on the server's side.
    device.agreeOn({{QStringLiteral("app.uiLanguage"), str("system")}, {QStringLiteral("dictation.noPunctuation"), SettingValue::boolean(false)}});
    device.backend.fetches = {ScriptedSettingsBackend::answer(
        serverList(4, {{"app.uiLanguage", "\"en\""}, {"dictation.noPunctuation", "true"}}))};

    QCOMPARE(device.run(), Outcome::synced({"app.uiLanguage", "dictation.noPunctuation"}, {}));
    QCOMPARE(device.log, QStringList{QStringLiteral("SETTINGS-SYNC: 采用了 [\"app.uiLanguage\", \"dictation.noPunctuation\"]")});
    QCOMPARE(device.preferences->stringValue(QStringLiteral("velor.ui.language")), QStringLiteral("en"));
    QCOMPARE(device.adoptions.at(0).key, QStringLiteral("app.uiLanguage"));
    // The interface language needs an extra step after it is written, and the hook has to pass
    // that on to the application.
    QCOMPARE(device.adoptions.at(0).apply, QStringLiteral("relocalize"));
    QCOMPARE(device.adoptions.at(0).oldValue, str("system"));
    QCOMPARE(device.adoptions.at(0).newValue, str("en"));
    QCOMPARE(device.base("app.uiLanguage"), str("en"));
    // Nothing was pushed, so the ledger takes its rev from the fetch.
    QCOMPARE(device.ledger().rev, 4);
    QVERIFY(device.backend.pushed.isEmpty());
}

void SettingsSyncEngineTest::bothSidesChangedPushesLocal()
{
    Device device;
    // Three different values meet: "en" was agreed, the device has "ja" and the server has "fr".
    // The device wins, the batch carries "ja" and the ledger then agrees on "ja".
    device.agreeOn({{QStringLiteral("translate.desktopTarget"), str("en")}});
    device.preferences->setValue(SettingsKeys::kAskContextTranslationTargetKey, QStringLiteral("ja"));
    device.backend.fetches = {ScriptedSettingsBackend::answer(serverList(6, {{"translate.desktopTarget", "\"fr\""}}))};

    QCOMPARE(device.run(), Outcome::synced({}, {"translate.desktopTarget"}));
    QCOMPARE(device.backend.pushed.at(0).changes.at(0).value, str("ja"));
    QCOMPARE(device.preferences->stringValue(SettingsKeys::kAskContextTranslationTargetKey), QStringLiteral("ja"));
    QCOMPARE(device.base("translate.desktopTarget"), str("ja"));
    QVERIFY(device.adoptions.isEmpty());
}

void SettingsSyncEngineTest::changeDuringFetchIsPushed()
{
    Device device;
    device.agreeOn({{QStringLiteral("translate.desktopTarget"), str("en")}});
    // The device equals the agreement when the run starts and differs from it only when the reply
    // is merged. The engine must therefore read the value again after the fetch; with the earlier
    // reading alone it would overwrite "ko" with "fr".
    device.preferences->setValue(SettingsKeys::kAskContextTranslationTargetKey, QStringLiteral("en"));
    // The server's change alone would be adopted; the user's change during the fetch wins.
    device.backend.fetches = {ScriptedSettingsBackend::answer(serverList(6, {{"translate.desktopTarget", "\"fr\""}}), [&] {
        device.preferences->setValue(SettingsKeys::kAskContextTranslationTargetKey, QStringLiteral("ko"));
    })};

    QCOMPARE(device.run(), Outcome::synced({}, {"translate.desktopTarget"}));
    QCOMPARE(device.backend.pushed.at(0).changes.at(0).value, str("ko"));
    QCOMPARE(device.preferences->stringValue(SettingsKeys::kAskContextTranslationTargetKey), QStringLiteral("ko"));
}

void SettingsSyncEngineTest::nullServerValueMeansDefault()
{
    Device device;
    device.agreeOn({{QStringLiteral("dictation.cjkLatinSpace"), SettingValue::boolean(false)}});
    device.preferences->setValue(SettingsKeys::kDictationCjkLatinSpaceKey, false);
    // JSON null is a usable value here, unlike the ones in the next test: it stands for the
    // default, which is true for this setting.
    device.backend.fetches = {ScriptedSettingsBackend::answer(serverList(2, {{"dictation.cjkLatinSpace", "null"}}))};

    QCOMPARE(device.run(), Outcome::synced({"dictation.cjkLatinSpace"}, {}));
    QCOMPARE(device.preferences->boolValue(SettingsKeys::kDictationCjkLatinSpaceKey), true);
    // The ledger holds the real default, not a null.
    QCOMPARE(device.base("dictation.cjkLatinSpace"), SettingValue::boolean(true));
}

void SettingsSyncEngineTest::unusableServerValuesAreLeftAlone()
{
    Device device;
    // The agreed values equal the device's own, so there is no local change that would justify a
    // push in the first run.
    device.agreeOn({{QStringLiteral("dictation.joiner"), SettingValue::boolean(true)},
                    {QStringLiteral("translate.desktopTarget"), str("auto")},
                    {QStringLiteral("app.uiLanguage"), str("system")}});
    device.preferences->setValue(SettingsKeys::kDictationJoinerKey, true);
    // Each item fails for its own reason: a JSON type that is not supported, a string outside the
    // allowed values, and a language that the adapter does not offer.
    const QByteArray unusable = serverList(3, {{"dictation.joiner", R"({"x":1})"},        // unsupported
                                               {"translate.desktopTarget", "\"xx\""},    // not allowed
                                               {"app.uiLanguage", "\"zh-CN\""}});        // not a language here
    device.backend.fetches = {ScriptedSettingsBackend::answer(unusable)};

    QCOMPARE(device.run(), Outcome::synced({}, {}));
    QCOMPARE(device.preferences->boolValue(SettingsKeys::kDictationJoinerKey), true);
    // Still unset: leaving a setting alone also means not writing its default.
    QCOMPARE(device.preferences->stringValue(SettingsKeys::kAskContextTranslationTargetKey), std::nullopt);
    QCOMPARE(device.base("dictation.joiner"), SettingValue::boolean(true));
    QVERIFY(device.adoptions.isEmpty());
    QVERIFY(device.backend.pushed.isEmpty());

    // After a local change the local value overwrites what the server could not tell us.
    device.preferences->setValue(SettingsKeys::kDictationJoinerKey, false);
    device.backend.fetches = {ScriptedSettingsBackend::answer(unusable)};
    // Only the changed setting is sent. The other two items are just as unusable, but their local
    // values still equal the agreement.
    QCOMPARE(device.run(), Outcome::synced({}, {"dictation.joiner"}));
    QCOMPARE(device.backend.pushed.at(0).changes.at(0).value, SettingValue::boolean(false));
}

void SettingsSyncEngineTest::sixtyChangesGoInTwoRuns()
{
    Synthetic settings(60);
    // The adapters read this map when they are called, so values set after construction are seen.
    // All sixty differ from the default false and have no agreement, so all of them need to be
    // sent.
    for (auto &[id, value] : settings.values)
        value = true;
    Device device(settings.adapters, settings.definitions);

    const Outcome first = device.run();
    QCOMPARE(first.kind, Outcome::Kind::synced);
    // One run sends at most fifty changes, in order of their ids.
    QCOMPARE(first.pushed.size(), 50);
    QCOMPARE(first.pushed.first(), QStringLiteral("s01"));
    QCOMPARE(first.pushed.last(), QStringLiteral("s50"));
    // The ten settings that did not fit must stay out of the ledger. Recording them would make
    // them look agreed, and the next run would not send them.
    QCOMPARE(device.ledger().base.size(), size_t(50));

    const Outcome second = device.run();
    QCOMPARE(second.pushed, (QStringList{"s51", "s52", "s53", "s54", "s55", "s56", "s57", "s58", "s59", "s60"}));
    QCOMPARE(device.ledger().base.size(), size_t(60));
    QCOMPARE(device.run(), Outcome::synced({}, {}));
}

void SettingsSyncEngineTest::rejectedKeyIsAgreedThenAdopted()
{
    Device device;
    device.preferences->setValue(SettingsKeys::kDictationJoinerKey, false);
    // The server accepts the request but refuses the key, so the push itself does not fail.
    device.backend.pushes = {ScriptedSettingsBackend::answer(
        R"({"rev":3,"applied":[],"rejected":[{"key":"dictation.joiner","reason":"locked"}]})")};

    // A refused key still counts as pushed in the outcome.
    QCOMPARE(device.run(), Outcome::synced({}, {"dictation.joiner"}));
    QCOMPARE(device.log, (QStringList{
                             QStringLiteral("SETTINGS-SYNC: 服务器拒了 [\"dictation.joiner\"]"),
                             QStringLiteral("SETTINGS-SYNC: 推上去 [\"dictation.joiner\"]"),
                         }));
    // The refused local value is recorded as agreed. The next run then sees no local change to
    // send again, and the server's true against the agreed false reads as a change on the server,
    // which is adopted.
    QCOMPARE(device.base("dictation.joiner"), SettingValue::boolean(false));
    QCOMPARE(device.ledger().rev, 3);

    // The server's own value arrives with the next fetch and is adopted.
    device.backend.fetches = {ScriptedSettingsBackend::answer(serverList(3, {{"dictation.joiner", "true"}}))};
    QCOMPARE(device.run(), Outcome::synced({"dictation.joiner"}, {}));
    QCOMPARE(device.preferences->boolValue(SettingsKeys::kDictationJoinerKey), true);
}

void SettingsSyncEngineTest::pendingBatchIsSentFirst()
{
    Device device;
    device.preferences->setValue(SettingsKeys::kDictationJoinerKey, false);
    device.backend.pushes = {ScriptedSettingsBackend::fail(std::runtime_error("The network connection was lost."))};
    QCOMPARE(device.run(), Outcome::failed(QStringLiteral("push: The network connection was lost.")));
    // The failed batch is copied before the next run clears it from the ledger, because its id is
    // compared below.
    const auto pending = device.ledger().pending;
    QVERIFY(pending);
    QCOMPARE(pending->keys(), QStringList{QStringLiteral("dictation.joiner")});

    // The next run sends the same batch again before it asks for the server's list.
    int fetchesBeforeRePush = -1;
    // The callback notes the number of fetches at the moment the batch is sent again. The first
    // run made one, so 1 means that the second run had not fetched yet; -1 would mean that the
    // callback did not run.
    device.backend.pushes = {ScriptedSettingsBackend::answer(R"({"rev":8,"applied":[{"key":"dictation.joiner","rev":8}]})",
                                                             [&] { fetchesBeforeRePush = device.backend.fetchCount; })};
    device.backend.fetches = {ScriptedSettingsBackend::answer(serverList(8, {{"dictation.joiner", "false"}}))};
    // A batch sent again appears in the log but not in the outcome, whose lists cover only this
    // run's own merge.
    QCOMPARE(device.run(), Outcome::synced({}, {}));
    QCOMPARE(fetchesBeforeRePush, 1);
    // Index 0 is the failed attempt, which the backend also records. Keeping the id marks the
    // second request as the same batch.
    QCOMPARE(device.backend.pushed.at(1).mutationId, pending->mutationId);
    QCOMPARE(device.log.last(), QStringLiteral("SETTINGS-SYNC: 补推成功 [\"dictation.joiner\"]"));
    QCOMPARE(device.ledger().pending, std::nullopt);
    QCOMPARE(device.base("dictation.joiner"), SettingValue::boolean(false));
}

void SettingsSyncEngineTest::conflictOnRePushDropsTheBatch()
{
    Device device;
    device.preferences->setValue(SettingsKeys::kDictationJoinerKey, false);
    device.backend.pushes = {ScriptedSettingsBackend::fail(std::runtime_error("offline"))};
    (void)device.run();
    // Relies on the failed run above having left a batch in the ledger.
    const QString dropped = device.ledger().pending->mutationId;

    device.log.clear();
    // Only one reply is queued. It answers the repeated batch, and the new batch after it gets the
    // backend's default reply.
    device.backend.pushes = {ScriptedSettingsBackend::fail(SettingsSyncTransportError::mutationConflict())};
    QCOMPARE(device.run(), Outcome::synced({}, {"dictation.joiner"}));
    QCOMPARE(device.log, (QStringList{
                             QStringLiteral("SETTINGS-SYNC: 补推被拒(mutationConflict),丢掉这一包重算"),
                             QStringLiteral("SETTINGS-SYNC: 推上去 [\"dictation.joiner\"]"),
                         }));
    // Computed again and sent as a new batch.
    QCOMPARE(device.backend.pushed.size(), 3);
    // The three entries are the failed first attempt, the same batch refused with a conflict, and
    // the newly computed one.
    QCOMPARE(device.backend.pushed.at(1).mutationId, dropped);
    QVERIFY(device.backend.pushed.at(2).mutationId != dropped);
    QCOMPARE(device.ledger().pending, std::nullopt);
}

void SettingsSyncEngineTest::confirmation_data()
{
    // In all rows the agreement and the device start at "forever" and the server offers "days7".
    // The base column is the agreed value after the run.
    QTest::addColumn<std::optional<bool>>("answer");
    QTest::addColumn<QString>("meanwhile");  // what the user set while asked (empty: nothing)
    QTest::addColumn<QString>("retention");  // the device's retention afterwards
    QTest::addColumn<QStringList>("adopted");
    QTest::addColumn<QStringList>("pushed");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QStringList>("log");

    const QString asked = QStringLiteral("SETTINGS-SYNC: history.retention 要先问,现在问不了,下次再说");
    const QString pushedLine = QStringLiteral("SETTINGS-SYNC: 推上去 [\"history.retention\"]");
    QTest::newRow("no answer") << std::optional<bool>() << QString() << "forever" << QStringList() << QStringList()
                               << "forever" << QStringList{asked};
    // A no is treated as the user's own choice: "forever" is sent, so that the server's value does
    // not bring up the same question again.
    QTest::newRow("keep") << std::optional<bool>(false) << QString() << "forever" << QStringList()
                          << QStringList{"history.retention"} << "forever" << QStringList{pushedLine};
    QTest::newRow("delete") << std::optional<bool>(true) << QString() << "days7" << QStringList{"history.retention"}
                            << QStringList() << "days7"
                            << QStringList{QStringLiteral("SETTINGS-SYNC: 采用了 [\"history.retention\"]")};
    // The answer is yes, but the device already holds "days7" by then. Nothing is adopted, sent or
    // logged; only the agreement moves on.
    QTest::newRow("set to the incoming value meanwhile") << std::optional<bool>(true) << "days7" << "days7" << QStringList()
                                                         << QStringList() << "days7" << QStringList();
    // The yes was given for replacing "forever". As the device now has "days30", that newer choice
    // wins over the answer and is sent.
    QTest::newRow("set to another value meanwhile") << std::optional<bool>(true) << "days30" << "days30" << QStringList()
                                                    << QStringList{"history.retention"} << "days30" << QStringList{pushedLine};
}

void SettingsSyncEngineTest::confirmation()
{
    QFETCH(std::optional<bool>, answer);
    QFETCH(QString, meanwhile);
    QFETCH(QString, retention);
    QFETCH(QStringList, adopted);
    QFETCH(QStringList, pushed);
    QFETCH(QString, base);
    QFETCH(QStringList, log);

    Device device;
    device.agreeOn({{QStringLiteral("history.retention"), str("forever")}});
    device.preferences->setValue(QStringLiteral("velor.history.retention"), QStringLiteral("forever"));
    device.backend.fetches = {ScriptedSettingsBackend::answer(serverList(2, {{"history.retention", "\"days7\""}}))};
    device.answer = answer;
    // The callback refers to local variables of this test, so it may only run while the test does;
    // the run below ends before that.
    if (!meanwhile.isEmpty())
        device.whileAsking = [&] { device.preferences->setValue(QStringLiteral("velor.history.retention"), meanwhile); };

    QCOMPARE(device.run(), Outcome::synced(adopted, pushed));
    QCOMPARE(device.asked, QStringList{QStringLiteral("history.retention=\"days7\"")});
    QCOMPARE(device.preferences->stringValue(QStringLiteral("velor.history.retention")), retention);
    QCOMPARE(device.base("history.retention"), SettingValue::string(base));
    QCOMPARE(device.log, log);
    // In the last row this is the value set while the question was open, not the one that was
    // asked about.
    if (!pushed.isEmpty())
        QCOMPARE(device.backend.pushed.at(0).changes.at(0).value, SettingValue::string(retention));
    if (!adopted.isEmpty())
        QCOMPARE(device.adoptions.at(0).apply, QStringLiteral("confirmBeforeShrink"));

    // Without an answer the agreement stays at "forever", so the same server value is again a
    // change to ask about. The count of two covers both runs.
    if (!answer) {
        // Asked again by the next run.
        device.backend.fetches = {ScriptedSettingsBackend::answer(serverList(2, {{"history.retention", "\"days7\""}}))};
        (void)device.run();
        QCOMPARE(device.asked.size(), 2);
    }
}

void SettingsSyncEngineTest::switchAndSession_data()
{
    QTest::addColumn<QString>("during");
    QTest::newRow("switch turned off") << "off";
    // The switch is on again when the fetch ends, so looking at its state would miss this. Turning
    // it off and on raises the revision, and the changed revision ends the run.
    QTest::newRow("switch turned off and on") << "off and on";
    QTest::newRow("another account") << "account";
    QTest::newRow("signed out") << "signed out";
}

void SettingsSyncEngineTest::switchAndSession()
{
    QFETCH(QString, during);
    Device device;
    // The setting itself is left unset and reads as its default true, like the agreement. The
    // server's false would be adopted if the run went on, so the checks below can show that it did
    // not.
    device.agreeOn({{QStringLiteral("dictation.joiner"), SettingValue::boolean(true)}});
    device.backend.fetches = {ScriptedSettingsBackend::answer(serverList(5, {{"dictation.joiner", "false"}}), [&] {
        // Matches both rows that begin with "off"; the next condition turns the switch on again
        // for just one of them.
        if (during.startsWith(QLatin1String("off")))
            setSettingsSyncEnabled(false, device.preferences.get());
        if (during == QLatin1String("off and on"))
            setSettingsSyncEnabled(true, device.preferences.get());
        if (during == QLatin1String("account"))
            device.backend.token = QStringLiteral("account-B");
        if (during == QLatin1String("signed out"))
            device.backend.signedIn = false;
    })};

    QCOMPARE(device.run(), Outcome::interrupted());
    QCOMPARE(device.preferences->boolValue(SettingsKeys::kDictationJoinerKey), std::nullopt);
    QCOMPARE(device.base("dictation.joiner"), SettingValue::boolean(true));
    // Still the rev from the seeded ledger and not the fetched 5: an interrupted run leaves the
    // agreement as it was.
    QCOMPARE(device.ledger().rev, 1);
    QVERIFY(!device.engine->isRunning());
}

void SettingsSyncEngineTest::notPermittedBeforeTheRun()
{
    Device device;
    setSettingsSyncEnabled(false, device.preferences.get());
    // Taken after the switch was turned off, so a difference at the end could only come from the
    // run. The ledger is part of the preferences and is covered as well.
    const auto before = device.preferences->snapshot();
    QCOMPARE(device.run(), Outcome::notPermitted());
    QCOMPARE(device.backend.fetchCount, 0);
    QCOMPARE(device.preferences->snapshot(), before);
}

void SettingsSyncEngineTest::busyWhileRunning()
{
    Device device;
    Gate gate;
    ScriptedSettingsBackend::Step held = ScriptedSettingsBackend::answer(serverList(1, {}));
    // The step keeps only a pointer to the gate, which therefore has to outlive the held fetch.
    held.gate = &gate;
    device.backend.fetches = {held};

    // Started directly because the helper on the device waits for the end, and the gate would
    // never open. The task has already run up to the held fetch when this call returns.
    auto first = device.engine->run(QStringLiteral("account-A"), [&] { return device.backend.currentAccount(); });
    QVERIFY(gate.isWaiting());
    QVERIFY(device.engine->isRunning());
    // The second run is turned away at once and does not wait for the first. The single fetch
    // counted at the end belongs to the first run.
    QCOMPARE(device.run(), Outcome::busy());
    gate.open();
    QCOMPARE(runTask(std::move(first)), Outcome::synced({}, {}));
    QVERIFY(!device.engine->isRunning());
    QCOMPARE(device.backend.fetchCount, 1);
}

void SettingsSyncEngineTest::failures_data()
{
    // The stage is the request that fails: the fetch, the push of a new batch, or the repeated
    // push of a batch left over from an earlier run. The last column says whether a batch is still
    // stored afterwards.
    QTest::addColumn<QString>("stage");
    QTest::addColumn<int>("status"); // 0: a network error
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<bool>("pendingKept");

    const QByteArray featureOff = R"({"error":{"code":"feature_off"}})";
    QTest::newRow("fetch feature off") << "fetch" << 403 << featureOff << Outcome::notPermitted() << false;
    QTest::newRow("fetch 500") << "fetch" << 500 << QByteArray() << Outcome::failed(R"(fetch: failed("HTTP 500"))") << false;
    QTest::newRow("fetch network") << "fetch" << 0 << QByteArray() << Outcome::failed("fetch: offline") << false;
    // The server has clearly refused the batch, so it is dropped; the same goes for the two rows
    // with status 400.
    QTest::newRow("push feature off") << "push" << 403 << featureOff << Outcome::notPermitted() << false;
    QTest::newRow("push bad request") << "push" << 400 << QByteArray(R"({"error":"invalid_value"})")
                                      << Outcome::failed(R"(push: badRequest("invalid_value"))") << false;
    QTest::newRow("push conflict") << "push" << 400 << QByteArray(R"({"error":"mutation_conflict"})")
                                   << Outcome::failed("push: mutationConflict") << false;
    // The batch is kept after a 401 or a network error, so that a later run can send it again with
    // the same id.
    QTest::newRow("push 401") << "push" << 401 << QByteArray() << Outcome::failed("push: unauthorized") << true;
    QTest::newRow("push network") << "push" << 0 << QByteArray() << Outcome::failed("push: offline") << true;
    // Unlike the refusal of a new batch with the same reply, this one leaves the older batch in
    // the ledger.
    QTest::newRow("re-push feature off") << "repush" << 403 << featureOff << Outcome::notPermitted() << true;
    QTest::newRow("re-push 502") << "repush" << 502 << QByteArray() << Outcome::failed(R"(pending: failed("HTTP 502"))") << true;
}

void SettingsSyncEngineTest::failures()
{
    QFETCH(QString, stage);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(Outcome, outcome);
    QFETCH(bool, pendingKept);

    Device device;
    device.preferences->setValue(SettingsKeys::kDictationJoinerKey, false);
    const auto failure = status ? ScriptedSettingsBackend::fail(SettingsSyncTransportError::from(status, body))
                                : ScriptedSettingsBackend::fail(std::runtime_error("offline"));
    // This stage needs two runs. The first fails offline just to leave a batch in the ledger, and
    // the run checked below then meets the failure under test.
    if (stage == QLatin1String("repush")) {
        device.backend.pushes = {ScriptedSettingsBackend::fail(std::runtime_error("offline"))};
        (void)device.run();
        device.backend.pushes = {failure};
    } else if (stage == QLatin1String("fetch")) {
        device.backend.fetches = {failure};
    } else {
        device.backend.pushes = {failure};
    }
    QCOMPARE(device.run(), outcome);
    // In the fetch rows the run ends before a batch is made, so there is nothing to keep.
    QCOMPARE(device.ledger().pending.has_value(), pendingKept);
    QVERIFY(!device.engine->isRunning());
}

void SettingsSyncEngineTest::implicitWhenUnsetIsNeverPushed()
{
    Synthetic settings(2, true);
    Device device(settings.adapters, settings.definitions);
    // Nothing is set and nothing is agreed, so there is nothing to report.
    QCOMPARE(device.engine->fingerprint(QStringLiteral("account-A")), std::nullopt);
    device.backend.fetches = {ScriptedSettingsBackend::answer(serverList(3, {{"s02", "true"}}))};

    QCOMPARE(device.run(), Outcome::synced({"s02"}, {}));
    // Taking part in a run must not turn an unset setting into an explicit one. Only s02, for
    // which the server had a different value, gets written.
    QCOMPARE(settings.values[QStringLiteral("s01")], std::nullopt);
    QCOMPARE(settings.values[QStringLiteral("s02")], true);
    QVERIFY(device.backend.pushed.isEmpty());
}

void SettingsSyncEngineTest::fingerprint()
{
    Device device;
    const QString account = QStringLiteral("account-A");
    // An empty result means that the device has nothing of its own to send.
    QCOMPARE(device.engine->fingerprint(account), std::nullopt);
    device.preferences->setValue(SettingsKeys::kDictationJoinerKey, true); // explicit, but the default
    QCOMPARE(device.engine->fingerprint(account), std::nullopt);
    device.preferences->setValue(SettingsKeys::kDictationJoinerKey, false);
    device.preferences->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("ja"));
    // The entries have the form key=JSON, joined by a bar. The language comes first although it
    // was set last, so the order does not depend on when the values were set.
    QCOMPARE(device.engine->fingerprint(account), QStringLiteral(R"(app.uiLanguage="ja"|dictation.joiner=false)"));
    QCOMPARE(device.engine->fingerprint(std::nullopt), QStringLiteral(R"(app.uiLanguage="ja"|dictation.joiner=false)"));

    // Against this account's agreement: only what differs from it counts, and a batch in flight.
    SettingsSyncLedger ledger;
    ledger.account = shortSHA256Hex(account);
    ledger.base.emplace(QStringLiteral("dictation.joiner"), SettingValue::boolean(false));
    // The device has not set this one and reads true, its default. It still has to appear below
    // because it differs from the agreed false, while the joiner drops out because it now equals
    // its agreement.
    ledger.base.emplace(QStringLiteral("desktop.interactionSounds"), SettingValue::boolean(false));
    // The change list is empty because only the id of the batch goes into the fingerprint.
    ledger.pending = SettingsMutation{QStringLiteral("M-1"), {}};
    device.saveLedger(ledger);
    QCOMPARE(device.engine->fingerprint(account),
             QStringLiteral(R"(app.uiLanguage="ja"|desktop.interactionSounds=true|pending=M-1)"));
    // Another account's ledger is ignored.
    QCOMPARE(device.engine->fingerprint(QStringLiteral("account-B")), QStringLiteral(R"(app.uiLanguage="ja"|dictation.joiner=false)"));
    // Reading never writes.
    QCOMPARE(device.ledger(), ledger);
}

void SettingsSyncEngineTest::syncSwitch()
{
    auto preferences = Preferences::inMemory();
    QCOMPARE(settingsSyncRevision(preferences.get()), 0);
    QVERIFY(isSettingsSyncEnabled(preferences.get()));
    // The switch is on by default, so this changes nothing and must not write a revision. A
    // needless step in the revision would interrupt a run in progress.
    setSettingsSyncEnabled(true, preferences.get());
    QCOMPARE(preferences->contains(SettingsSyncSwitch::kRevisionKey), false);
    setSettingsSyncEnabled(false, preferences.get());
    // While the switch is off there is no revision at all, which lets one call answer both whether
    // syncing is allowed and whether the switch was touched.
    QCOMPARE(settingsSyncRevision(preferences.get()), std::nullopt);
    QVERIFY(!isSettingsSyncEnabled(preferences.get()));
    setSettingsSyncEnabled(true, preferences.get());
    // Two real changes, off and on, bring the revision from 0 to 2. A run that started at 0 can
    // therefore tell that the switch was off in between.
    QCOMPARE(settingsSyncRevision(preferences.get()), 2);
    // Something other than a Boolean counts as on.
    preferences->setValue(SettingsSyncSwitch::kEnabledKey, QStringLiteral("false"));
    QVERIFY(isSettingsSyncEnabled(preferences.get()));
    // The value was written past the setter, so the revision did not move.
    QCOMPARE(settingsSyncRevision(preferences.get()), 2);
    // Without preferences the switch behaves as if it had not been touched: on, with revision 0.
    QCOMPARE(settingsSyncRevision(nullptr), 0);
    QVERIFY(isSettingsSyncEnabled(nullptr));
}

// The moc include that follows is needed because the class with Q_OBJECT is defined in a source
// file and not in a header.
VELOR_TEST(SettingsSyncEngineTest)
#include "SettingsSyncEngineTest.moc"
