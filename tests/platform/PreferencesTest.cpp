#include "platform/preferences/Preferences.h"

#include "fakes/FakeTime.h"
#include "support/SyncWatch.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

Q_DECLARE_METATYPE(PreferenceValue)

namespace {

const char *const kQuitChildVariable = "VELOR_PREFERENCES_QUIT_CHILD";
const QString kQuitKey = QStringLiteral("velor.test.changedBeforeQuit");

constexpr std::chrono::milliseconds kSettle{TestHelpers::kSettleTimeoutMs};

} // namespace


class PreferencesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTripAcrossRestart_data()
    {
        QTest::addColumn<PreferenceValue>("value");
        QTest::newRow("bool true") << PreferenceValue(true);
        QTest::newRow("bool false") << PreferenceValue(false);
        QTest::newRow("int 0") << PreferenceValue(qint64(0));
        QTest::newRow("int 1") << PreferenceValue(qint64(1));
        QTest::newRow("int max") << PreferenceValue(std::numeric_limits<qint64>::max());
        QTest::newRow("int min") << PreferenceValue(std::numeric_limits<qint64>::min());
        QTest::newRow("double 1.0") << PreferenceValue(1.0);
        QTest::newRow("double 0.1") << PreferenceValue(0.1);
        QTest::newRow("double nan") << PreferenceValue(std::nan(""));
        QTest::newRow("double -inf") << PreferenceValue(-INFINITY);
        QTest::newRow("string false") << PreferenceValue(QStringLiteral("false"));
        QTest::newRow("string empty") << PreferenceValue(QString());
        QTest::newRow("string cjk emoji") << PreferenceValue(QStringLiteral("简体中文 👍🏽"));
        QTest::newRow("data") << PreferenceValue(QByteArray("\x00\x01\xff", 3));
        QTest::newRow("date") << PreferenceValue(PreferenceDate{789.25});
        QTest::newRow("date nan") << PreferenceValue(PreferenceDate{std::nan("")});
        QTest::newRow("array mixed")
            << PreferenceValue(PreferenceValue::Array{PreferenceValue(true), PreferenceValue(qint64(2)),
                                                      PreferenceValue(QStringLiteral("x"))});
        QTest::newRow("dictionary nested")
            << PreferenceValue(PreferenceValue::Dictionary{
                   {QStringLiteral("a"), PreferenceValue(1.5)},
                   {QStringLiteral("b"), PreferenceValue(PreferenceValue::Array{PreferenceValue(false)})}});
    }

    void roundTripAcrossRestart()
    {
        QFETCH(PreferenceValue, value);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("domain.json"));
        {
            auto preferences = Preferences::openFile(path);
            preferences->setValue(QStringLiteral("k"), value);
        } // destruction writes the file
        auto reopened = Preferences::openFile(path);
        const auto stored = reopened->object(QStringLiteral("k"));
        QVERIFY(stored.has_value());
        QCOMPARE(int(stored->type()), int(value.type()));
        QVERIFY(*stored == value);
    }

    // Absent, false, "false" and 0 are four different things, and a typed read of one kind never
    // answers for another.
    void kindsStayApart_data()
    {
        QTest::addColumn<PreferenceValue>("value");
        QTest::addColumn<bool>("isBool");
        QTest::addColumn<bool>("isInt");
        QTest::addColumn<bool>("isString");
        QTest::newRow("false") << PreferenceValue(false) << true << false << false;
        QTest::newRow("0") << PreferenceValue(qint64(0)) << false << true << false;
        QTest::newRow("\"false\"") << PreferenceValue(QStringLiteral("false")) << false << false << true;
    }

    void kindsStayApart()
    {
        QFETCH(PreferenceValue, value);
        QFETCH(bool, isBool);
        QFETCH(bool, isInt);
        QFETCH(bool, isString);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("domain.json"));
        Preferences::openFile(path)->setValue(QStringLiteral("k"), value);
        auto preferences = Preferences::openFile(path);
        QCOMPARE(preferences->boolValue(QStringLiteral("k")).has_value(), isBool);
        QCOMPARE(preferences->intValue(QStringLiteral("k")).has_value(), isInt);
        QCOMPARE(preferences->stringValue(QStringLiteral("k")).has_value(), isString);
        QVERIFY(!preferences->contains(QStringLiteral("absent")));
        QVERIFY(!preferences->boolValue(QStringLiteral("absent")).has_value());
    }

    void removeSurvivesRestart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("domain.json"));
        {
            auto preferences = Preferences::openFile(path);
            preferences->setValue(QStringLiteral("a"), true);
            preferences->setValue(QStringLiteral("b"), true);
            QVERIFY(preferences->flush());
            preferences->remove(QStringLiteral("a"));
        }
        auto reopened = Preferences::openFile(path);
        QVERIFY(!reopened->contains(QStringLiteral("a")));
        QVERIFY(reopened->contains(QStringLiteral("b")));
    }

    // A date from the file that is no time reads as an invalid moment, never as a wrapped number.
    void dateThatIsNoTimeIsInvalid_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::newRow("nan") << std::nan("");
        QTest::newRow("inf") << double(INFINITY);
        QTest::newRow("-inf") << double(-INFINITY);
        QTest::newRow("past 64-bit milliseconds") << 1e300;
        QTest::newRow("before 64-bit milliseconds") << -1e17;
    }

    void dateThatIsNoTimeIsInvalid()
    {
        QFETCH(double, seconds);
        QVERIFY(!PreferenceDate{seconds}.toDateTime().isValid());
        QCOMPARE(PreferenceDate{789.25}.toDateTime(),
                 QDateTime::fromMSecsSinceEpoch(qint64((789.25 + PreferenceDate::kSecondsFrom1970To2001) * 1000), Qt::UTC));
    }

    void signalsOnlyOnChange()
    {
        auto preferences = Preferences::inMemory();
        QSignalSpy changed(preferences.get(), &Preferences::valueChanged);
        QSignalSpy any(preferences.get(), &Preferences::didChange);
        preferences->setValue(QStringLiteral("k"), true);
        preferences->setValue(QStringLiteral("k"), true);  // same value: quiet
        preferences->setValue(QStringLiteral("k"), qint64(1)); // another kind: a change
        preferences->remove(QStringLiteral("k"));
        preferences->remove(QStringLiteral("k")); // nothing stored: quiet
        QCOMPARE(changed.count(), 3);
        QCOMPARE(any.count(), 3);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("k"));
    }

    // Writes are coalesced: nothing hits the disk at once, one write follows a burst.
    void writesAreCoalesced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("domain.json"));
        auto preferences = Preferences::openFile(path);
        for (int i = 0; i < 100; ++i)
            preferences->setValue(QStringLiteral("k"), qint64(i));
        QVERIFY(!QFile::exists(path));
        QTRY_VERIFY(QFile::exists(path));
        QCOMPARE(Preferences::openFile(path)->intValue(QStringLiteral("k")), std::optional<qint64>(99));
    }

    // A file that cannot be read at all is kept aside under a name with the time, and the domain
    // starts empty; a copy set aside before is never replaced, even within the same second.
    void unreadableFilesAreAllKeptAside_data()
    {
        QTest::addColumn<int>("secondsBetween");
        QTest::addColumn<QStringList>("names");
        // FakeClock's wall time, in the local time zone the names are written in.
        const QString stamp = QDateTime::fromMSecsSinceEpoch(FakeClock().nowMs()).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const QString later = QDateTime::fromMSecsSinceEpoch(FakeClock().nowMs() + 1000).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QTest::newRow("same second") << 0 << QStringList{stamp, stamp + QStringLiteral("-2")};
        QTest::newRow("a second apart") << 1 << QStringList{stamp, later};
    }
    void unreadableFilesAreAllKeptAside()
    {
        QFETCH(int, secondsBetween);
        QFETCH(QStringList, names);
        FakeClock clock;
        Clock::setShared(&clock);
        const auto restore = qScopeGuard([] { Clock::setShared(nullptr); });
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("domain.json"));
        const QList<QByteArray> damaged = {"{\"version\":1,\"values\":{\"k\":", "not json at all"};
        for (const QByteArray &bytes : damaged) {
            QVERIFY(TestHelpers::writeFile(path, bytes));
            auto preferences = Preferences::openFile(path);
            QVERIFY(preferences->keys().isEmpty());
            QVERIFY(!QFile::exists(path));
            clock.advance(std::chrono::seconds(secondsBetween));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("domain.json.corrupt-") + names.at(0), QStringLiteral("domain.json.corrupt-") + names.at(1)}));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(TestHelpers::readFile(path + QStringLiteral(".corrupt-") + names.at(i)), damaged.at(i));
    }

    // A value nested deeper than the store reads is skipped like any other unreadable value: the
    // values around it load and the file stays where it is.
    void deeplyNestedValueIsSkipped_data()
    {
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<QByteArray>("closing");
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("loads");
        const QByteArray arrayOpen = "{\"array\":[", arrayClose = "]}";
        const QByteArray dictOpen = "{\"dict\":{\"a\":", dictClose = "}}";
        for (const int levels : {63, 64, 65, 20000}) {
            QTest::addRow("arrays %d", levels) << arrayOpen << arrayClose << levels << (levels <= 64);
            QTest::addRow("dictionaries %d", levels) << dictOpen << dictClose << levels << (levels <= 64);
        }
    }

    void deeplyNestedValueIsSkipped()
    {
        QFETCH(QByteArray, opening);
        QFETCH(QByteArray, closing);
        QFETCH(int, levels);
        QFETCH(bool, loads);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("domain.json"));
        // The innermost dictionary needs a value.
        const QByteArray innermost = opening.startsWith("{\"dict\"") ? QByteArray("{\"int\":1}") : QByteArray();
        // Good values on both sides of the deep one, in the file's (sorted) key order.
        const QByteArray bytes = "{\"version\":1,\"values\":{\"consent\":{\"bool\":true},\"k\":" + opening.repeated(levels)
                                 + innermost + closing.repeated(levels) + ",\"onboarded\":{\"int\":7}}}";
        QVERIFY(TestHelpers::writeFile(path, bytes));
        auto preferences = Preferences::openFile(path);
        QCOMPARE(preferences->boolValue(QStringLiteral("consent")), std::optional<bool>(true));
        QCOMPARE(preferences->intValue(QStringLiteral("onboarded")), std::optional<qint64>(7));
        QCOMPARE(preferences->contains(QStringLiteral("k")), loads);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("domain.json")});
        QCOMPARE(TestHelpers::readFile(path), bytes);
    }

    void fileIsPrivate()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("domain.json"));
        Preferences::openFile(path)->setValue(QStringLiteral("k"), true);
        QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    // A change waits for no disk: the file is written on the domain's own thread, and the change,
    // flush() and the reads meanwhile all return while that thread is held in its sync.
    void changeWaitsForNoSync()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("domain.json"));
        auto preferences = Preferences::openFile(path);
        SyncWatch::Scope watch;
        {
            SyncWatch::Hold hold(kSettle);
            preferences->setValue(QStringLiteral("k"), qint64(1));
            QVERIFY(preferences->flush());
            QVERIFY2(!hold.heldTooLong(), "the change waited for the writer's sync");
            QTRY_COMPARE_WITH_TIMEOUT(hold.waiting(), 1, TestHelpers::kSettleTimeoutMs);
            preferences->setValue(QStringLiteral("k"), qint64(2));
            QVERIFY(preferences->flush());
            QCOMPARE(preferences->intValue(QStringLiteral("k")), std::optional<qint64>(2));
            QVERIFY2(!hold.heldTooLong(), "the change waited for the writer's sync");
        }
        QVERIFY(preferences->waitForWrites(QDeadlineTimer(kSettle)));
        QCOMPARE(Preferences::openFile(path)->intValue(QStringLiteral("k")), std::optional<qint64>(2));
        const QList<SyncWatch::Sync> syncs = watch.take();
        QCOMPARE(SyncWatch::pathsOnGuiThread(syncs), QStringList());
        QCOMPARE(SyncWatch::offGuiThread(syncs), 4); // two writes, each the file and its folder
    }

    // A write that fails is logged and told by the next flush(); the change stays in memory and the
    // next write lands it.
    void failedWriteIsTold()
    {
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("folder"));
        QVERIFY(TestHelpers::writeFile(blocker, "a file where the folder should be"));
        const QString path = blocker + QStringLiteral("/domain.json");
        auto preferences = Preferences::openFile(path);
        TestHelpers::LogCapture log;
        preferences->setValue(QStringLiteral("k"), true);
        QVERIFY(!preferences->waitForWrites(QDeadlineTimer(kSettle)));
        QVERIFY(log.contains(QStringLiteral("PREFS write failed")));
        QVERIFY(!preferences->flush());
        QCOMPARE(preferences->boolValue(QStringLiteral("k")), std::optional<bool>(true));

        QVERIFY(QFile::remove(blocker));
        QVERIFY(preferences->waitForWrites(QDeadlineTimer(kSettle)));
        QVERIFY(preferences->flush());
        QCOMPARE(Preferences::openFile(path)->boolValue(QStringLiteral("k")), std::optional<bool>(true));
    }

    // A change made just before the program ends is on disk at the next start: the application's
    // end waits for the writer, within the quit's bound, also when the disk is slow; when the disk
    // does not answer at all the end still comes, and says what it left.
    void changeBeforeQuitIsWritten_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<bool>("written");
        QTest::newRow("slow syncs") << QStringLiteral("slow") << true;
        QTest::newRow("syncs that never return") << QStringLiteral("stuck") << false;
    }
    void changeBeforeQuitIsWritten()
    {
        QFETCH(QString, disk);
        QFETCH(bool, written);
        TestHelpers::TemporaryHome home;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kQuitChildVariable), disk);
        env.insert(QStringLiteral("VELOR_TEST_KEEP_HOME"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("PreferencesQuitChild")});
        QVERIFY(child.waitForFinished(TestHelpers::kSettleTimeoutMs));
        const QByteArray errors = child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, errors.constData());
        QVERIFY2(errors.contains("PREFS changes not written at quit") != written, errors.constData());
        const auto reopened = Preferences::openFile(home.filePath(QStringLiteral("config/velor/ai.velor.mac.json")));
        QCOMPARE(reopened->intValue(kQuitKey), written ? std::optional<qint64>(7) : std::nullopt);
    }

    void writesFromOtherThreadsAreSafe()
    {
        auto preferences = Preferences::inMemory();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 500; ++i)
                    preferences->setValue(QStringLiteral("t%1.%2").arg(t).arg(i % 10), qint64(i));
            });
        }
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(preferences->keys().size(), 40);
        QCOMPARE(preferences->intValue(QStringLiteral("t3.9")), std::optional<qint64>(499));
    }
};

// The program side of changeBeforeQuitIsWritten: a change to the standard domain, then the end of
// the application, as a quit goes on after its event loop.
class PreferencesQuitChild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void changeThenEnd()
    {
        const QString disk = qEnvironmentVariable(kQuitChildVariable);
        if (disk.isEmpty())
            QSKIP("runs inside PreferencesTest");
        // In force past the test runner's end: the application's destructor is what is tested.
        static SyncWatch::Slowdown *const slow = disk == QLatin1String("slow") ? new SyncWatch::Slowdown(std::chrono::milliseconds(300)) : nullptr;
        static SyncWatch::Hold *const stuck = slow ? nullptr : new SyncWatch::Hold(std::chrono::hours(1));
        Q_UNUSED(stuck)
        Preferences::standard().setValue(kQuitKey, qint64(7));
    }
};

VELOR_TEST(PreferencesTest)
VELOR_TEST(PreferencesQuitChild)
#include "PreferencesTest.moc"
