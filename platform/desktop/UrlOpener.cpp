/*
 * Decides which addresses may be opened and hands out the opener in use, the desktop's unless
 * another is installed.
 */
#include "platform/desktop/UrlOpener.h"

#include "platform/desktop/linux/XdgUrlOpener.h"

#include <QHostAddress>

#include <atomic>

namespace {
std::atomic<UrlOpener *> g_installed{nullptr};

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

bool UrlOpener::isOpenable(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

void UrlOpener::openWatched(const QUrl &url, std::function<void()> unopened)
{
    // Knows only open()'s immediate result; an opener that learns of failure later must override
    // this.
    if (!open(url) && unopened)
        unopened();
}

UrlOpener &UrlOpener::shared()
{
    if (UrlOpener *installed = g_installed.load())
        return *installed;
    static XdgUrlOpener desktop;
    return desktop;
}

void UrlOpener::setShared(UrlOpener *opener)
{
    g_installed.store(opener);
}
