#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The learned-term notice of dictation learning.
namespace DictLearnNotice {

// The term the server just added to the user's dictionary, from the body of a 200 answer of
// me/dictate/outcome: {"autoAddedTerms": [{"term": string}]} (the list may be absent or null). The
// first term not empty after trimming white space and line breaks, trimmed; none when there is
// no such term or the body does not read (an element without "term" included).
[[nodiscard]] std::optional<QString> decodeTerms(const QByteArray &body);

// The term as the learned-term notice shows it: unchanged under 15 user-perceived characters,
// else its first 7, "…" and its last 7.
[[nodiscard]] QString shortTerm(const QString &term);

} // namespace DictLearnNotice
