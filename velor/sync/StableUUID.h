#pragma once

#include <QString>
#include <QUuid>

// A deterministic UUID of a text: two 64-bit FNV-1a hashes of its UTF-8 bytes (offset bases
// 0xcbf29ce484222325 and the same with its halves swapped), each least significant byte first,
// stamped as version 5 with the RFC 4122 variant. Equal texts give equal UUIDs.
[[nodiscard]] QUuid stableUUID(const QString &text);
