#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <string_view>

namespace Json {

// The text of member `key` (the last one, when the key repeats) when `bytes` is one JSON object
// whose member `key` is a string; none when the text does not parse, is not an object, lacks the
// key or has a value of another kind there. The same answer as parse() and lenient<QString>(), but
// a flat object (no nested object or array: most of an answer's stream) is read straight from the
// bytes, without building a value.
[[nodiscard]] std::optional<QString> stringMember(QByteArrayView bytes, std::string_view key);

} // namespace Json
