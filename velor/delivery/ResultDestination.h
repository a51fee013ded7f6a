#pragma once

#include <QString>

#include <optional>

// Where the result of a round goes: replace the selection, go in at the caret, or be shown as a
// card (and left on the clipboard).
enum class ResultDestination { replaceSelection, insertAtCaret, card };

namespace ResultDestinations {

// The caret of the focused field: known to take typing, known to be absent, cannot be told.
enum class Caret { writable, none, unknown };
// The selection a round started from.
enum class Selection { none, writable, readonly, copied };

[[nodiscard]] QString rawValue(ResultDestination destination);
[[nodiscard]] QString rawValue(Caret caret);
[[nodiscard]] QString rawValue(Selection selection);
// An unknown raw value gives none.
[[nodiscard]] std::optional<ResultDestination> destinationFromRaw(const QString &raw);
[[nodiscard]] std::optional<Caret> caretFromRaw(const QString &raw);
[[nodiscard]] std::optional<Selection> selectionFromRaw(const QString &raw);

// The destination rule, first match wins: forced card; a selection that cannot be replaced →
// card; a writable selection → replace; no caret → card; otherwise insert.
[[nodiscard]] ResultDestination resolve(bool forcesCard, Selection selection, Caret caret);

} // namespace ResultDestinations

// How the selected text of a text context is known.
enum class SelectionEvidence { none, rangeBacked, readOnly, unverified, probedCopy };

// The selection argument of the destination rule for a context's evidence.
[[nodiscard]] ResultDestinations::Selection selectionForEvidence(SelectionEvidence evidence);

enum class TextDeliveryResult { inserted, copied };

// What one delivery does with the clipboard and reports.
struct TextDeliveryPlan {
    bool sendsPaste = false;
    bool restoresPasteboard = false;
    TextDeliveryResult result = TextDeliveryResult::copied;

    [[nodiscard]] static TextDeliveryPlan make(bool hasWritableFocus, ResultDestinations::Caret caret, bool respectsCaret);
    friend bool operator==(const TextDeliveryPlan &, const TextDeliveryPlan &) = default;
};
