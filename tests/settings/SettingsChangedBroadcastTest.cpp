/*
 * Checks that a settings-changed post leaves the process under one cross-process name. The first
 * test wires its own center and notifier together, the second goes through the shared ones with a
 * real language choice, and both compare what the recording notifier collected.
 */
#include "app/VelorLanguageModel.h"
#include "settings/SettingsChangedBroadcast.h"

#include "platform/notifications/NotificationCenter.h"

#include "fakes/RecordingCrossProcessNotifier.h"
#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

// "ai.velor.darwin.settings.changed" goes on to other processes whoever posts it.
class SettingsChangedBroadcastTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void forwardsTheSettingsNotificationOnly()
    {
        NotificationCenter center;
        RecordingCrossProcessNotifier notifier;
        installSettingsChangedBroadcast(center, notifier);
        center.post(VelorLanguageModel::kSettingsChangedNotification);
        center.post(QStringLiteral("velor.mac.translationTargetLanguageDidChange"));
        // Comparing the whole list also catches the second post, which must stay inside the
        // process.
        QCOMPARE(notifier.posted, QStringList{QStringLiteral("ai.velor.darwin.settings.changed")});
    }

    void aLanguageChoiceReachesOtherProcesses()
    {
        TestHelpers::L10nScope language(std::nullopt);
        RecordingCrossProcessNotifier notifier;
        CrossProcessNotifier::setShared(&notifier);
        installSettingsChangedBroadcast();
        installSettingsChangedBroadcast(); // once is enough
        VelorLanguageModel::shared().setChoice(AppLanguage::english);
        // The shared pointer refers to a local, so it is cleared before the comparison, which may
        // return early.
        CrossProcessNotifier::setShared(nullptr);
        // Had the second install added another observer, the name would stand here twice.
        QCOMPARE(notifier.posted, QStringList{QStringLiteral("ai.velor.darwin.settings.changed")});
    }
};

VELOR_TEST(SettingsChangedBroadcastTest)
#include "SettingsChangedBroadcastTest.moc"
