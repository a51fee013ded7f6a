// The insights share sheet as drawn offscreen over the main window's overlay: the card, "换一句"
// only with two sentences, a copy status replacing the copy button's label (the save button's
// staying), the close button; screenshots in the light and the dark appearance, in English and
// simplified Chinese, under build-test/screenshots/insights/.

#include "app/AppAppearance.h"
#include "window/InsightsShareSheet.h"

#include "fakes/ScriptedSaveFileChooser.h"
#include "support/L10nScope.h"
#include "support/QuickItems.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFontDatabase>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace {

// VELOR_BINARY_DIR must be a macro that expands to a string literal, since the compiler joins it
// to the suffix before QStringLiteral takes the whole.
const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/insights");

// The view is given no properties: what it draws comes from the shared presenter, so a sheet must
// be presented before this text is instantiated.
const QByteArray kWindow = R"(
import QtQuick
import Velor
Window {
    width: 640; height: 720; visible: true
    color: VelorPalette.windowBackground
    InsightsShareSheetView {}
}
)";

// The two arguments decide which headline sentences the card can offer; the dictation time and the
// speed are fixed.
UserStats totals(qint64 savedSeconds, qint64 chars)
{
    UserStats stats;
    stats.secondsSavedAllTime = savedSeconds;
    stats.totalCharsAllTime = chars;
    stats.totalDictateSeconds = 5400;
    stats.averageCharsPerMinute = 212;
    return stats;
}

} // namespace

// Each test opens the sheet through show(), looks items up with item() and leaves the teardown to
// cleanup(). The presenter and the appearance are shared by the whole process, so whatever a test
// changes there must be undone before the next row.
class InsightsSheetViewTest : public QObject {
    Q_OBJECT

    ScriptedSaveFileChooser m_chooser;
    QList<QByteArray> m_copies;
    std::unique_ptr<QQmlEngine> m_engine;
    // Declared after the engine so that it is destroyed first: QML objects must not outlive the
    // engine that made them.
    std::unique_ptr<QObject> m_window;
    // cleanup() does not reset this count, so a test compares it with a value taken just before
    // its own click.
    int m_dismissed = 0;

    // Presents the sheet first and builds the window second, as the view reads the presenter.
    // Returns null when the QML fails to load or the window is not exposed within 10 s. Call it
    // once between cleanups: a second call would replace the engine while the old window still
    // lives.
    QQuickWindow *show(std::optional<UserStats> stats)
    {
        InsightsShareServices services;
        // The lambda and the chooser's address both point into this object, so the services are
        // usable only while it lives.
        services.copyImage = [this](const QByteArray &png) { m_copies.append(png); };
        services.saveChooser = &m_chooser;
        InsightsSharePresenter::shared().configure(std::move(services));
        InsightsSharePresenter::shared().presentInsightsShareSheet(std::move(stats), [this] { ++m_dismissed; });
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        component.setData(kWindow, QUrl(QStringLiteral("qrc:/test/InsightsWindow.qml")));
        m_window.reset(component.create());
        if (!m_window) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        auto *window = qobject_cast<QQuickWindow *>(m_window.get());
        if (window && !QTest::qWaitForWindowExposed(window, 10000))
            return nullptr;
        return window;
    }
    // Waits up to 10 s for the name to turn up and returns null after that. Visibility is a
    // separate question, asked with isShown(). It needs a window from a successful show(), which
    // it uses without a check.
    QQuickItem *item(const QString &name)
    {
        auto *window = qobject_cast<QQuickWindow *>(m_window.get());
        QQuickItem *found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = QuickItems::findItem(window->contentItem(), name)) != nullptr; }, 10000);
        return found;
    }
    // A QVERIFY that fails here returns from this helper alone: the test is marked as failed, but
    // its caller runs on.
    void save(QQuickWindow *window, const QString &name)
    {
        QVERIFY(QTest::qWaitFor([&] { return QuickItems::isShown(item(QStringLiteral("insightsCard"))); }, 10000));
        QVERIFY(window->grabWindow().save(kShots + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The font is registered before a window is drawn, or Qt would substitute another and the
        // pictures would change. A missing file gives -1 and ends the run here.
        QVERIFY(QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf")) >= 0);
        // Saving an image does not create directories; mkpath() also succeeds when the path is
        // already there.
        QVERIFY(QDir().mkpath(kShots));
    }
    void cleanup()
    {
        // Runs after every row, failed ones included. The sheet closes while its window still
        // exists, then the window goes before the engine. Dropping the override matters because
        // light rows set none: "en light" comes right after "zh-Hans dark".
        if (InsightsShareSheet *sheet = InsightsSharePresenter::shared().current())
            sheet->close();
        m_window.reset();
        m_engine.reset();
        AppAppearance::shared().setOverride(std::nullopt);
        m_copies.clear();
    }

    void screenshots_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("name");
        QTest::newRow("zh-Hans light") << int(AppLanguage::simplifiedChinese) << false << QStringLiteral("sheet-zh-Hans-light");
        QTest::newRow("zh-Hans dark") << int(AppLanguage::simplifiedChinese) << true << QStringLiteral("sheet-zh-Hans-dark");
        QTest::newRow("en light") << int(AppLanguage::english) << false << QStringLiteral("sheet-en-light");
        QTest::newRow("en dark") << int(AppLanguage::english) << true << QStringLiteral("sheet-en-dark");
    }
    void screenshots()
    {
        QFETCH(int, language);
        QFETCH(bool, dark);
        QFETCH(QString, name);
        // Set before show(), so that the view is created with its texts in this language.
        TestHelpers::L10nScope scope{AppLanguage(language)};
        if (dark)
            AppAppearance::shared().setOverride(VelorAppearance::dark);
        // 11400 s and 45000 characters each earn a sentence (4 episodes, 22 articles), and two
        // sentences are what makes the shuffle button appear.
        QQuickWindow *window = show(totals(11400, 45000));
        QVERIFY(window);
        QVERIFY(QuickItems::isShown(item(QStringLiteral("shuffleButton"))));
        save(window, name);
        // The close button and the three buttons lie inside the sheet's 20 px margins, in one row
        // without overlap.
        QObject *sheet = m_window->findChild<QObject *>(QStringLiteral("insightsShareSheet"));
        auto *frame = sheet->property("background").value<QQuickItem *>();
        const QRectF inner = QRectF(frame->mapToScene(QPointF(0, 0)), frame->size()).adjusted(20, 20, -20, -20);
        // Scene co-ordinates make controls with different parents comparable with each other and
        // with the frame.
        const auto rectOf = [](QQuickItem *control) { return QRectF(control->mapToScene(QPointF(0, 0)), control->size()); };
        // The right edge of the control before, at first the inner left margin. Each button must
        // start at or after it, so the names below have to stay in their order from left to right;
        // touching edges pass.
        double right = inner.left();
        for (const char *button : {"shuffleButton", "copyButton", "saveButton"}) {
            const QRectF r = rectOf(item(QString::fromLatin1(button)));
            QVERIFY2(inner.contains(r), button);
            QVERIFY2(r.left() >= right, button);
            right = r.right();
        }
        QVERIFY(inner.contains(rectOf(item(QStringLiteral("closeButton")))));
    }

    void copyStatusAndClose()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        QQuickWindow *window = show(std::nullopt);
        QVERIFY(window);
        QQuickItem *copy = item(QStringLiteral("copyButton"));
        QVERIFY(copy);
        // The fallback sentence alone: no "换一句".
        QVERIFY(!QuickItems::isShown(item(QStringLiteral("shuffleButton"))));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QuickItems::centreOf(copy));
        // The copy may arrive after the click has returned, hence the wait. Two copies from one
        // click would fail as well, as the size must be exactly 1.
        QVERIFY(QTest::qWaitFor([&] { return m_copies.size() == 1; }, 10000));
        // Searched inside the copy button, because the save button has a "normalLabel" of its own.
        QQuickItem *copied = QuickItems::findItem(copy, QStringLiteral("status_copied"));
        QQuickItem *normal = QuickItems::findItem(copy, QStringLiteral("normalLabel"));
        QVERIFY(copied && normal);
        // Both labels exist at once and differ in opacity; only the end values count, so a fade
        // still under way keeps the wait going.
        QVERIFY(QTest::qWaitFor([&] { return copied->opacity() == 1 && normal->opacity() == 0; }, 10000));
        QQuickItem *saveNormal = QuickItems::findItem(item(QStringLiteral("saveButton")), QStringLiteral("normalLabel"));
        QCOMPARE(saveNormal->opacity(), 1.0);
        save(window, QStringLiteral("sheet-copied"));
        const int before = m_dismissed;
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QuickItems::centreOf(item(QStringLiteral("closeButton"))));
        // The dismissal count is compared right after this wait without another, so the callback
        // must have run by the time current() is null, and exactly once.
        QVERIFY(QTest::qWaitFor([&] { return InsightsSharePresenter::shared().current() == nullptr; }, 10000));
        QCOMPARE(m_dismissed, before + 1);
    }
};

// A Q_OBJECT class defined in a .cpp file needs its .moc included after the class, as on the next
// line.
VELOR_TEST(InsightsSheetViewTest)
#include "InsightsSheetViewTest.moc"
