#pragma once

#include <QList>
#include <QString>

#include <optional>

// The kind of a history entry. Spoken translation has no kind of its own: it is an `ask` entry
// whose verb or task label is "翻译" (isTranslationEntry).
enum class InteractionKind { dictate, ask, variants };

namespace InteractionKinds {

// Every kind, in declaration order.
[[nodiscard]] const QList<InteractionKind> &allCases();
// "dictate", "ask", "variants".
[[nodiscard]] QString rawValue(InteractionKind kind);
// The kind whose raw value is exactly `text` (case-sensitive); none for anything else.
[[nodiscard]] std::optional<InteractionKind> fromRawValue(const QString &text);

} // namespace InteractionKinds
