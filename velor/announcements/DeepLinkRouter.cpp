/*
 * Turns an in-app link into a page change or an announcement lookup. The host is matched against
 * the route table, the application is then activated, and only "announcement" goes on to a spawned
 * coroutine that falls back to the notifications page. The overload taking a router fills in the
 * shared centre and the installed activator and delegates to the other.
 */
#include "announcements/DeepLinkRouter.h"

#include "announcements/AnnouncementBody.h"
#include "announcements/AnnouncementsCenter.h"
#include "core/Async.h"
#include "window/NavigationRouting.h"

#include <array>
#include <utility>

namespace {

// Compared exactly and in this order; "announcement" is handled on its own.
const std::array<std::pair<const char *, SidebarItem>, 8> kRoutes = {{
    {"home", SidebarItem::home},
    {"history", SidebarItem::history},
    {"knowledge", SidebarItem::context},
    {"snippets", SidebarItem::context},
    {"settings", SidebarItem::settings},
    {"souls", SidebarItem::souls},
    {"invite", SidebarItem::invites},
    {"notifications", SidebarItem::notifications},
}};

std::function<void()> &activator()
{
    // A function-local static is built on first use, so setting the activator does not depend on
    // the initialisation order of other globals.
    static std::function<void()> activate;
    return activate;
}

// Takes its arguments by value because it runs on after openDeepLink has returned. The router is
// held as a plain pointer and must outlive the lookup.
QCoro::Task<> openAnnouncementOrInbox(std::optional<QString> id, DeepLinkRouter::Services services)
{
    // A missing handler counts as not opened, which leads to the notifications page.
    const bool opened = services.openAnnouncement ? co_await services.openAnnouncement(std::move(id)) : false;
    if (!opened && services.router)
        services.router->navigate(SidebarItem::notifications);
}

} // namespace

const QSet<QString> &DeepLinkRouter::supportedHosts()
{
    static const QSet<QString> hosts = [] {
        QSet<QString> keys{QStringLiteral("announcement")};
        // Built from the route table, so a route added there is supported here too: 8 routes and
        // "announcement" give 9 keys.
        for (const auto &route : kRoutes)
            keys.insert(QString::fromLatin1(route.first));
        return keys;
    }();
    return hosts;
}

void DeepLinkRouter::openDeepLink(const QString &link, Services services)
{
    if (announcementLinkScheme(link) != QLatin1String("velor"))
        return;
    const QString host = announcementLinkHost(link);
    if (host.isEmpty())
        return;
    bool routed = false;
    for (const auto &route : kRoutes) {
        if (host == QLatin1String(route.first)) {
            if (services.router)
                services.router->navigate(route.second);
            routed = true;
            break;
        }
    }
    // The application comes to the front at once, before an announcement is looked up.
    if (services.activate)
        services.activate();
    if (!routed && host == QLatin1String("announcement"))
        Async::spawn(openAnnouncementOrInbox(announcementId(link), services), "open announcement link");
}

void DeepLinkRouter::openDeepLink(const QString &link, NavigationRouting &router)
{
    Services services;
    services.router = &router;
    services.activate = activator();
    services.openAnnouncement = [](std::optional<QString> id) {
        return AnnouncementsCenter::shared().openAnnouncement(std::move(id));
    };
    openDeepLink(link, std::move(services));
}

void DeepLinkRouter::setActivator(std::function<void()> activate)
{
    // Links opened earlier keep the copy they took; later ones use the new function.
    activator() = std::move(activate);
}
