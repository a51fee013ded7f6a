/*
 * Drives the history-retention question from both ends. One test loads the dialog alone in a QML
 * window and checks its wording and the answer each way of leaving it gives. Another works on the
 * confirmation object without any QML. The last runs a settings sync against a scripted backend
 * and a fake history store, with the prompter linking coordinator and dialog. The request object
 * carries the answer from the dialog back to the waiting sync, so these tests poll the event loop
 * instead of blocking on it.
 */
#include "ScriptedSettingsBackend.h"

#include "history/LocalHistoryStoring.h"
#include "settings/HistoryRetentionConfirmation.h"
#include "settings/SettingsSyncCoordinator.h"

#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using TestHelpers::L10nScope;
using TestHelpers::runTask;

namespace {

class OldHistory final : public LocalHistoryStoring {
public:
    QList<qint64> createdMs;
    QList<HistoryRetentionPeriod> retentions;
    // Hands out a copy, so the list a test has set stays in place for later calls.
    QCoro::Task<QList<qint64>> entryCreationTimesMs() override { co_return QList<qint64>(createdMs); }
    // The voice session's side is not used here.
    void appendLog(const Round &) override {}
    QCoro::Task<std::optional<QString>> stashRecording(QString) override { co_return std::nullopt; }
    void setRetention(HistoryRetentionPeriod period) override { retentions.append(period); }
};

// Returns null after logging the QML errors, so callers must check the result before using it. The
// caller owns the object, and the engine has to outlive it, which is why tests declare the engine
// first.
std::unique_ptr<QObject> load(QQmlEngine &engine, const QByteArray &qml, const QVariantMap &properties = {})
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/test/RetentionView.qml")));
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    if (!object)
        qWarning().noquote() << component.errorString();
    return object;
}

// The alias is needed because C++ cannot look up a QML id as a property of the window.
const QByteArray kDialogWindow = R"(
import QtQuick
import Velor
Window {
    width: 600; height: 400; visible: true
    property alias dialog: dialog
    HistoryRetentionDialog { id: dialog }
}
)";

// The window's property is called testCoordinator because "coordinator: coordinator" would bind
// the prompter's property to itself. Being required, it must be passed in as an initial property
// or the window is not created.
const QByteArray kPrompterWindow = R"(
import QtQuick
import Velor
Window {
    required property QtObject testCoordinator
    width: 600; height: 400; visible: true
    property alias prompter: prompter
    HistoryRetentionPrompter { id: prompter; coordinator: testCoordinator }
}
)";

} // namespace

// The history-retention question as the user sees it: a modal dialog that answers without
// blocking the event loop.
class HistoryRetentionDialogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The action column holds the name of the dialog method to invoke. Closing without a choice
    // must count as keeping the entries.
    void answers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("delete and sync") << "accept" << true;
        QTest::newRow("keep") << "reject" << false;
        QTest::newRow("closed") << "close" << false;
    }

    void answers()
    {
        QFETCH(QString, action);
        QFETCH(bool, confirmed);
        L10nScope english(AppLanguage::english);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        const auto window = load(engine, kDialogWindow);
        QVERIFY(window);
        QObject *dialog = window->property("dialog").value<QObject *>();
        // The period label goes in as Chinese text, while the check below expects “7 days”, so the
        // label must be translated as well as the sentence around it.
        HistoryRetentionConfirmation request(QString::fromUtf8("7 天"), 12);
        dialog->setProperty("request", QVariant::fromValue(&request));
        QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        // In a window 600 wide, x = 90 means a dialog 420 wide: (600 - 420) / 2.
        QCOMPARE(dialog->property("x").toDouble(), 90.0); // centred in the window

        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Delete older history?"));
        const auto *text = dialog->findChild<QObject *>(QStringLiteral("informativeText"));
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(),
                 QStringLiteral("Another device changed history retention to “7 days”. 12 older entries on this device will be deleted."));
        QCOMPARE(dialog->findChild<QObject *>(QStringLiteral("confirmButton"))->property("text").toString(),
                 QStringLiteral("Delete and Sync"));

        if (action == QLatin1String("accept")) {
            // For review: the dialog as drawn.
            auto *quickWindow = qobject_cast<QQuickWindow *>(window.get());
            // Wait for full opacity, or the grab could catch the dialog half faded in.
            QTRY_VERIFY(dialog->property("opacity").toDouble() >= 1.0);
            const QImage image = quickWindow->grabWindow();
            QDir().mkpath(QStringLiteral(VELOR_BINARY_DIR "/screenshots"));
            image.save(QStringLiteral(VELOR_BINARY_DIR "/screenshots/HistoryRetentionDialog.png"));
        }
        QVERIFY(QMetaObject::invokeMethod(dialog, action.toLatin1().constData()));
        // Polled, since the answer need not be there as soon as the invoked method returns.
        QTRY_VERIFY(request.isAnswered());
        QCOMPARE(request.answer(), confirmed);
    }

    // Destroying a request nobody answered must release its waiter with false, so a vanished
    // dialog never leads to deletion. The awaiter is stepped by hand here, without a coroutine.
    void anUnansweredRequestKeeps()
    {
        auto request = std::make_unique<HistoryRetentionConfirmation>(QString::fromUtf8("30 天"), 3);
        HistoryRetentionConfirmation::Awaiter answer = request->waitForAnswer();
        QVERIFY(!answer.await_ready());
        request.reset();
        QVERIFY(answer.await_ready());
        QCOMPARE(answer.await_resume(), false);
    }

    // The whole road: a sync adopts a shorter retention, the main window's prompter shows the
    // dialog, the user confirms, the run goes on and the old entries go.
    void promptedFromTheMainWindow()
    {
        L10nScope language(std::nullopt);
        Preferences &preferences = language.preferences();
        preferences.setValue(QStringLiteral("velor.mac.dataConsentAccepted"), true);
        // Starting from "forever" makes the later "days30" a shortening.
        preferences.setValue(QStringLiteral("velor.history.retention"), QStringLiteral("forever"));
        OldHistory history;
        // One entry, 40 days old, falls outside a 30-day limit. The LL suffix matters: 40 *
        // 86,400,000 is 3,456,000,000, more than a 32-bit int can hold.
        history.createdMs = {Clock::shared().nowMs() - 40LL * 86'400'000};
        auto backend = std::make_shared<ScriptedSettingsBackend>();
        SettingsSyncCoordinator coordinator(preferences);
        coordinator.setAccountKeyFunction([](const QString &token) { return token; });
        coordinator.setHistoryStore(&history);
        coordinator.setApplicationActiveProvider([] { return true; });
        coordinator.configure(backend);
        // A first complete run, before any window exists, so the run below is the one that meets
        // the changed value.
        QCOMPARE(runTask(coordinator.sync(QStringLiteral("settings-toggle"))), UserDataSyncKindResult::synced);

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        const auto window = load(engine, kPrompterWindow, {{QStringLiteral("testCoordinator"), QVariant::fromValue(&coordinator)}});
        QVERIFY(window);
        QObject *prompter = window->property("prompter").value<QObject *>();

        backend->fetches = {ScriptedSettingsBackend::answer(R"({"rev":2,"items":[{"key":"history.retention","value":"days30"}]})")};
        // Kept in a variable instead of passed to runTask, because the test itself has to answer
        // the dialog before this run can finish.
        auto sync = coordinator.sync(QStringLiteral("settings-toggle"));
        QTRY_VERIFY(prompter->property("currentDialog").value<QObject *>());
        QObject *dialog = prompter->property("currentDialog").value<QObject *>();
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(!sync.isReady()); // the run waits for the answer, the event loop does not
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
        QCOMPARE(runTask(std::move(sync)), UserDataSyncKindResult::synced);
        QCOMPARE(preferences.stringValue(QStringLiteral("velor.history.retention")), QStringLiteral("days30"));
        // Comparing the whole list also proves that the store was told just once over both runs.
        QCOMPARE(history.retentions, QList<HistoryRetentionPeriod>{HistoryRetentionPeriod::days30});
        // The prompter must let go of the dialog once it is answered.
        QTRY_VERIFY(!prompter->property("currentDialog").value<QObject *>());
    }
};

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included after it.
VELOR_TEST(HistoryRetentionDialogTest)
#include "HistoryRetentionDialogTest.moc"
