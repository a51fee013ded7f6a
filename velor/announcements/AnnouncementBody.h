#pragma once

#include "announcements/AnnouncementRecords.h"
#include "app/AppLanguage.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

// The small markup of announcement page bodies: one line per "\n" (CR LF and CR count as LF),
// a line starting with "- " is a bullet, "**" pairs make bold runs ("****" stays literal).
// Nothing is trimmed. Pure functions.
namespace AnnouncementBody {

struct Run {
    QString text;
    bool bold = false;
    friend bool operator==(const Run &, const Run &) = default;
};

struct Line {
    enum class Kind { paragraph, bullet };
    Kind kind = Kind::paragraph;
    QList<Run> runs;
    friend bool operator==(const Line &, const Line &) = default;
};

[[nodiscard]] QList<Line> lines(const QString &body);
[[nodiscard]] QList<Run> runs(const QString &content);
// Runs joined, "• " before a bullet, lines joined with "\n"; bold dropped.
[[nodiscard]] QString plainText(const QString &body);
// The styled text as Qt rich text for a QML Text with textFormat StyledText or RichText: every
// run's text HTML-escaped (server text never becomes markup), bold runs in <b>, bullets led by
// "•" and a thin space, lines separated by <br>.
[[nodiscard]] QString richText(const QString &body);

} // namespace AnnouncementBody

// Where an announcement's button leads.
class AnnouncementButtonTarget {
public:
    enum class Kind { deepLink, web, dismissOnly };

    // "velor" links whose host (exactly as written) is supported → deepLink; "https" links with
    // a host → web; anything else (no link, blank, unparsable, http, mailto…) → dismissOnly. The
    // scheme is compared in lower case.
    AnnouncementButtonTarget(const std::optional<QString> &link, const QSet<QString> &supportedHosts);
    static AnnouncementButtonTarget dismissOnly() { return AnnouncementButtonTarget(Kind::dismissOnly, {}); }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QUrl &url() const { return m_url; }

    friend bool operator==(const AnnouncementButtonTarget &, const AnnouncementButtonTarget &) = default;

private:
    AnnouncementButtonTarget(Kind kind, QUrl url) : m_kind(kind), m_url(std::move(url)) {}
    Kind m_kind = Kind::dismissOnly;
    QUrl m_url;
};

// The main button of one card page; the centre chooses the case and the card acts on it.
struct AnnouncementPrimaryButton {
    enum class Kind { configured, next, done, gotIt };
    Kind kind = Kind::gotIt;
    QString label; // configured only: the server's text
    AnnouncementButtonTarget target = AnnouncementButtonTarget::dismissOnly();
    friend bool operator==(const AnnouncementPrimaryButton &, const AnnouncementPrimaryButton &) = default;
};

// The announcement's page on the web site: "/announcements" in `language` with the id as fragment.
[[nodiscard]] QUrl announcementWebURL(const QString &id, AppLanguage language);

// The id carried by an in-app link: scheme exactly "velor", host exactly "announcement", the path
// without its leading and trailing "/" and percent-decoded once more; none otherwise.
[[nodiscard]] std::optional<QString> announcementId(const QString &deepLink);

// The host of a link's authority exactly as written (QUrl lower-cases hosts); empty without one.
[[nodiscard]] QString announcementLinkHost(const QString &link);
// The scheme exactly as written (QUrl lower-cases schemes); empty without one.
[[nodiscard]] QString announcementLinkScheme(const QString &link);

// The short date of a notification row, never relative: month and day in `now`'s year, else
// also the year, arranged as the locale (an ICU locale id or language tag) likes. `calendar`
// names an ICU calendar ("gregorian", "japanese"…); empty: the locale's own. Local time zone.
[[nodiscard]] QString announcementRowDate(const QDateTime &date, const QDateTime &now, const QString &locale,
                                          const QString &calendar = {});
