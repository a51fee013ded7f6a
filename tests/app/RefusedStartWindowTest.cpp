/*
 * Shows the refused-start window in Qt Quick's software renderer and checks what it says, what
 * closes it and what it reports. The tests build their own windows and pass them through
 * shownWithFocus, which yields the OK button once the window is active. Three of them then close
 * the window, by key, accessibility action or faked time, and look at the closed signal and the
 * visibility. Where language or appearance matters, it is set before the window is built.
 */
#include "app/RefusedStartWindow.h"
#include "app/AppAppearance.h"

#include "fakes/FakeTime.h"
#include "support/L10nScope.h"
#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QAccessible>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtMath>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

const QString kFolder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/refused-start");
const QString kTitle = QStringLiteral("Velor did not start");
const QString kReason
    = QStringLiteral("The folder /home/someone/.cache/velor cannot be created or made private to you, so Velor "
                     "cannot tell whether it is already running.");

// The window shown and holding the keyboard, its OK button focused; null when it is not.
QQuickItem *shownWithFocus(RefusedStartWindow &refused)
{
    // The order matters: the window is asked for after show() succeeded, and an item has active
    // focus only in an active window, so the focus check below would fail if it came before the
    // wait. The returned item belongs to the window and is valid as long as that lives.
    if (!refused.show() || !QTest::qWaitForWindowActive(refused.window()))
        return nullptr;
    QQuickItem *ok = QuickItems::findItem(refused.window()->contentItem(), QStringLiteral("okButton"));
    return ok && ok->hasActiveFocus() ? ok : nullptr;
}

} // namespace

// The window a refused start shows where no notification service answers.
class RefusedStartWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before the first QQuickWindow is made; Qt Quick does not change the graphics
        // API afterwards.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(QDir().mkpath(kFolder));
    }
    // Runs after a failed test too, so the appearance set in inBothAppearances does not reach a
    // later test.
    void cleanup() { AppAppearance::shared().setOverride(std::nullopt); }

    // It says what happened and why, to the eye and to a screen reader, and OK holds the keyboard.
    void tellsWhyWithOKFocused()
    {
        // The button's label is compared with a literal "OK", so the language is fixed before the
        // window is built.
        TestHelpers::L10nScope scope(AppLanguage::english);
        RefusedStartWindow refused(kTitle, kReason);
        QQuickItem *ok = shownWithFocus(refused);
        QVERIFY(ok);
        QQuickWindow *window = refused.window();
        QCOMPARE(window->title(), kTitle);
        QCOMPARE(QuickItems::findItem(window->contentItem(), QStringLiteral("refusedStartTitle"))
                     ->property("text")
                     .toString(),
            kTitle);
        QCOMPARE(QuickItems::findItem(window->contentItem(), QStringLiteral("refusedStartReason"))
                     ->property("text")
                     .toString(),
            kReason);
        QCOMPARE(ok->property("text").toString(), QStringLiteral("OK"));
        QVERIFY(QuickItems::isShown(QuickItems::findItem(ok, QStringLiteral("focusRing"))));
        QAccessibleInterface *alert = QAccessible::queryAccessibleInterface(
            QuickItems::findItem(window->contentItem(), QStringLiteral("refusedStartContent")));
        QVERIFY(alert);
        QCOMPARE(alert->role(), QAccessible::AlertMessage);
        QCOMPARE(alert->text(QAccessible::Name), kTitle);
        QCOMPARE(alert->text(QAccessible::Description), kReason);
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(ok);
        QVERIFY(button);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("OK"));
        // Everything it says fits in it.
        const QQuickItem *content = QuickItems::findItem(window->contentItem(), QStringLiteral("refusedStartContent"));
        // The window's height is a whole number and the content's may not be: 180.25 must give
        // 181, as 180 would cut off the last part.
        QCOMPARE(window->height(), qCeil(content->implicitHeight()));
    }

    // Made and let go without the user's close, it tells no close.
    void goingIsNoClose()
    {
        TestHelpers::LogCapture log;
        auto refused = std::make_unique<RefusedStartWindow>(kTitle, kReason);
        QVERIFY(shownWithFocus(*refused));
        QSignalSpy closed(refused.get(), &RefusedStartWindow::closed);
        // Destroyed while still visible. The spy outlives its sender, which Qt allows: the
        // connection goes and the recorded list can still be read.
        refused.reset();
        QVERIFY(closed.isEmpty());
        QVERIFY(!log.contains(QStringLiteral("notice=closed")));
    }

    // Return, Enter and Space on OK close it, and Escape does; the start is told once.
    void keysCloseIt_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }
    void keysCloseIt()
    {
        QFETCH(int, key);
        RefusedStartWindow refused(kTitle, kReason);
        QVERIFY(shownWithFocus(refused));
        QSignalSpy closed(&refused, &RefusedStartWindow::closed);
        TestHelpers::LogCapture log;
        QTest::keyClick(refused.window(), Qt::Key(key));
        // The close may come inside keyClick or later. wait() returns true for a new signal alone,
        // so calling it after one had already arrived would sit out the time-out and fail; hence
        // the count first.
        QVERIFY(closed.count() == 1 || closed.wait(TestHelpers::kSettleTimeoutMs));
        QVERIFY(!refused.window()->isVisible());
        QVERIFY(log.contains(QStringLiteral("MAC-START instance=refused notice=closed by=user")));
        // Gives a second, queued close the chance to arrive before the count is checked again.
        TestHelpers::processEvents();
        QCOMPARE(closed.count(), 1);
    }

    // A screen reader's press of OK closes it as a click does.
    void aScreenReadersPressClosesIt()
    {
        RefusedStartWindow refused(kTitle, kReason);
        QQuickItem *ok = shownWithFocus(refused);
        QVERIFY(ok);
        QSignalSpy closed(&refused, &RefusedStartWindow::closed);
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(ok);
        QVERIFY(button && button->actionInterface());
        QCOMPARE(button->actionInterface()->actionNames().count(QAccessibleActionInterface::pressAction()), 1);
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(closed.count() == 1 || closed.wait(TestHelpers::kSettleTimeoutMs));
        QVERIFY(!refused.window()->isVisible());
    }

    // Nobody at the desk: it closes by itself once its bound has passed, and not before.
    void closesByItselfAfterItsBound()
    {
        // In place before the window exists, so that the timer of its bound starts on the fake
        // clock.
        FakeTimeScope time;
        RefusedStartWindow refused(kTitle, kReason);
        QVERIFY(shownWithFocus(refused));
        QSignalSpy closed(&refused, &RefusedStartWindow::closed);
        TestHelpers::LogCapture log;
        // Up to one millisecond short of the bound, then exactly on it. The count is read with no
        // wait, so the close has to happen within advance().
        time.advance(RefusedStartWindow::kCloseBound - 1ms);
        QVERIFY(closed.isEmpty());
        QVERIFY(refused.window()->isVisible());
        time.advance(1ms);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!refused.window()->isVisible());
        QVERIFY(log.contains(QStringLiteral("MAC-START instance=refused notice=closed by=bound")));
        QVERIFY(!log.contains(QStringLiteral("notice=closed by=user")));
    }

    // The window light and dark, in English and simplified Chinese, for review.
    void inBothAppearances()
    {
        for (const auto language : { AppLanguage::english, AppLanguage::simplifiedChinese }) {
            TestHelpers::L10nScope scope(language);
            for (const auto appearance : { VelorAppearance::light, VelorAppearance::dark }) {
                AppAppearance::shared().setOverride(appearance);
                // Title and reason are handed in ready made, so the test supplies both languages
                // itself.
                RefusedStartWindow refused(language == AppLanguage::english ? kTitle : QStringLiteral("Velor 没有启动"),
                    language == AppLanguage::english
                        ? kReason
                        : QStringLiteral("文件夹 /home/someone/.cache/velor 无法创建，或无法设为只有你能访问，"
                                         "因此无法确认 Velor 是否已在运行。"));
                QVERIFY(shownWithFocus(refused));
                // The picture is not compared with another: the test asks that it can be drawn and
                // saved, two languages by two appearances making four files.
                const QImage shot = refused.window()->grabWindow();
                QVERIFY(!shot.isNull());
                const QString name
                    = QStringLiteral("%1-%2.png")
                          .arg(appearance == VelorAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                              AppLanguages::code(language));
                QVERIFY(shot.save(kFolder + QLatin1Char('/') + name));
            }
        }
    }
};

VELOR_TEST(RefusedStartWindowTest)
#include "RefusedStartWindowTest.moc"
