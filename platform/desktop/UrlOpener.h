#pragma once

#include <QUrl>

#include <functional>

// Opens web addresses in the user's browser. Only https is opened, and plain http only for a
// loopback host (local development and tests): a link of any other kind could start whatever
// program the desktop has for it.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // False when the address is refused or the browser could not be started; true once the
    // desktop took it (whether a page then shows is out of sight).
    virtual bool open(const QUrl &url) = 0;
    // As open(), and `unopened` runs once on the GUI thread when the address did not open: it was
    // refused, nothing could be started, or the desktop found no browser for it (which it may tell
    // only later). Never runs for an address that opened.
    virtual void openWatched(const QUrl &url, std::function<void()> unopened);

    // https, or http on a loopback host, with a host.
    [[nodiscard]] static bool isOpenable(const QUrl &url);

    // The application's opener: the desktop's (xdg-open) unless a test installed another.
    [[nodiscard]] static UrlOpener &shared();
    // nullptr: back to the desktop's.
    static void setShared(UrlOpener *opener);
};
