#pragma once

#include <QString>

#include <optional>

// Where the result of a round goes: replace the selection, go in at the caret, or be shown as a
// card (and left on the clipboard).
enum class MacResultDestination { replaceSelection, insertAtCaret, card };

namespace MacResultDestinations {

// The caret of the focused field: known to take typing, known to be absent, cannot be told.
enum class Caret { writable, none, unknown };
// The selection a round started from.
enum class Selection { none, writable, readonly, copied };

[[nodiscard]] QString rawValue(MacResultDestination destination);
[[nodiscard]] QString rawValue(Caret caret);
[[nodiscard]] QString rawValue(Selection selection);
// An unknown raw value gives none.
[[nodiscard]] std::optional<MacResultDestination> destinationFromRaw(const QString &raw);
[[nodiscard]] std::optional<Caret> caretFromRaw(const QString &raw);
[[nodiscard]] std::optional<Selection> selectionFromRaw(const QString &raw);

// The destination rule, first match wins: forced card; a selection that cannot be replaced →
// card; a writable selection → replace; no caret → card; otherwise insert.
[[nodiscard]] MacResultDestination resolve(bool forcesCard, Selection selection, Caret caret);

} // namespace MacResultDestinations

// How the selected text of a text context is known.
enum class MacSelectionEvidence { none, rangeBacked, readOnly, unverified, probedCopy };

// The selection argument of the destination rule for a context's evidence.
[[nodiscard]] MacResultDestinations::Selection selectionForEvidence(MacSelectionEvidence evidence);

enum class MacTextDeliveryResult { inserted, copied };

// What one delivery does with the clipboard and reports.
struct MacTextDeliveryPlan {
    bool sendsPaste = false;
    bool restoresPasteboard = false;
    MacTextDeliveryResult result = MacTextDeliveryResult::copied;

    [[nodiscard]] static MacTextDeliveryPlan make(bool hasWritableFocus, MacResultDestinations::Caret caret, bool respectsCaret);
    friend bool operator==(const MacTextDeliveryPlan &, const MacTextDeliveryPlan &) = default;
};
