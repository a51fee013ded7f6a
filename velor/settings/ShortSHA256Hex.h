#pragma once

#include <QString>

// The digest that scopes stored records to an account: the first 8 bytes of the SHA-256 of the
// text's UTF-8 bytes, as 16 lower-case hexadecimal digits ("abc" → "ba7816bf8f01cfea"). Used with
// the account key of the session, so no stored record names the account itself.
[[nodiscard]] QString shortSHA256Hex(const QString &text);
