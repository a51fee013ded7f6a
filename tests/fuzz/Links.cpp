// The velor: links and sign-in callbacks that other programs hand over: the callback router, the
// Google and Apple callback readers, and the in-app links of announcements.
#include "FuzzInput.h"

#include "account/AppleSignInProvider.h"
#include "announcements/AnnouncementBody.h"
#include "network/GoogleSignInRules.h"
#include "platform/webauth/WebAuthCallbackRouter.h"

#include <QSet>
#include <QUrl>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::makeApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString link = Fuzz::text(data, size);
    static AppleSignInProvider apple(
        [] { return QUrl(QStringLiteral("https://velor.ai/auth/apple")); }, QStringLiteral("velor"));

    WebAuthCallbackRouter &router = WebAuthCallbackRouter::shared();
    router.setCallbackScheme(QStringLiteral("velor"));
    static int owner = 0;
    router.beginWaiting(&owner, QStringLiteral("velor"), [](const QUrl &url) {
        (void)GoogleSignInRules::parseCallback(url, QStringLiteral("login"));
        (void)GoogleSignInRules::parseCallback(url, QStringLiteral("bind"));
        // A link whose ticket the reader takes is one the Google wait takes.
        Fuzz::check(!GoogleSignInRules::parseCallback(url, QStringLiteral("login")).ticket
                        || GoogleSignInRules::isCallbackFor(url, QStringLiteral("login")),
                    "a Google wait takes every link with a ticket");
        WebAuthSession::Completion completion;
        completion.kind = WebAuthSession::Completion::Kind::callback;
        completion.url = url;
        apple.handleCallback(completion);
    });
    (void)router.route(link);
    router.endWaiting(&owner);

    (void)AppleSignInProvider::parseExpiresAt(link);
    (void)announcementId(link);
    static const QSet<QString> hosts { QStringLiteral("announcement"), QStringLiteral("settings") };
    (void)AnnouncementButtonTarget(link, hosts);
    return 0;
}
