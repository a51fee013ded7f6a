// The first run as a user meets it in the real `velor` program (tests/support DictationRoad):
// signed in without consent, the consent sheet shows; agreeing fetches the announcements and
// brings the tour, whose permission page shows what this desktop has; on the dictate
// step a tap of Right Ctrl, the spoken sentence through the test PulseAudio's pipe source and the
// fake backend's answer land in the practice editor of the program's own window, which solves the
// step (the green border and celebration line on screen). Finishing the tour stores both flags
// and the what's-new version; the dashboard's quick start opens the tour again and stores nothing.

#include "app/RootState.h"

#include "support/DictationRoad.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QtTest>

#include <memory>

// Fails the test with the screen and the program's log when the condition does not hold.
#define VERIFY_ON_SCREEN(...)                                                                        \
    do {                                                                                           \
        if (!(__VA_ARGS__)) {                                                                      \
            reportScreen();                                                                        \
            QFAIL(#__VA_ARGS__);                                                                   \
        }                                                                                          \
    } while (false)

namespace {

const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/onboarding");

// How many pixels of the picture are the practice page's green (#34C759), give or take blending.
int greenPixels(const QImage &picture)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (std::abs(pixel.red() - 0x34) < 24 && std::abs(pixel.green() - 0xC7) < 24 && std::abs(pixel.blue() - 0x59) < 24)
                ++count;
        }
    }
    return count;
}

} // namespace

class OnboardingLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DictationRoad> m_road;

    LaunchedVelor &velor() { return m_road->velor(); }
    // What the screen and the program's log showed, written in full (a failure's message is cut).
    void reportScreen() { qWarning().noquote() << velor().lastScreen() + m_road->output().right(4000); }
    // Clicks a button once no HUD panel is up: the dashboard's intro tip (a panel above every
    // window) stands over the middle of the sheets for a few seconds after signing in.
    bool click(const QString &name)
    {
        return QTest::qWaitFor([&] { return m_road->shownPanels().isEmpty(); }, LaunchedVelor::kTimeoutMs) && velor().click(name);
    }
    // Presses a button of the tour and waits for the step it leads to.
    bool pressTo(const QString &button, int step)
    {
        velor().readOutput();
        const qsizetype from = m_road->output().size();
        return click(button) && velor().waitForOutputAfter(from, "MAC-ONBOARDING step=" + QByteArray::number(step));
    }
    bool tapRightControl() { return m_road->key(DictationRoad::kRightControl, true) && m_road->key(DictationRoad::kRightControl, false); }
    QByteArray storedPreferences() const
    {
        QFile file(m_road->velor().folder(QStringLiteral("config/velor")) + QStringLiteral("/ai.velor.mac.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_road = std::make_unique<DictationRoad>();
        m_road->setHostWindow(false);
        const bool started = m_road->start([](Preferences &preferences) {
            preferences.remove(RootState::kDataConsentKey);
            preferences.remove(RootState::kOnboardingCompletedKey);
        });
        if (!started && !m_road->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("ONBOARDING LAUNCH TEST SKIPPED: ") + m_road->skipReason()));
        QVERIFY2(started, qPrintable(m_road->failure()));
    }

    void cleanupTestCase() { m_road.reset(); }

    void firstRunFromConsentToAPracticeRound()
    {
        // The consent sheet (answered as assistive technology does: a press reaches it even under
        // the intro tip), then the tour. Announcements are off until the terms are accepted, and
        // fetched once they are, without the bell being opened.
        QVERIFY(velor().requestsTo(QStringLiteral("/me/announcements")).isEmpty());
        VERIFY_ON_SCREEN(velor().press(QStringLiteral("同意并继续")));
        VERIFY_ON_SCREEN(velor().waitForOutput("MAC-CONSENT accepted=true"));
        VERIFY_ON_SCREEN(QTest::qWaitFor([&] { return !velor().requestsTo(QStringLiteral("/me/announcements")).isEmpty(); },
                                         LaunchedVelor::kTimeoutMs));
        VERIFY_ON_SCREEN(pressTo(QStringLiteral("开始体验"), 1));
        // The permission page as this desktop has it: the test's sound server offers its pipe as a
        // microphone and the accessibility layer is on, so nothing is missing.
        VERIFY_ON_SCREEN(velor().waitForScreen([](const QList<LaunchedVelor::Shown> &shown) {
            return LaunchedVelor::button(shown, QStringLiteral("下一步")) || LaunchedVelor::button(shown, QStringLiteral("先跳过"));
        }));
        QDir().mkpath(kShots);
        int shotStatus = -1;
        m_road->runOnDisplay(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), kShots + QStringLiteral("/launch-permissions.png")},
                             &shotStatus);
        QCOMPARE(shotStatus, 0);
        const bool granted = LaunchedVelor::button(velor().shownElements(), QStringLiteral("下一步")).has_value();
        VERIFY_ON_SCREEN(pressTo(granted ? QStringLiteral("下一步") : QStringLiteral("先跳过"), 2));

        // The dictate step: the editor holds the focus; a tap starts the round, another ends it.
        VERIFY_ON_SCREEN(velor().waitForFocusedField());
        m_road->answerDictations(QStringLiteral("我大概十分钟后到。"));
        velor().readOutput();
        const qsizetype from = m_road->output().size();
        QVERIFY(tapRightControl());
        VERIFY_ON_SCREEN(velor().waitForOutputAfter(from, "audioStarted="));
        m_road->feeder().speak(m_road->speech());
        QVERIFY(QTest::qWaitFor([&] { return m_road->feeder().done(); }, LaunchedVelor::kTimeoutMs));
        QTest::qWait(500); // the user's pause after the last word; the pipe carries silence meanwhile
        QVERIFY(tapRightControl());
        VERIFY_ON_SCREEN(velor().waitForOutputAfter(from, "MAC-ONBOARDING practice solved step=2 length=" +
                                                             QByteArray::number(QStringLiteral("我大概十分钟后到。").size())));
        QCOMPARE(velor().requestsTo(QStringLiteral("/dictate")).size(), 1);

        // The green border and the celebration line are on screen.
        QDir().mkpath(kShots);
        const QString shot = kShots + QStringLiteral("/launch-dictate-solved.png");
        QImage picture;
        QVERIFY(QTest::qWaitFor([&] {
            int status = -1;
            m_road->runOnDisplay(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot}, &status);
            return status == 0 && picture.load(shot) && greenPixels(picture) > 400;
        }, LaunchedVelor::kTimeoutMs));

        // On through the tour to its end, which stores both flags and the what's-new version.
        VERIFY_ON_SCREEN(pressTo(QStringLiteral("下一步"), 3));
        for (int step = 4; step <= 7; ++step)
            VERIFY_ON_SCREEN(pressTo(QStringLiteral("跳过这步"), step));
        VERIFY_ON_SCREEN(pressTo(QStringLiteral("下一步"), 8));
        // The start button ends the closing page, below the sheet's fold: the wheel scrolls to it.
        QPoint middle;
        for (const LaunchedVelor::Shown &element : velor().shownElements()) {
            if (element.role == 23 && element.name == QLatin1String("Velor")) // the main window's frame
                middle = element.extents.center();
        }
        QVERIFY(!middle.isNull());
        QVERIFY(velor().x().xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y()),
                                     QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("20"), QStringLiteral("5")}));
        VERIFY_ON_SCREEN(click(QStringLiteral("开始用吧")));
        std::optional<bool> completed;
        QVERIFY(QTest::qWaitFor([&] {
            completed = velor().preferences()->boolValue(RootState::kOnboardingCompletedKey);
            return completed.has_value();
        }, LaunchedVelor::kTimeoutMs));
        QCOMPARE(completed, std::optional<bool>(true));
        const auto stored = velor().preferences();
        QCOMPARE(stored->boolValue(RootState::kDataConsentKey), std::optional<bool>(true));
        QVERIFY(stored->stringValue(RootState::kWhatsNewSeenVersionKey).has_value());
    }

    // The dashboard's quick start opens the tour at its welcome page; skipping closes it and
    // nothing is written.
    void quickStartOpensTheTourAgain()
    {
        const QByteArray before = storedPreferences();
        QVERIFY(!before.isEmpty());
        VERIFY_ON_SCREEN(click(QStringLiteral("快速上手")));
        VERIFY_ON_SCREEN(velor().waitForScreen([](const QList<LaunchedVelor::Shown> &shown) {
            return LaunchedVelor::button(shown, QStringLiteral("开始体验")).has_value();
        }));
        VERIFY_ON_SCREEN(click(QStringLiteral("跳过")));
        VERIFY_ON_SCREEN(velor().waitForScreen([](const QList<LaunchedVelor::Shown> &shown) {
            return !LaunchedVelor::button(shown, QStringLiteral("开始体验")) && LaunchedVelor::button(shown, QStringLiteral("快速上手"));
        }));
        QCOMPARE(storedPreferences(), before);
    }
};

VELOR_TEST(OnboardingLaunchTest)
#include "OnboardingLaunchTest.moc"
