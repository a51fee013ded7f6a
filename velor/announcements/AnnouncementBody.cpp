/*
 * Parses an announcement's body into lines of bold and plain runs, renders them as text or HTML,
 * and interprets the links and dates shown with it. lines() calls runs() for each line, and both
 * plainText() and richText() work from that result, so a change in parsing reaches the summary and
 * the styled body alike. The button target and announcementId() share announcementLinkHost(),
 * which cuts the host out of the raw text, while QUrl checks that the link is well formed.
 */
#include "announcements/AnnouncementBody.h"

#include "app/DateText.h"
#include "app/L10n.h"

#include <QStringDecoder>

#include <unicode/uloc.h>

#include <cctype>

namespace {

const QString kMarker = QStringLiteral("**");

// Extends the last run when the weight is the same, so neighbouring runs in a result always differ
// in weight.
void appendMerged(QList<AnnouncementBody::Run> &runs, const QString &text, bool bold)
{
    if (!runs.isEmpty() && runs.last().bold == bold)
        runs.last().text += text;
    else
        runs.append({text, bold});
}

// Percent-decoding that fails on a broken escape or bytes that are not UTF-8.
std::optional<QString> percentDecoded(const QString &text)
{
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        // Both hex digits must lie inside the text: for "%4", i + 2 equals the size and decoding
        // fails. The casts matter because isxdigit is undefined for negative values, which UTF-8
        // bytes above 0x7F can be where char is signed.
        if (i + 2 >= utf8.size() || !std::isxdigit(static_cast<unsigned char>(utf8.at(i + 1)))
            || !std::isxdigit(static_cast<unsigned char>(utf8.at(i + 2))))
            return std::nullopt;
        bytes.append(char(utf8.mid(i + 1, 2).toInt(nullptr, 16)));
        i += 2;
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace

namespace AnnouncementBody {

QList<Line> lines(const QString &body)
{
    QString text = body;
    // Pairs go first; replacing single "\r" earlier would turn each "\r\n" into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QList<Line> result;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // The space is part of the bullet mark, so "-x" stays a paragraph. Empty lines are kept as
        // paragraphs without runs, which preserves the blank lines of the body.
        if (line.startsWith(QLatin1String("- ")))
            result.append({Line::Kind::bullet, runs(line.mid(2))});
        else
            result.append({Line::Kind::paragraph, runs(line)});
    }
    return result;
}

// Pairs up the markers from left to right. In "a **b** c" open is 2 and close is 5, giving plain
// "a ", bold "b", and then plain " c" from position 7.
QList<Run> runs(const QString &content)
{
    QList<Run> result;
    qsizetype position = 0;
    while (position < content.size()) {
        const qsizetype open = content.indexOf(kMarker, position);
        if (open < 0) {
            appendMerged(result, content.mid(position), false);
            break;
        }
        const qsizetype close = content.indexOf(kMarker, open + 2);
        // An opening marker without a partner is ordinary text, so the rest of the line is kept
        // with its asterisks.
        if (close < 0) {
            appendMerged(result, content.mid(position), false);
            break;
        }
        if (open > position)
            appendMerged(result, content.mid(position, open - position), false);
        // Nothing between the markers means no bold text; the four asterisks are put back, and
        // "a****b" ends up as one plain run.
        if (close > open + 2)
            appendMerged(result, content.mid(open + 2, close - open - 2), true);
        else
            appendMerged(result, QStringLiteral("****"), false);
        position = close + 2;
    }
    return result;
}

QString plainText(const QString &body)
{
    QStringList texts;
    for (const Line &line : lines(body)) {
        QString text = line.kind == Line::Kind::bullet ? QStringLiteral("\u2022 ") : QString();
        for (const Run &run : line.runs)
            text += run.text;
        texts.append(text);
    }
    return texts.join(QLatin1Char('\n'));
}

QString richText(const QString &body)
{
    QString html;
    bool first = true;
    for (const Line &line : lines(body)) {
        if (!first)
            html += QStringLiteral("<br>");
        first = false;
        if (line.kind == Line::Kind::bullet)
            html += QStringLiteral("\u2022\u2009");
        for (const Run &run : line.runs) {
            // Escaping comes before the tags are added, so a "<" in the body shows as a character
            // and only the tags written here act as markup.
            const QString escaped = run.text.toHtmlEscaped();
            html += run.bold ? QStringLiteral("<b>") + escaped + QStringLiteral("</b>") : escaped;
        }
    }
    // Blanks stay as the server wrote them.
    return QStringLiteral("<span style=\"white-space: pre-wrap\">") + html + QStringLiteral("</span>");
}

} // namespace AnnouncementBody

QString AnnouncementItem::summaryText() const
{
    // Only the first page counts; its title steps in when the body is empty or blank.
    if (pages.isEmpty())
        return {};
    const QString text = AnnouncementBody::plainText(pages.first().body).trimmed();
    return text.isEmpty() ? pages.first().title : text;
}

// A link that fails any test returns or falls through with m_kind and m_url left at their initial
// values. Only the two schemes below can set them.
AnnouncementButtonTarget::AnnouncementButtonTarget(const std::optional<QString> &link, const QSet<QString> &supportedHosts)
{
    if (!link)
        return;
    const QString trimmed = link->trimmed();
    if (trimmed.isEmpty())
        return;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("velor")) {
        // The host comes from the raw text with its case kept, whereas QUrl would lower-case it;
        // the lookup in supportedHosts is therefore case-sensitive.
        const QString host = announcementLinkHost(trimmed);
        if (!host.isEmpty() && supportedHosts.contains(host)) {
            m_kind = Kind::deepLink;
            m_url = url;
        }
    } else if (scheme == QLatin1String("https")) {
        if (!url.host().isEmpty()) {
            m_kind = Kind::web;
            m_url = url;
        }
    }
}

QUrl announcementWebURL(const QString &id, AppLanguage language)
{
    const QUrl site = L10n::webURL(QStringLiteral("/announcements"), language);
    QUrl url = site;
    // DecodedMode takes the id literally, so a "%" in it is encoded rather than read as an escape.
    // If the result is not valid, the page is returned without a fragment.
    url.setFragment(id, QUrl::DecodedMode);
    return url.isValid() ? url : site;
}

std::optional<QString> announcementId(const QString &deepLink)
{
    if (!deepLink.startsWith(QLatin1String("velor:")))
        return std::nullopt;
    if (announcementLinkHost(deepLink) != QLatin1String("announcement"))
        return std::nullopt;
    const QUrl url(deepLink, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    QString path = url.path(QUrl::FullyDecoded);
    qsizetype begin = 0;
    qsizetype end = path.size();
    // Strips slashes at both ends only: "/42/" becomes "42", while "/a/b/" keeps its inner slash.
    // A path of nothing but slashes ends up empty and yields no id.
    while (begin < end && path.at(begin) == QLatin1Char('/'))
        ++begin;
    while (end > begin && path.at(end - 1) == QLatin1Char('/'))
        --end;
    path = path.mid(begin, end - begin);
    if (path.isEmpty())
        return std::nullopt;
    return percentDecoded(path).value_or(path);
}

QString announcementLinkHost(const QString &link)
{
    const qsizetype schemeEnd = link.indexOf(QLatin1Char(':'));
    if (schemeEnd < 0 || link.mid(schemeEnd + 1, 2) != QLatin1String("//"))
        return {};
    const qsizetype start = schemeEnd + 3;
    qsizetype end = start;
    while (end < link.size() && link.at(end) != QLatin1Char('/') && link.at(end) != QLatin1Char('?')
           && link.at(end) != QLatin1Char('#'))
        ++end;
    QString authority = link.mid(start, end - start);
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0)
        authority = authority.mid(at + 1);
    // A bracketed IPv6 host contains colons of its own, so cutting at the first one would break
    // it.
    if (!authority.startsWith(QLatin1Char('['))) {
        if (const qsizetype colon = authority.indexOf(QLatin1Char(':')); colon >= 0)
            authority.truncate(colon);
    }
    return authority;
}

QString announcementRowDate(const QDateTime &date, const QDateTime &now, const QString &locale, const QString &calendar)
{
    QString where = locale;
    if (!calendar.isEmpty()) {
        // A language tag names the calendar by its BCP 47 type ("gregorian" is "gregory").
        const char *type = uloc_toUnicodeLocaleType("ca", calendar.toUtf8().constData());
        // With no type returned, the locale keeps its own calendar.
        if (type)
            where += QStringLiteral("-u-ca-") + QString::fromLatin1(type);
    }
    // The year (with its era) as the chosen calendar counts it.
    const DateFormatter year(QStringLiteral("G y"), DateFormatter::Form::pattern, where);
    // The era belongs in the comparison because some calendars restart their year count with each
    // era. What matters is the calendar year, not the distance: with the Gregorian calendar, a
    // date of 31 December read on 1 January shows its year.
    const bool sameYear = year.format(date) == year.format(now);
    return DateFormatter(sameYear ? QStringLiteral("MMMd") : QStringLiteral("yMMMd"), DateFormatter::Form::skeleton, where)
        .format(date);
}

QString announcementLinkScheme(const QString &link)
{
    const qsizetype end = link.indexOf(QLatin1Char(':'));
    // Requires at least one character before the colon, so ":x" and a text without a colon both
    // give an empty string. The case is kept as written.
    return end > 0 ? link.left(end) : QString();
}
