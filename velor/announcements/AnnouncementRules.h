#pragma once

#include "announcements/AnnouncementRecords.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <optional>

class AnnouncementImageCache;

// The pure display decisions of announcements: the merged display state of an item, how an event
// changes the device's record, application version comparison, the pop-up choice and the inbox.
// They keep no state and may run on any thread.

// The server's state merged with the device's record (which counts only at the item's revision).
struct AnnouncementEffectiveState {
    qint64 shownCount = 0;
    std::optional<QDateTime> lastShownAt;
    bool done = false;
    bool read = false;
    qint64 keyboardShownCount = 0;
    std::optional<QDateTime> lastKeyboardShownAt;

    [[nodiscard]] static AnnouncementEffectiveState of(const AnnouncementItem &item,
                                                       const AnnouncementLocalRecord *record);
    [[nodiscard]] static AnnouncementEffectiveState of(const AnnouncementItem &item, const AnnouncementRecords &records);

    friend bool operator==(const AnnouncementEffectiveState &, const AnnouncementEffectiveState &) = default;
};

// The event types, in the order of the centre's event kinds.
namespace AnnouncementEventType {
inline const QString shown = QStringLiteral("shown");
inline const QString page = QStringLiteral("page");
inline const QString click = QStringLiteral("click");
inline const QString dismiss = QStringLiteral("dismiss");
inline const QString complete = QStringLiteral("complete");
inline const QString open = QStringLiteral("open");
} // namespace AnnouncementEventType

// The record after one event: starts from `existing` when it is at the item's revision, else from
// a fresh record; done and read are never set back.
[[nodiscard]] AnnouncementLocalRecord updatedAnnouncementRecord(const std::optional<AnnouncementLocalRecord> &existing,
                                                                const QString &eventType,
                                                                AnnouncementPlacement placement,
                                                                const AnnouncementItem &item, const QDateTime &now);

// An application version as three integers: the leading run of numerals and "." after trimming
// blanks and tabs, split at "."; a piece that is empty, not ASCII digits or beyond 64 bits is 0.
[[nodiscard]] std::array<qint64, 3> appVersionComponents(const QString &version);
// -1, 0 or 1 by major, then minor, then patch.
[[nodiscard]] int compareAppVersions(const QString &a, const QString &b);

namespace AnnouncementDecision {

struct PopupContext {
    QDateTime now;
    QString appVersion;
    std::optional<QString> lastWhatsNewSeenVersion;
    bool onboardingCompleted = false;
    bool blocked = false;
    bool sessionPopped = false;
    std::optional<QDateTime> globalLastPopAt;
    double minIntervalHours = 24;
    friend bool operator==(const PopupContext &, const PopupContext &) = default;
};

struct PopupChoice {
    std::optional<QString> id;
    bool hasUpgradeForThisVersion = false;
    friend bool operator==(const PopupChoice &, const PopupChoice &) = default;
};

// Whether some item is an "upgrade" note for exactly `appVersion`.
[[nodiscard]] bool hasUpgradeAnnouncement(const QList<AnnouncementItem> &items, const QString &appVersion);
// "upgrade" items first, then priorityOrder.
[[nodiscard]] bool popupPrecedes(const AnnouncementItem &a, const AnnouncementItem &b);
// The announcement to pop up now, if any (items in list order).
[[nodiscard]] PopupChoice popup(const QList<AnnouncementItem> &items, const AnnouncementRecords &records,
                                const PopupContext &context, const AnnouncementImageCache &images);

struct Inbox {
    QList<AnnouncementItem> items; // newest first
    QSet<QString> unread;
};
// The items with the inbox flag (active or not), newest first, and the ids of the unread ones.
[[nodiscard]] Inbox inbox(const QList<AnnouncementItem> &items, const AnnouncementRecords &records);

} // namespace AnnouncementDecision
