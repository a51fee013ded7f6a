#pragma once

#include <QString>

#include <optional>

// Identifiers in URL paths (soul, history, skill and memory ids ...). An identifier from the
// server or from disk is placed in a path as exactly one segment: every character but A-Z a-z 0-9
// "-" "." "_" "~" is percent-encoded (UTF-8), "/" included, so it can neither add segments nor
// climb out of its collection. An empty identifier, "." and ".." name no item and are refused.

// The encoded segment; none when refused.
[[nodiscard]] std::optional<QString> encodedPathSegment(const QString &identifier);

// The encoded segment; throws BackendError::network("请求地址无效") when refused, so the
// operation fails before anything is sent.
[[nodiscard]] QString pathSegment(const QString &identifier);
