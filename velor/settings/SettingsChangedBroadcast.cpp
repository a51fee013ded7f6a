/*
 * Forwards the settings-changed notification from the in-process centre to the cross-process
 * notifier, under the same name.
 */
#include "settings/SettingsChangedBroadcast.h"

#include "app/VelorLanguageModel.h"

#include "platform/notifications/CrossProcessNotifier.h"
#include "platform/notifications/NotificationCenter.h"

void installSettingsChangedBroadcast(NotificationCenter &center, CrossProcessNotifier &notifier)
{
    // The lambda holds the notifier by reference. There is no guard as in the other overload, so
    // each call adds an observer.
    center.addObserver(VelorLanguageModel::kSettingsChangedNotification, &center, [&notifier](const Notification &) {
        notifier.post(VelorLanguageModel::kSettingsChangedNotification);
    });
}

void installSettingsChangedBroadcast()
{
    // The static initialiser runs once, even with concurrent first calls, so one change is not
    // forwarded twice.
    static const bool installed = [] {
        // The session's notifier as it is at each post.
        NotificationCenter::defaultCenter().addObserver(VelorLanguageModel::kSettingsChangedNotification, nullptr,
                                                        [](const Notification &) {
                                                            CrossProcessNotifier::shared().post(
                                                                VelorLanguageModel::kSettingsChangedNotification);
                                                        });
        return true;
    }();
    Q_UNUSED(installed);
}
