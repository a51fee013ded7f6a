#pragma once

#include <QString>

#include <optional>

// What the user typed as a web page's link, as the link to keep: trimmed; without "://" it gains
// "https://" (a "mailto:" text is refused); with one, the scheme must be http or https in any
// letter case, and is kept as typed. The link must parse as a URL (strict mode) whose host holds a
// full stop or is "localhost". None otherwise, and for any text with a space inside.
[[nodiscard]] std::optional<QString> normalizedWebLink(const QString &typed);
