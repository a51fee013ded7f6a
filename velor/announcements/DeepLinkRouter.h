#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class NavigationRouting;

// In-app links of the "velor" scheme carried by announcement buttons and the home banner:
// velor://<key>[/path], the host alone choosing the main window's page (path, query and fragment
// play no part) or, for "announcement", the announcement whose id is the path. Links opened by
// other programs never come here. Links are taken as written: scheme and host are compared with
// their letter case. GUI thread.
namespace DeepLinkRouter {

// The nine route keys: the hosts a button may deep-link to.
[[nodiscard]] const QSet<QString> &supportedHosts();

struct Services {
    NavigationRouting *router = nullptr;
    // Brings the application to the front, ignoring other applications.
    std::function<void()> activate;
    // Presents the announcement; false when it cannot (the notifications page opens instead).
    std::function<QCoro::Task<bool>(std::optional<QString>)> openAnnouncement;
};

// Scheme exactly "velor" and a host, else nothing at all; a page key navigates, "announcement"
// starts an independent lookup; then (any host, known or not) the application is activated.
void openDeepLink(const QString &link, Services services);
// The application's: the shared centre and the installed activator.
void openDeepLink(const QString &link, NavigationRouting &router);
// What the application's router calls to come to the front (set by the launch).
void setActivator(std::function<void()> activate);

} // namespace DeepLinkRouter
