// The announcement body markup: lines, bold runs and the rich text shown, which never carries the
// server's own markup.
#include "FuzzInput.h"

#include "announcements/AnnouncementBody.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString body = Fuzz::text(data, size);
    (void)AnnouncementBody::lines(body);
    (void)AnnouncementBody::runs(body);
    (void)AnnouncementBody::plainText(body);
    // Only the markup of our own: the wrapping span, line breaks and bold runs.
    QString rich = AnnouncementBody::richText(body);
    for (const QString &tag : { QStringLiteral("<span style=\"white-space: pre-wrap\">"), QStringLiteral("</span>"),
             QStringLiteral("<br>"), QStringLiteral("<b>"), QStringLiteral("</b>") })
        rich.remove(tag);
    Fuzz::check(!rich.contains(QLatin1Char('<')) && !rich.contains(QLatin1Char('>')), "no markup from the body");
    return 0;
}
