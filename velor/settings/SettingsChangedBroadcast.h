#pragma once

class CrossProcessNotifier;
class NotificationCenter;

// "ai.velor.darwin.settings.changed" reaches other processes of the session: every time it is
// posted on the in-process notification centre (the interface language, settings the user
// changed), it is sent on through the cross-process notifier as well. The one place that does so;
// installing it again does nothing.
void installSettingsChangedBroadcast();
// The same between a given centre and notifier (tests). The notifier must outlive the centre.
void installSettingsChangedBroadcast(NotificationCenter &center, CrossProcessNotifier &notifier);
