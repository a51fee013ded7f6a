/*
 * Reads a feed of releases and picks the one to offer. newestUpdate() gets the usable items from
 * parse(), keeps those for one architecture and ranks them with compareBuilds(). A fault in the
 * document as a whole fails the parse and fills the error text, while a fault in one item drops
 * just that item. Signatures are decoded and measured here, not checked against an archive.
 */
#include "platform/updates/UpdateFeed.h"

#include <QHostAddress>
#include <QStringList>
#include <QSysInfo>

#include <pugixml.hpp>

#include <algorithm>

namespace UpdateFeed {
namespace {

constexpr int kSignatureBytes = 64;

QString text(const pugi::xml_node &node)
{
    // A missing element gives a null node, whose value is the empty string, so absent and blank
    // read alike.
    return QString::fromUtf8(node.child_value()).trimmed();
}

void setError(QString *error, const QString &what)
{
    if (error)
        *error = what;
}

} // namespace

bool isAllowedURL(const QUrl &url)
{
    // A user name or password before the host rules a URL out, whatever its scheme.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

std::optional<int> compareBuilds(const QString &left, const QString &right)
{
    const auto numbers = [](const QString &build) -> std::optional<QList<qulonglong>> {
        if (build.isEmpty())
            return std::nullopt;
        QList<qulonglong> parts;
        for (const QString &part : build.split(QLatin1Char('.'))) {
            bool ok = false;
            // Eighteen digits always fit in 64 bits. The range test is needed because isDigit()
            // also accepts digits of other scripts. An empty part, as in "1..2", rejects the whole
            // build.
            if (part.isEmpty() || part.size() > 18 || !std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
                return std::nullopt;
            parts << part.toULongLong(&ok);
            if (!ok)
                return std::nullopt;
        }
        return parts;
    };
    const auto a = numbers(left);
    const auto b = numbers(right);
    if (!a || !b)
        return std::nullopt;
    // The shorter build is padded with zeros: "2" against "2.0" compares 0 with 0 and ends equal,
    // while "1.10" against "1.9" is decided by 10 > 9.
    for (qsizetype i = 0; i < std::max(a->size(), b->size()); ++i) {
        const qulonglong x = i < a->size() ? a->at(i) : 0;
        const qulonglong y = i < b->size() ? b->at(i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<QList<QPair<UpdateItem, QString>>> parse(const QByteArray &document, QString *error)
{
    if (document.size() > kMaxBytes) {
        setError(error, QStringLiteral("the feed is larger than 1 MB"));
        return std::nullopt;
    }
    pugi::xml_document xml;
    // The document type node is kept only to refuse it: no DTD is ever read.
    const pugi::xml_parse_result parsed =
        xml.load_buffer(document.constData(), size_t(document.size()), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    if (!parsed) {
        setError(error, QStringLiteral("the feed is not well-formed XML: ") + QString::fromUtf8(parsed.description()));
        return std::nullopt;
    }
    for (const pugi::xml_node &node : xml.children()) {
        if (node.type() == pugi::node_doctype) {
            setError(error, QStringLiteral("the feed carries a document type declaration"));
            return std::nullopt;
        }
    }
    // A lookup on a null node gives another null node, so one test covers a missing rss as well as
    // a missing channel.
    const pugi::xml_node channel = xml.child("rss").child("channel");
    if (!channel) {
        setError(error, QStringLiteral("the feed is not an RSS channel"));
        return std::nullopt;
    }
    QList<QPair<UpdateItem, QString>> items;
    for (const pugi::xml_node &node : channel.children("item")) {
        UpdateItem item;
        // pugixml does not resolve namespaces: the "velor:" prefix is matched as plain text, and a
        // feed that binds another prefix yields no items.
        item.build = text(node.child("velor:version"));
        item.displayVersion = text(node.child("velor:shortVersionString"));
        if (item.displayVersion.isEmpty())
            item.displayVersion = item.build;
        const pugi::xml_node enclosure = node.child("enclosure");
        item.archiveURL = QUrl(QString::fromUtf8(enclosure.attribute("url").value()).trimmed(), QUrl::StrictMode);
        bool lengthOk = false;
        item.archiveLength = QString::fromUtf8(enclosure.attribute("length").value()).trimmed().toLongLong(&lengthOk);
        const QByteArray signature = QByteArray(enclosure.attribute("velor:edSignature").value()).trimmed();
        // One invalid character fails the decoding, which leaves the signature empty and the item
        // dropped by the size test below.
        const auto decoded = QByteArray::fromBase64Encoding(signature, QByteArray::AbortOnBase64DecodingErrors);
        item.signature = decoded ? decoded.decoded : QByteArray();
        item.notes = QString::fromUtf8(node.child("description").child_value());
        const QString notesLink = text(node.child("velor:releaseNotesLink"));
        // The notes link is optional, so one that is not allowed is left out without losing the
        // item.
        if (!notesLink.isEmpty()) {
            const QUrl link(notesLink, QUrl::StrictMode);
            if (isAllowedURL(link))
                item.notesURL = link;
        }
        const QString architecture = QString::fromUtf8(enclosure.attribute("velor:architecture").value()).trimmed();
        // Comparing the build with itself tests its form: there is no result unless it is dotted
        // numbers. This lets newestUpdate() rely on every build it receives being comparable.
        if (!compareBuilds(item.build, item.build) || !isAllowedURL(item.archiveURL) || !lengthOk || item.archiveLength <= 0
            || item.signature.size() != kSignatureBytes || architecture.isEmpty())
            continue;
        items.append({item, architecture});
    }
    return items;
}

std::optional<UpdateItem> newestUpdate(const QByteArray &document, const QString &runningBuild, const QString &architecture,
                                       QString *error)
{
    const auto items = parse(document, error);
    if (!items)
        return std::nullopt;
    std::optional<UpdateItem> newest;
    for (const auto &[item, itemArchitecture] : *items) {
        if (itemArchitecture != architecture)
            continue;
        // A runningBuild that is not dotted numbers makes each comparison empty, so nothing is
        // offered.
        const auto newer = compareBuilds(item.build, runningBuild);
        if (!newer || *newer <= 0)
            continue;
        // Only a strictly greater build replaces the choice, so between equal builds the earlier
        // in the feed stays.
        if (!newest || compareBuilds(item.build, newest->build).value_or(0) > 0)
            newest = item;
    }
    // Empty with the error text untouched means that the feed was read but holds nothing newer.
    return newest;
}

QString currentArchitecture()
{
    // Names the processor the program runs on, which can differ from the one it was built for.
    return QSysInfo::currentCpuArchitecture();
}

} // namespace UpdateFeed
