/*
 * Hands each argument of a later start to the web sign-in router, logs only the outcome, then
 * calls the caller's callback; a separate function zeroes argument strings in place.
 */
#include "app/ForwardedArguments.h"

#include "core/Log.h"

#include "platform/webauth/WebAuthCallbackRouter.h"

#include <cstring>

namespace ForwardedArguments {

void handle(const QStringList &arguments, const std::function<void()> &bringToFront)
{
    qCInfo(lcApp).noquote() << "MAC-START instance=argumentsReceived count=" + QString::number(arguments.size());
    WebAuthCallbackRouter &router = WebAuthCallbackRouter::shared();
    for (const QString &argument : arguments) {
        switch (router.route(argument)) {
        case WebAuthCallbackRouter::Result::taken:
            qCInfo(lcAuth).noquote() << "MAC-AUTH callback=taken";
            break;
        case WebAuthCallbackRouter::Result::ignored:
            qCInfo(lcAuth).noquote() << "MAC-AUTH callback=ignored reason=nothingWaits";
            break;
        case WebAuthCallbackRouter::Result::refused:
            qCInfo(lcAuth).noquote() << "MAC-AUTH callback=ignored reason=notTheWaitedOne";
            break;
        // An ordinary argument gets no log line of its own and shows only in the count above.
        case WebAuthCallbackRouter::Result::notCallback:
            break;
        }
    }
    if (bringToFront)
        bringToFront();
}

void hideFromProcessTable(int argc, char *argv[])
{
    // Starts at 1, so the program's name stays readable. The strings are empty afterwards, so
    // whatever is needed from them must have been copied before.
    for (int i = 1; i < argc; ++i) {
        if (argv[i])
            std::memset(argv[i], 0, std::strlen(argv[i]));
    }
}

} // namespace ForwardedArguments
