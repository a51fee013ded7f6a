#pragma once

#include "platform/updates/UpdateFramework.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The update feed: an RSS document of releases, one item per build and architecture.
//
//   <rss version="2.0" xmlns:velor="https://velor.ai/xml-namespaces/update">
//     <channel><item>
//       <velor:version>42</velor:version>                       the build, dotted numbers
//       <velor:shortVersionString>1.4.0</velor:shortVersionString>
//       <velor:releaseNotesLink>https://…</velor:releaseNotesLink>   (optional)
//       <description>HTML or text</description>                     (optional)
//       <enclosure url="https://…/velor-42-x86_64.zip" length="123"
//                  velor:architecture="x86_64" velor:edSignature="base64"/>
//     </item></channel>
//   </rss>
namespace UpdateFeed {

// Feeds larger than this are refused unread.
inline constexpr qint64 kMaxBytes = 1'048'576;

// The items of a feed that carry everything an installation needs, each with its architecture,
// in document order; none when the document is not such a feed (too large, malformed, a DTD,
// not RSS). Items with a bad build, URL, length or signature are skipped.
[[nodiscard]] std::optional<QList<QPair<UpdateItem, QString>>> parse(const QByteArray &document, QString *error = nullptr);

// Dotted numeric comparison ("1.10" > "1.9", "2" == "2.0"): negative, 0 or positive; none when
// either is not made of decimal numbers separated by dots.
[[nodiscard]] std::optional<int> compareBuilds(const QString &left, const QString &right);

// The newest item for `architecture` whose build is greater than `runningBuild`; none when there
// is none.
[[nodiscard]] std::optional<UpdateItem> newestUpdate(const QByteArray &document, const QString &runningBuild,
                                                     const QString &architecture, QString *error = nullptr);

// This machine's architecture as feeds name it ("x86_64", "arm64", …).
[[nodiscard]] QString currentArchitecture();

// https, or plain http for a loopback host.
[[nodiscard]] bool isAllowedURL(const QUrl &url);

} // namespace UpdateFeed
