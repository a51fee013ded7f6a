/*
 * Checks which renderer names count as software, when the environment has already settled the
 * backend, how an answer is cached under a configuration key, what changes that key and how a
 * child's output becomes an answer. One convention runs through it: an empty byte array is an
 * answer and means no OpenGL, while nullopt means nothing was learnt. No state passes between the
 * tests; those that need files make a temporary home of their own.
 */
#include "app/QuickBackendChoice.h"

#include "platform/system/GraphicsDrivers.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

class QuickBackendChoiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void softwareRenderers_data()
    {
        QTest::addColumn<QByteArray>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
        QTest::newRow("softpipe") << QByteArray("softpipe") << true;
        QTest::newRow("old swrast") << QByteArray("Software Rasterizer") << true;
        QTest::newRow("no OpenGL") << QByteArray() << true;
        QTest::newRow("Intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
        // Names LLVM and a version just as the llvmpipe row does, yet is a real card: a match on
        // "LLVM" alone would send it to software.
        QTest::newRow("AMD") << QByteArray("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)") << false;
        QTest::newRow("virtual GPU") << QByteArray("virgl (Intel(R) Iris(R) Xe Graphics)") << false;
    }
    void softwareRenderers()
    {
        QFETCH(QByteArray, renderer);
        QFETCH(bool, software);
        QCOMPARE(QuickBackendChoice::isSoftwareRenderer(renderer), software);
    }

    void environmentKeepsItsOwnChoice()
    {
        QProcessEnvironment environment;
        QVERIFY(!QuickBackendChoice::environmentChooses(environment));
        // Set but empty counts as unset, the same as the empty environment above.
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QString());
        QVERIFY(!QuickBackendChoice::environmentChooses(environment));
        environment.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
        QVERIFY(QuickBackendChoice::environmentChooses(environment));
        // Without the clear, QSG_RHI_BACKEND would still be there and the last check would pass
        // whatever QT_QUICK_BACKEND did.
        environment.clear();
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        QVERIFY(QuickBackendChoice::environmentChooses(environment));
    }

    // The renderer is asked of the probe once per configuration; a failed probe is asked again
    // next time; a few configurations are kept, the newest first; an unreadable cache is asked anew.
    void rendererIsAskedOncePerConfiguration()
    {
        TestHelpers::TemporaryHome home;
        const QString cache = home.filePath(QStringLiteral("cache/velor/opengl-renderers.json"));
        int asked = 0;
        std::optional<QByteArray> answer = QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)");
        const auto probe = [&] {
            ++asked;
            return answer;
        };
        auto look = [&](const QString &key) { return QuickBackendChoice::renderer(cache, key, probe); };

        QCOMPARE(look(QStringLiteral("a"))->cached, false);
        const auto again = look(QStringLiteral("a"));
        QCOMPARE(again->cached, true);
        QCOMPARE(again->name, QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)"));
        QCOMPARE(asked, 1);

        answer = QByteArray(); // no OpenGL at all: an answer too
        QCOMPARE(look(QStringLiteral("b"))->name, QByteArray());
        QCOMPARE(look(QStringLiteral("b"))->cached, true);
        QCOMPARE(look(QStringLiteral("a"))->cached, true);
        QCOMPARE(asked, 2);

        // A probe with no answer leaves nothing in the cache: both looks at c run it, 2 + 2 = 4.
        answer.reset();
        QCOMPARE(look(QStringLiteral("c")), std::nullopt);
        QCOMPARE(look(QStringLiteral("c")), std::nullopt);
        QCOMPARE(asked, 4);

        answer = QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)");
        // c misses here too, as its failures were not kept, so four looks make four probes: 4 + 4
        // = 8.
        for (const char *key : {"c", "d", "e", "f"})
            QVERIFY(!look(QString::fromLatin1(key))->cached);
        QCOMPARE(asked, 8);
        // c is the first stored of these four and still hits, so at least four entries are kept;
        // a, stored before them, is gone. Its miss is the one new probe, 8 + 1 = 9.
        QVERIFY(look(QStringLiteral("c"))->cached);
        QVERIFY(!look(QStringLiteral("a"))->cached); // the oldest went
        QCOMPARE(asked, 9);

        QFile file(cache);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Broken twice over: the array and the outer object are not closed, and the renderer is a
        // number. The first look must probe again, and the second hits because the new answer was
        // stored in spite of the bad file.
        file.write("{\"configurations\": [{\"key\": \"a\", \"renderer\": 7}");
        file.close();
        QVERIFY(!look(QStringLiteral("a"))->cached);
        QVERIFY(look(QStringLiteral("a"))->cached);
        QVERIFY(!(QFileInfo(cache).permissions() & (QFile::ReadGroup | QFile::ReadOther)));
    }

    // The configuration changes with a driver file that is replaced, added or removed and with the
    // variables that pick a driver, not with anything else.
    void configurationFollowsTheDrivers()
    {
        TestHelpers::TemporaryHome home;
        const QString libraries = home.filePath(QStringLiteral("lib"));
        QDir().mkpath(libraries + QStringLiteral("/dri"));
        auto put = [&](const QString &name, const QByteArray &bytes, const QDateTime &time) {
            QFile file(libraries + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
            QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
        };
        const QDateTime installed = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        put(QStringLiteral("libGLX_mesa.so.0"), "mesa", installed);
        put(QStringLiteral("libQt6Core.so.6"), "qt", installed);
        put(QStringLiteral("dri/swrast_dri.so"), "swrast", installed);
        // The part after the bar is a file name pattern: libGLX_mesa.so.0 matches it and
        // libQt6Core.so.6 in the same folder does not. The second entry has no pattern, and both
        // swrast_dri.so and iris_dri.so count there.
        const QStringList folders{libraries + QStringLiteral("|libGLX_*.so.0"), libraries + QStringLiteral("/dri")};
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home.path());
        const QString key = GraphicsDrivers::configurationKey(environment, folders);
        QCOMPARE(GraphicsDrivers::configurationKey(environment, folders), key);

        put(QStringLiteral("libQt6Core.so.6"), "another qt", installed.addDays(1));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        QCOMPARE(GraphicsDrivers::configurationKey(environment, folders), key);

        put(QStringLiteral("dri/swrast_dri.so"), "swrast", installed.addDays(1));
        const QString upgraded = GraphicsDrivers::configurationKey(environment, folders);
        QVERIFY(upgraded != key);
        // iris gets the old time, so the new key has to come from the extra file and not from a
        // newer date.
        put(QStringLiteral("dri/iris_dri.so"), "iris", installed);
        const QString added = GraphicsDrivers::configurationKey(environment, folders);
        QVERIFY(added != upgraded);
        QVERIFY(QFile::remove(libraries + QStringLiteral("/dri/iris_dri.so")));
        // Back to the earlier key: it describes the files present now, not the steps that led
        // there, so the folder's own changed time must not enter it.
        QCOMPARE(GraphicsDrivers::configurationKey(environment, folders), upgraded);
        environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        QVERIFY(GraphicsDrivers::configurationKey(environment, folders) != upgraded);
    }

    // A child that fails, hangs or says nothing gives no answer; one that answers gives its line.
    // Only the hanging child meets the time-out: the others end by themselves.
    void childAnswers_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<std::optional<QByteArray>>("answer");
        QTest::newRow("renderer") << "echo 'llvmpipe (LLVM 15.0.6, 256 bits)'" << std::optional(QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)"));
        // A bare echo prints a line end, so there is a line and it is empty; the "nothing" row
        // prints no byte at all and gives nullopt.
        QTest::newRow("no OpenGL") << "echo" << std::optional(QByteArray());
        QTest::newRow("crashed") << "echo partial; kill -SEGV $$" << std::optional<QByteArray>();
        QTest::newRow("failed") << "echo llvmpipe; exit 3" << std::optional<QByteArray>();
        QTest::newRow("nothing") << "true" << std::optional<QByteArray>();
        // exec makes sleep take the shell's place, so the process that hangs is the started child
        // itself.
        QTest::newRow("hangs") << "exec sleep 60" << std::optional<QByteArray>();
    }
    void childAnswers()
    {
        QFETCH(QString, script);
        QFETCH(std::optional<QByteArray>, answer);
        // The short limit goes by the word sleep in the script, so a new hanging row must contain
        // it. The others get the long limit so that a slow machine does not turn an answer into
        // none.
        const int timeoutMs = script.contains(QStringLiteral("sleep")) ? 500 : TestHelpers::kSettleTimeoutMs;
        QCOMPARE(GraphicsDrivers::rendererFromChild(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, timeoutMs), answer);
    }
};

VELOR_TEST(QuickBackendChoiceTest)
#include "QuickBackendChoiceTest.moc"
