// The main window as the application loads it (Main.qml over a root state), offscreen.

#include "app/RootState.h"
#include "app/MainWindowScene.h"
#include "history/LocalHistoryStoring.h"
#include "settings/HistoryRetentionConfirmation.h"
#include "settings/SettingsSyncCoordinator.h"
#include "settings/SettingValue.h"

#include "AppShellFixture.h"
#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/time/Clock.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

using namespace AppShellFixture;

namespace {

class OldHistory final : public LocalHistoryStoring {
public:
    QList<qint64> createdMs;
    QCoro::Task<QList<qint64>> entryCreationTimesMs() override { co_return QList<qint64>(createdMs); }
    // The voice session's side is not used here.
    void appendLog(const Round &) override {}
    QCoro::Task<std::optional<QString>> stashRecording(QString) override { co_return std::nullopt; }
    void setRetention(HistoryRetentionPeriod) override {}
};

// The files mapped in this process.
QSet<QString> mappedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype path = line.indexOf(" /");
        if (path > 0)
            files.insert(QString::fromLocal8Bit(line.sliced(path + 1)));
    }
    return files;
}

QSet<QString> mappedFontFiles()
{
    QSet<QString> fonts;
    for (const QString &file : mappedFiles()) {
        if (file.endsWith(QLatin1String(".ttf")) || file.endsWith(QLatin1String(".ttc")) || file.endsWith(QLatin1String(".otf")))
            fonts.insert(file);
    }
    return fonts;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    Log m_log;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<RecordingAuth> m_auth;
    std::unique_ptr<RecordingUpdater> m_updater;
    std::unique_ptr<RecordingAccessibility> m_accessibility;
    std::unique_ptr<RootState> m_root;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    OldHistory m_history;

private Q_SLOTS:
    // The scene graph Velor draws with where OpenGL is drawn in software, as on the test display.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void init()
    {
        m_preferences = Preferences::inMemory();
        m_auth = std::make_unique<RecordingAuth>(m_log);
        m_updater = std::make_unique<RecordingUpdater>(m_log);
        m_accessibility = std::make_unique<RecordingAccessibility>(m_log);
        m_root = std::make_unique<RootState>(*m_preferences);
        RootState::Services services;
        services.preferences = m_preferences.get();
        services.auth = m_auth.get();
        services.updater = m_updater.get();
        services.accessibility = m_accessibility.get();
        services.cloudSync = std::make_shared<RecordingCloudSync>(m_log);
        services.promptForAccessibility = [] {};
        m_root->attach(std::move(services));

        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_engine->setInitialProperties({{QStringLiteral("rootState"), QVariant::fromValue(m_root.get())}});
        m_engine->load(QUrl(QStringLiteral("qrc:/Velor/app/qml/Main.qml")));
        QCOMPARE(m_engine->rootObjects().size(), 1);
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));

        // The application's own coordinator, with an entry older than any shorter retention.
        m_history.createdMs = {Clock::shared().nowMs() - 40LL * 86'400'000};
        SettingsSyncCoordinator::shared().setHistoryStore(&m_history);
        SettingsSyncCoordinator::shared().setApplicationActiveProvider([] { return true; });
    }

    void cleanup()
    {
        SettingsSyncCoordinator::shared().setHistoryStore(nullptr);
        m_window = nullptr;
        m_engine.reset();
        m_root.reset();
    }

    // First, while this process has read no image yet: the welcome page's artwork is read as the
    // format its name says, which loads no image-format plugin (Qt loads every one of them, and
    // their libraries, to find the format of an image file it is not told).
    void welcomePageLoadsNoImageFormatPlugin()
    {
        // The page's images load as its items are made, before the window is exposed.
        for (const QString &file : mappedFiles())
            QVERIFY2(!file.contains(QLatin1String("/imageformats/")), qPrintable(file));
    }

    // A retention question the coordinator posts appears in the main window; either answer
    // reaches the coordinator.
    void retentionQuestionIsAskedInTheMainWindow_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("adopt");
        QTest::newRow("delete and sync") << "confirmButton" << true;
        QTest::newRow("keep") << "keepButton" << false;
    }

    void retentionQuestionIsAskedInTheMainWindow()
    {
        QFETCH(QString, button);
        QFETCH(bool, adopt);
        auto *prompter = m_window->findChild<QObject *>(QStringLiteral("historyRetentionPrompter"));
        QVERIFY(prompter);

        auto answer = SettingsSyncCoordinator::shared().confirmAdopt(QStringLiteral("history.retention"),
                                                                         SettingValue::string(QStringLiteral("days7")));
        QObject *dialog = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (dialog = prompter->property("currentDialog").value<QObject *>()) != nullptr; }, TestHelpers::kSettleTimeoutMs));
        QVERIFY(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, TestHelpers::kSettleTimeoutMs));
        QVERIFY(!answer.isReady());
        QVERIFY(SettingsSyncCoordinator::shared().isAsking());

        auto *item = dialog->findChild<QQuickItem *>(button);
        QVERIFY(item);
        QVERIFY(item->isVisible());
        // The answers are laid out as a frame is made: the point is read from a drawn frame.
        QVERIFY(QuickItems::waitForFrame(m_window));
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
        QCOMPARE(TestHelpers::runTask(std::move(answer)), std::optional<bool>(adopt));
        QVERIFY(!SettingsSyncCoordinator::shared().isAsking());
        QVERIFY(QTest::qWaitFor([&] { return !prompter->property("currentDialog").value<QObject *>(); }, TestHelpers::kSettleTimeoutMs));
    }

    // Hidden, the window unloads its page and hands the memory back: the page's scene goes, and
    // with it the fonts its texts were drawn in. Shown again, the page is back and drawn. A
    // question asked while it is hidden waits over it and is answered once it shows.
    void hiddenWindowReleasesItsPage()
    {
        const QSet<QString> pageFonts = mappedFontFiles();
        QVERIFY2(!pageFonts.isEmpty(), "the welcome view's texts mapped no font file");
        // Destroyed before the window, as its owner does.
        const auto scene = std::make_unique<MainWindowScene>(*m_window, *m_engine);
        QObject *loader = MainWindowScene::pageLoader(*m_window);
        QVERIFY(loader);
        QVERIFY(loader->property("item").value<QObject *>()); // the welcome view
        QSignalSpy released(scene.get(), &MainWindowScene::released);

        m_window->hide();
        QVERIFY(released.count() == 1 || released.wait(10'000));
        QVERIFY(scene->isReleased());
        QVERIFY(!loader->property("item").value<QObject *>());
        QVERIFY2(!mappedFontFiles().intersects(pageFonts), qPrintable(QStringList(mappedFontFiles().values()).join(QLatin1Char(' '))));
        auto *prompter = m_window->findChild<QObject *>(QStringLiteral("historyRetentionPrompter"));
        QVERIFY(prompter);
        auto answer = SettingsSyncCoordinator::shared().confirmAdopt(QStringLiteral("history.retention"),
                                                                         SettingValue::string(QStringLiteral("days7")));

        QSignalSpy drawn(m_window, &QQuickWindow::frameSwapped);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QVERIFY(!scene->isReleased());
        QVERIFY(loader->property("item").value<QObject *>());
        QVERIFY(drawn.count() > 0 || drawn.wait(10'000));
        // The page's texts are drawn again, in their fonts.
        QVERIFY(QTest::qWaitFor([&] { return mappedFontFiles().intersects(pageFonts); }, TestHelpers::kSettleTimeoutMs));
        QObject *dialog = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (dialog = prompter->property("currentDialog").value<QObject *>()) != nullptr; }, TestHelpers::kSettleTimeoutMs));
        QVERIFY(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, TestHelpers::kSettleTimeoutMs));
        auto *keep = dialog->findChild<QQuickItem *>(QStringLiteral("keepButton"));
        QVERIFY(keep);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, keep->mapToScene(QPointF(keep->width() / 2, keep->height() / 2)).toPoint());
        QCOMPARE(TestHelpers::runTask(std::move(answer)), std::optional<bool>(false));
        QCOMPARE(released.count(), 1);
    }
};

VELOR_TEST(MainWindowTest)
#include "MainWindowTest.moc"
