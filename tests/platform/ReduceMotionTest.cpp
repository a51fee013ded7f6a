// GNOME's animation switch through the real GSettings keyfile backend in a private configuration
// folder: the `gsettings` tool writes the key as the desktop would, and the setting follows.

#include "platform/accessibility/linux/GSettingsReduceMotion.h"

#include "support/TestRegistry.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The cases share one stored key in the private folder, so those that depend on it write it
// themselves before building the object they look at.
class ReduceMotionTest : public QObject {
    Q_OBJECT

private:
    // The environment points GLib and the tool at this folder for the whole run, so it has to live
    // as long as the test object, not one case.
    QTemporaryDir m_config;

    // True only when the tool ended by itself with status 0 within 30 seconds; one that could not
    // be started also gives false.
    static bool setAnimations(bool enabled)
    {
        QProcess gsettings;
        gsettings.start(QStringLiteral("gsettings"), {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"),
                                                     QStringLiteral("enable-animations"),
                                                     enabled ? QStringLiteral("true") : QStringLiteral("false")});
        return gsettings.waitForFinished(30'000) && gsettings.exitStatus() == QProcess::NormalExit && gsettings.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
            QSKIP("REDUCE MOTION TEST SKIPPED: gsettings is not installed");
        QVERIFY(m_config.isValid());
        // Read by GLib on first use, and inherited by the gsettings tool.
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }

    void followsTheDesktopsAnimationSwitch()
    {
        // Writing true first makes the later write of false a real change, whatever the key held
        // before.
        QVERIFY(setAnimations(true));
        GSettingsReduceMotion motion;
        if (!motion.isAvailable())
            QSKIP("REDUCE MOTION TEST SKIPPED: the schema org.gnome.desktop.interface is not installed");
        QCOMPARE(motion.isReduced(), false);

        // The spy is in place before the write so the signal can't be missed. Its count adds up: 1
        // after switching off, 2 after switching on again. The two values are opposites,
        // animations off meaning motion reduced.
        QSignalSpy changed(&motion, &ReduceMotion::reducedChanged);
        QVERIFY(setAnimations(false));
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 20'000);
        QCOMPARE(motion.isReduced(), true);

        QVERIFY(setAnimations(true));
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 20'000);
        QCOMPARE(motion.isReduced(), false);
    }

    void readsTheStoredValueAtStart()
    {
        // Stored before the object exists, so the value has to come from its own reading and not
        // from a change it watched.
        QVERIFY(setAnimations(false));
        GSettingsReduceMotion motion;
        if (!motion.isAvailable())
            QSKIP("REDUCE MOTION TEST SKIPPED: the schema org.gnome.desktop.interface is not installed");
        QTRY_COMPARE_WITH_TIMEOUT(motion.isReduced(), true, 20'000);
        // Leaves animations on in the shared folder for whatever runs next.
        QVERIFY(setAnimations(true));
    }

    void withoutTheSchemaMotionIsNeverReduced()
    {
        GSettingsReduceMotion motion(QStringLiteral("org.velor.test.no-such-schema"));
        QVERIFY(!motion.isAvailable());
        QCOMPARE(motion.isReduced(), false);
    }
};

#include "ReduceMotionTest.moc"
VELOR_TEST(ReduceMotionTest)
