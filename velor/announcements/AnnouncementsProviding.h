#pragma once

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

struct AnnouncementItem;

// The announcements centre (AnnouncementsCenter) as the application shell creates it and the main
// window reads it: whether announcements are on, the card being presented, the app popup, the
// unread count, the refresh and the dashboard's banner and featured card. GUI thread.
class AnnouncementsProviding : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool presented READ isPresenting NOTIFY changed)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY changed)

public:
    using QObject::QObject;

    // Whether the centre offers announcements at all (false while unconfigured).
    [[nodiscard]] virtual bool isEnabled() const = 0;
    // An announcement card is shown (its presentation is set).
    [[nodiscard]] virtual bool isPresenting() const = 0;
    // Set when the centre presented an app popup; the window clears it when the application
    // resigns active, so the next activation may offer one again.
    [[nodiscard]] virtual bool sessionPopped() const = 0;
    virtual void setSessionPopped(bool popped) = 0;
    // Refreshes the app placement's list and, while `recheck` still holds, presents the chosen
    // popup (if any).
    virtual QCoro::Task<> presentAppPopupIfNeeded(std::function<bool()> recheck) = 0;
    // Inbox announcements not yet read (0 without a list).
    [[nodiscard]] virtual int unreadCount() const = 0;
    // Reloads the list (without force only when enabled and the list is missing or stale).
    virtual QCoro::Task<> refresh(bool force) = 0;
    // The dashboard's top banner and its featured home card; none when there is none (or the
    // centre is not enabled). A centre without them offers none.
    [[nodiscard]] virtual std::optional<AnnouncementItem> homeAnnouncement() const;
    [[nodiscard]] virtual std::optional<AnnouncementItem> featuredHomeAnnouncement() const;
    // Refreshes the list, then starts loading the images of the home and banner items.
    virtual QCoro::Task<> prefetchHomeImages();

    // For QML: refresh(force) in the background.
    Q_INVOKABLE void startRefresh(bool force);

Q_SIGNALS:
    // Any published value changed.
    void changed();
};
