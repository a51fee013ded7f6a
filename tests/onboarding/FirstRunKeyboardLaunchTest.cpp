// The first run with the keyboard alone, as a screen reader's user makes it, in the real `velor`
// program (tests/support LaunchedVelor, KeyboardWalk): signed in, the data notice not agreed and the
// tour not done. The consent sheet takes the focus as it shows (the dialog itself, so Return and
// Escape answer nothing), Tab reaches "同意并继续" within a few keys and Return agrees; the tour's
// welcome page takes the focus on "开始体验", Tab reaches "跳过" there, and every page after it is
// walked with its default control or Tab to "跳过这步", each stop in sight inside the tour, to the
// closing page's "开始用吧" (scrolled into sight) and the tour's end. Escape on a practice page goes
// back a step. A step not reached within its keys fails the walk. Screenshots of the consent sheet
// and of the tour's first page with the focus inside, light and dark, go to
// build-test/screenshots/first-run/.

#include "app/RootState.h"

#include "support/KeyboardWalk.h"
#include "support/LaunchedVelor.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QDir>
#include <QtTest>

#include <memory>

namespace {

using Shown = LaunchedVelor::Shown;

const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/first-run");

} // namespace

class FirstRunKeyboardLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LaunchedVelor> m_velor;
    std::unique_ptr<KeyboardWalk> m_walk;

    QString context() const { return QString::fromUtf8(m_velor->lastScreen() + m_velor->output().right(4000)); }

    // The dialog named `name` once it shows: where it is on screen.
    std::optional<QRect> dialog(const QString &name)
    {
        std::optional<QRect> place;
        m_velor->waitForScreen([&](const QList<Shown> &elements) {
            for (const Shown &element : elements) {
                if (element.role == LaunchedVelor::kDialog && element.name == name && !element.extents.isEmpty())
                    place = element.extents;
            }
            return place.has_value();
        });
        return place;
    }
    // Waits until the focus is on the element named `name` (the latest to take it); its place.
    bool focusComesTo(const QStringList &names)
    {
        return QTest::qWaitFor(
            [&] {
                const std::optional<KeyboardWalk::Focus> last = m_walk->events().last();
                return last && names.contains(m_walk->events().name(*last));
            },
            TestHelpers::kSettleTimeoutMs);
    }
    // Waits until a text field has the focus (the practice page's editor).
    bool focusComesToAField()
    {
        return QTest::qWaitFor(
            [&] {
                const std::optional<KeyboardWalk::Focus> last = m_walk->events().last();
                return last && m_walk->events().role(*last) == LaunchedVelor::kEntry;
            },
            TestHelpers::kSettleTimeoutMs);
    }
    // The focused object at this moment lies in `area`.
    void focusInSight(const QRect &area, const QString &what)
    {
        const std::optional<KeyboardWalk::Focus> last = m_walk->events().last();
        QVERIFY2(last, qPrintable(what));
        const QStringList problems = m_walk->checkStop(*last, area);
        QVERIFY2(problems.isEmpty(), qPrintable(what + QStringLiteral(": ") + problems.join(QStringLiteral("; "))));
    }
    // Return on the focused control, then the tour at `step`.
    bool returnTo(int step)
    {
        m_velor->readOutput();
        const qsizetype from = m_velor->output().size();
        return m_walk->key(QStringLiteral("Return"))
            && m_velor->waitForOutputAfter(from, "MAC-ONBOARDING step=" + QByteArray::number(step));
    }
    void shoot(const QString &name)
    {
        QDir().mkpath(kShots);
        const std::optional<QByteArray> done = m_velor->onDisplay(
            QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), kShots + QLatin1Char('/') + name + QStringLiteral(".png")});
        QVERIFY2(done, qPrintable(name));
    }

private Q_SLOTS:
    void cleanup()
    {
        m_walk.reset();
        m_velor.reset();
    }

    void walksTheFirstRunWithTheKeyboard_data()
    {
        QTest::addColumn<QString>("appearance");
        // The whole tour, or up to its first page (the screenshots of the dark appearance).
        QTest::addColumn<bool>("whole");
        QTest::newRow("light") << QStringLiteral("light") << true;
        QTest::newRow("dark") << QStringLiteral("dark") << false;
    }
    void walksTheFirstRunWithTheKeyboard()
    {
        QFETCH(QString, appearance);
        QFETCH(bool, whole);
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("FIRST RUN KEYBOARD LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        {
            const std::unique_ptr<Preferences> values = m_velor->preferences();
            values->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("zh-Hans"));
            values->setValue(QStringLiteral("velor.mac.appearance"), appearance);
            values->flush();
        }
        // A screen reader listens from the start: the sheet takes the focus as the sign-in ends.
        m_walk = std::make_unique<KeyboardWalk>(*m_velor);
        QVERIFY(m_walk->listen());
        QVERIFY2(m_velor->start(), m_velor->output().constData());
        QVERIFY2(m_velor->signInWithEmailCode(), qPrintable(context()));

        // The data notice: the focus on the sheet itself, "同意并继续" within four Tabs.
        const std::optional<QRect> consent = dialog(QStringLiteral("关于你的数据"));
        QVERIFY2(consent, qPrintable(context()));
        QVERIFY2(focusComesTo({QStringLiteral("关于你的数据")}), qPrintable(QStringLiteral("the consent sheet has no focus\n") + context()));
        shoot(QStringLiteral("consent-") + appearance);
        QVERIFY2(m_walk->tabTo(QStringLiteral("同意并继续"), 4, *consent), qPrintable(m_walk->passed().join(QStringLiteral(", "))));
        QVERIFY2(m_walk->problems().isEmpty(), qPrintable(m_walk->problems().join(QLatin1Char('\n'))));
        m_velor->readOutput();
        const qsizetype agreed = m_velor->output().size();
        QVERIFY(m_walk->key(QStringLiteral("Return")));
        QVERIFY2(m_velor->waitForOutputAfter(agreed, "MAC-CONSENT accepted=true"), qPrintable(context()));

        // The tour's first page: the focus on "开始体验", "跳过" a Tab away.
        const std::optional<QRect> tour = dialog(QStringLiteral("快速上手"));
        QVERIFY2(tour, qPrintable(context()));
        QVERIFY2(focusComesTo({QStringLiteral("开始体验")}), qPrintable(QStringLiteral("the tour's first page has no focus\n") + context()));
        focusInSight(*tour, QStringLiteral("开始体验"));
        shoot(QStringLiteral("tour-") + appearance);
        if (!whole)
            return;
        QVERIFY2(m_walk->tabTo(QStringLiteral("跳过"), 3, *tour), qPrintable(m_walk->passed().join(QStringLiteral(", "))));
        QVERIFY2(m_walk->tabTo(QStringLiteral("开始体验"), 3, *tour), qPrintable(m_walk->passed().join(QStringLiteral(", "))));
        QVERIFY2(returnTo(1), qPrintable(context()));

        // The permission page: its continue button has the focus, whichever its words.
        const QStringList continuing{QStringLiteral("下一步"), QStringLiteral("先跳过")};
        QVERIFY2(focusComesTo(continuing), qPrintable(context()));
        focusInSight(*tour, QStringLiteral("the permission page"));
        QVERIFY2(returnTo(2), qPrintable(context()));
        // Escape goes back a step, and the page comes again with its focus.
        m_velor->readOutput();
        const qsizetype back = m_velor->output().size();
        QVERIFY(m_walk->key(QStringLiteral("Escape")));
        QVERIFY2(m_velor->waitForOutputAfter(back, "MAC-ONBOARDING step=1"), qPrintable(context()));
        QVERIFY2(focusComesTo(continuing), qPrintable(context()));
        QVERIFY2(returnTo(2), qPrintable(context()));

        // The five practice pages: the editor has the focus, Tab leaves it for "跳过这步".
        for (int step = 2; step <= 6; ++step) {
            QVERIFY2(focusComesToAField(), qPrintable(QStringLiteral("step %1: the editor has no focus").arg(step)));
            const std::optional<QRect> sheet = dialog(QStringLiteral("快速上手"));
            QVERIFY(sheet);
            QVERIFY2(m_walk->tabTo(QStringLiteral("跳过这步"), 4, *sheet),
                     qPrintable(QStringLiteral("step %1: ").arg(step) + m_walk->passed().join(QStringLiteral(", "))));
            QVERIFY2(returnTo(step + 1), qPrintable(context()));
        }
        // The voice dialog's introduction, then the closing page's start button in sight.
        QVERIFY2(focusComesTo({QStringLiteral("下一步")}), qPrintable(context()));
        focusInSight(dialog(QStringLiteral("快速上手")).value_or(QRect()), QStringLiteral("the introduction"));
        QVERIFY2(returnTo(8), qPrintable(context()));
        QVERIFY2(focusComesTo({QStringLiteral("开始用吧")}), qPrintable(context()));
        focusInSight(dialog(QStringLiteral("快速上手")).value_or(QRect()), QStringLiteral("开始用吧"));
        QVERIFY2(m_walk->problems().isEmpty(), qPrintable(m_walk->problems().join(QLatin1Char('\n'))));
        QVERIFY(m_walk->key(QStringLiteral("Return")));
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) {
                     return std::none_of(elements.begin(), elements.end(),
                                         [](const Shown &element) { return element.name == QLatin1String("快速上手"); });
                 }),
                 qPrintable(context()));
        QCOMPARE(TestHelpers::waitForValue([&] { return m_velor->preferences()->boolValue(RootState::kOnboardingCompletedKey); },
                                           std::optional<bool>(true)),
                 std::optional<bool>(true));
    }
};

VELOR_TEST(FirstRunKeyboardLaunchTest)
#include "FirstRunKeyboardLaunchTest.moc"
