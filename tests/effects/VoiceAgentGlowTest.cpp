// The voice dialog orb's glow: its look from the remote configuration and the account's switch,
// reloaded on every new configuration, and its layers.

#include "GraphicsDriver.h"

#include "effects/VoiceAgentLook.h"
#include "effects/VoiceFlowCanvas.h"
#include "platform/preferences/Preferences.h"
#include "remoteconfig/RemoteConfig.h"
#include "window/StatsStoring.h"

#include "fakes/FakeReduceMotion.h"
#include "fakes/FakeTime.h"
#include "support/TestRegistry.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

// Makes the colour list known to Qt's type system, so that palettes can travel through addColumn
// and QFETCH.
Q_DECLARE_METATYPE(QList<QColor>)

namespace {

// An account store whose record the test sets by hand. An unset record stands for no account, and
// refresh changes nothing, so the value stays as the test left it.
class SwitchedStatsStore final : public StatsStoring {
public:
    std::optional<Entitlements> record;
    [[nodiscard]] std::optional<Entitlements> entitlements() const override { return record; }
    // The co_return is what makes this empty body a coroutine and so gives the caller a task that
    // can be awaited.
    QCoro::Task<> refresh() override { co_return; }
};

// Wraps a motion object in a whole glow configuration with a fixed "ask" palette. The argument is
// pasted in as raw JSON, so it must be a complete value; an empty string would leave the text
// malformed, which is why the caller skips this for rows without a configuration.
RemoteConfig configWith(const char *motionJson)
{
    RemoteConfig config;
    config.spaceHoldGlow = RemoteSpaceHoldGlowConfig::decode(
        Json::parseOrThrow(QByteArray(R"({"motion": )") + motionJson + R"(, "modePalettes": {"ask": {"colors": ["#101010"], "darkColors": ["#FF0000", "#00FF00", "#0000FF", "#FFFFFF"]}}})"));
    return config;
}

// Unpacks the variants in order. An entry that holds no colour becomes an invalid QColor instead
// of vanishing, so it shows up as a mismatch in the comparison.
QList<QColor> colorsOf(const QVariantList &values)
{
    QList<QColor> colors;
    for (const QVariant &value : values)
        colors.append(value.value<QColor>());
    return colors;
}

} // namespace

class VoiceAgentGlowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { pinGraphicsDriver(); }
    // Runs before every data row, not just once per test function, so no row sees the preferences
    // or the cached configuration of the one before.
    void init()
    {
        m_preferences = Preferences::inMemory();
        Preferences::setStandard(m_preferences.get());
        RemoteConfig::resetCacheForTesting();
    }
    void cleanup()
    {
        // The store is a local of the test function, so the shared pointer to it must not stay set
        // for the next row. Cleanup also runs after a failed check has left the test early.
        VoiceAgentLook::setStatsStore(nullptr);
        RemoteConfig::resetCacheForTesting();
        // The standard pointer is taken back before the object behind it is freed.
        Preferences::setStandard(nullptr);
        m_preferences.reset();
    }

    void lookFromTheConfiguration_data()
    {
        QTest::addColumn<QString>("config"); // motion JSON; empty: no cached configuration
        QTest::addColumn<QString>("waveGlowSwitch"); // empty: no account record
        QTest::addColumn<float>("wave");
        QTest::addColumn<bool>("aurora");
        QTest::addColumn<float>("strength");
        QTest::addColumn<float>("duration");
        QTest::addColumn<QList<QColor>>("colors");

        // The palette expected with nothing cached. Its first colour, A88BFF, is also what
        // glowView expects without an override.
        const QList<QColor> askDark{QColor(0xA8, 0x8B, 0xFF), QColor(0x6F, 0xA0, 0xFF), QColor(0xD9, 0x8A, 0xE6),
                                    QColor(0x8A, 0x96, 0xFF)};
        // The darkColors from configWith; its single light colour, #101010, is not expected in any
        // row.
        const QList<QColor> remote{QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 255)};
        const QString waveAurora = QStringLiteral(R"({"style": "flow", "look": "aurora", "intensity": "strong", "duration": 0.9, "entries": {"agent": "wave"}})");
        QTest::newRow("nothing cached") << QString() << QString() << 0.0f << false << 1.0f << 0.6f << askDark;
        QTest::newRow("agent wave, no account") << waveAurora << QString() << 1.0f << true << 1.25f << 0.9f << remote;
        QTest::newRow("agent wave, switch on") << waveAurora << QStringLiteral("on") << 1.0f << true << 1.25f << 0.9f
                                               << remote;
        // The switch takes back wave, strength and duration (1, 1.25, 0.9 become 0, 1, 0.6), while
        // the aurora look and the remote colours stay.
        QTest::newRow("switch off: defaults but the look")
            << waveAurora << QStringLiteral("off") << 0.0f << true << 1.0f << 0.6f << remote;
    }

    void lookFromTheConfiguration()
    {
        QFETCH(QString, config);
        QFETCH(QString, waveGlowSwitch);
        QFETCH(float, wave);
        QFETCH(bool, aurora);
        QFETCH(float, strength);
        QFETCH(float, duration);
        QFETCH(QList<QColor>, colors);

        // Declared before the look, so it is destroyed after it.
        SwitchedStatsStore stats;
        // An empty column leaves the record unset, which is a different case from a record whose
        // switch is "off".
        if (!waveGlowSwitch.isEmpty()) {
            Entitlements record;
            record.features = std::map<QString, QString>{{QStringLiteral("voiceWaveGlow"), waveGlowSwitch}};
            stats.record = record;
        }
        VoiceAgentLook::setStatsStore(&stats);
        VoiceAgentLook look;
        QSignalSpy changed(&look, &VoiceAgentLook::lookChanged);
        // Accounts for the first lookChanged. Storing the configuration below must bring the
        // second without another reload, and at once, since no event loop runs before the count is
        // checked.
        look.reload();
        if (!config.isEmpty()) {
            // A new configuration reaches a look already shown.
            RemoteConfig::storeCached(configWith(config.toUtf8().constData()));
            QCOMPARE(changed.count(), 2);
        }
        QCOMPARE(look.motion().wave, wave);
        QCOMPARE(look.motion().aurora, aurora);
        QCOMPARE(look.motion().strength, strength);
        QCOMPARE(look.motion().duration, duration);
        QCOMPARE(colorsOf(look.colors()), colors);
    }

    void paletteParsing_data()
    {
        QTest::addColumn<QStringList>("hex");
        QTest::addColumn<QList<QColor>>("colors");
        QTest::newRow("valid") << QStringList{"#123456"} << QList<QColor>{QColor(0x12, 0x34, 0x56)};
        // Two digits are read as one number, 0x12, which lands in the lowest byte: blue 18, with
        // red and green 0.
        QTest::newRow("short") << QStringList{"#12"} << QList<QColor>{QColor(0, 0, 0x12)};
        // Three unreadable entries give one white, not three, so the result matches that of an
        // empty list.
        QTest::newRow("nothing valid: white") << QStringList{"#zz", "#", ""} << QList<QColor>{QColor(Qt::white)};
        QTest::newRow("empty: white") << QStringList{} << QList<QColor>{QColor(Qt::white)};
    }

    void paletteParsing()
    {
        QFETCH(QStringList, hex);
        QFETCH(QList<QColor>, colors);
        QCOMPARE(colorsOf(VoiceAgentLook::parsePalette(hex)), colors);
    }

    // The orb's glow: round, white until loaded, the overrides kept, invisible while connecting.
    void glowView_data()
    {
        QTest::addColumn<QString>("properties");
        QTest::addColumn<QColor>("first"); // the canvas's first palette slot
        QTest::addColumn<bool>("trigger");
        // init has cleared the cache and this test stores nothing, so the expected colour is the
        // default palette's first.
        QTest::newRow("remote palette") << QString() << QColor(0xA8, 0x8B, 0xFF) << false;
        QTest::newRow("palette override") << QStringLiteral("paletteOverride: ['#00ff00']") << QColor(0, 255, 0) << false;
        // Unlike the palette override, this one does not appear in the palette slot: blue is set,
        // yet white is expected there.
        QTest::newRow("colour override") << QStringLiteral("colorOverride: '#0000ff'") << QColor(255, 255, 255) << false;
        QTest::newRow("pulses when listening") << QStringLiteral("pulsesWhenListening: true") << QColor(0xA8, 0x8B, 0xFF)
                                               << true;
    }

    void glowView()
    {
        QFETCH(QString, properties);
        QFETCH(QColor, first);
        QFETCH(bool, trigger);
        FakeTimeScope time;
        FakeReduceMotion reduceMotion;
        ReduceMotion::setShared(&reduceMotion);
        // Resets the shared pointer even when a check returns early. Declared after the fake, the
        // guard runs before the fake is destroyed.
        auto restore = qScopeGuard([] { ReduceMotion::setShared(nullptr); });
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.resize(240, 240);
        QQmlComponent component(&engine);
        // The row's properties fill the %1; an empty string still leaves a valid object.
        component.setData(QStringLiteral("import QtQuick\nimport Velor\nVoiceAgentGlow { size: 220; connecting: true; %1 }")
                              .arg(properties)
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/VoiceAgentGlowTest.qml")));
        // setParentItem below sets only the visual parent, so this pointer keeps ownership.
        // Declared last of the QML objects, it deletes the item while the window and the engine
        // still exist.
        std::unique_ptr<QQuickItem> glow(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(glow, qPrintable(component.errorString()));
        glow->setParentItem(window.contentItem());
        QCOMPARE(glow->opacity(), 0.0); // connecting

        auto *canvas = glow->findChild<VoiceFlowCanvas *>();
        QVERIFY(canvas);
        QVERIFY(canvas->isRound());
        const QColor want = first;
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(canvas->renderer().color, (VoiceFloat4{float(want.redF()), float(want.greenF()), float(want.blueF()), 1}));
        // The loader must exist in every row; only its active flag follows pulsesWhenListening,
        // and it is expected to be set even while connecting.
        auto *loader = glow->findChild<QObject *>(QStringLiteral("waveTrigger"));
        QVERIFY(loader);
        QCOMPARE(loader->property("active").toBool(), trigger);
    }

private:
    // Owns what setStandard receives as a bare pointer, so it has to live from init until cleanup
    // has unset that pointer.
    std::unique_ptr<Preferences> m_preferences;
};

#include "VoiceAgentGlowTest.moc"
VELOR_TEST(VoiceAgentGlowTest)
