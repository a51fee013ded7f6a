/*
 * Picks the system-browser session as the default, with its default opener, router and timeout.
 */
#include "platform/webauth/WebAuthSession.h"

#include "platform/webauth/linux/SystemBrowserWebAuth.h"

std::unique_ptr<WebAuthSession> WebAuthSession::createDefault()
{
    return std::make_unique<SystemBrowserWebAuth>();
}
