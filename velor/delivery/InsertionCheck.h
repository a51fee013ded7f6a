#pragma once

#include "platform/accessibility/Accessibility.h"

#include <QString>
#include <QStringList>

#include <optional>

struct RunningApplication;

// Whether a pasted text can be seen in the focused field: one look at the field, a comparison of
// letters and digits only (case-insensitive), and the verdict.
namespace InsertionCheck {

struct Observation {
    bool readable = false;
    bool sameElement = false;
    bool textElement = false;
    std::optional<bool> caretMoved;
    std::optional<QString> text;
    friend bool operator==(const Observation &, const Observation &) = default;
};

enum class Verdict { found, focusMoved, missing, inconclusive };
[[nodiscard]] QString name(Verdict verdict);

// One look at the focused element, within a 0.5 s reading budget. Blocking: runs on the
// accessibility queue.
[[nodiscard]] Observation observe(Accessibility &accessibility, const std::optional<AccessibilityElement> &target,
                                  const std::optional<AccessibilityRange> &selectionBefore);

// Letters and digits (Lu Ll Lt Lm Lo Nd Nl No) of the text, lower-cased with the full mapping.
[[nodiscard]] QList<char32_t> normalizedScalars(const QString &text);
// The first and last eight normalised scalars (one probe when they are the same, none without any).
[[nodiscard]] QStringList probes(const QString &inserted);
[[nodiscard]] bool containsProbe(const QStringList &probes, const std::optional<QString> &observed);
[[nodiscard]] Verdict verdict(const QString &inserted, bool confirmed, const Observation &observation);

// Terminals: no check, and the paste is not Ctrl+V.
[[nodiscard]] bool isTerminal(const RunningApplication &application);

// The keys a host pastes with: Ctrl+V, a terminal's Ctrl+Shift+V (both from the clipboard), or
// Shift+Insert from the primary selection (xterm and the rxvt family, which have no clipboard
// paste key by default).
enum class PasteKeys { controlV, controlShiftV, shiftInsert };
[[nodiscard]] PasteKeys pasteKeys(const RunningApplication &application);
[[nodiscard]] QString name(PasteKeys keys);

} // namespace InsertionCheck
