#pragma once

#include "platform/accessibility/Accessibility.h"

#include <QString>

#include <memory>
#include <optional>

class SerialQueue;

// How much one reading of another application's accessibility tree may take. A busy or hung
// application stalls every call, so the budget is checked before each call and the first time-out
// ends the reading.
struct AXReadBudget {
    enum class GiveUp { timedOut, overBudget };

    double startedAt = 0; // uptime, seconds
    double budget = 0.5;
    std::optional<GiveUp> gaveUp;
    qint64 calls = 0;

    [[nodiscard]] static QString rawValue(GiveUp giveUp);
};

// One reading's calls: every call of the reading shares this budget. Made for one reading, never
// reused, used by one thread at a time.
class AXReader {
public:
    explicit AXReader(Accessibility &accessibility, double budget = 0.5);

    AXReadBudget budget;

    AccessibilityValue copyAttribute(const QString &name, const AccessibilityElement &element);
    AccessibilityValue copyParameterizedAttribute(const QString &name, const AccessibilityValue &parameter,
                                                  const AccessibilityElement &element);
    std::optional<AccessibilityElement> focusedElement();
    // The text of (location, length) in the host's offsets; none without a call when length ≤ 0.
    std::optional<QString> string(qint64 location, qint64 length, const AccessibilityElement &element);
    std::optional<QString> textMarkerString(const AccessibilityElement &element);
    // The selected range; none when missing, negative, or reaching past 32 bits.
    std::optional<AccessibilityRange> selectedRange(const AccessibilityElement &element);
    void logGaveUp() const;

    [[nodiscard]] Accessibility &accessibility() const { return m_accessibility; }

private:
    AccessibilityValue budgeted(const std::function<AccessibilityResult()> &call);
    Accessibility &m_accessibility;
};

struct CursorTextWindow {
    QString before;
    QString selected;
    QString after;
    friend bool operator==(const CursorTextWindow &, const CursorTextWindow &) = default;
};

// What one reading of the focused element found.
struct AXFocusReading {
    std::optional<AccessibilityElement> element;
    std::optional<QString> role;
    std::optional<QString> subrole;
    std::optional<QString> selectedText;
    std::optional<AccessibilityRange> range;
    std::optional<CursorTextWindow> around;
    std::optional<QString> value;
    std::optional<qint32> pid;
    std::optional<AXReadBudget::GiveUp> gaveUp;
    bool unresponsive = false;
    // Calls the reading made (diagnostics and benchmarks).
    qint64 calls = 0;

    [[nodiscard]] bool isSecure() const;
    [[nodiscard]] bool isTextLike() const;

    // Reads the focused element within a 0.5 s budget, on the calling thread. `includingSelection`
    // also reads the selected text and the whole value; `maxCharacters` bounds the window on each
    // side of the caret.
    [[nodiscard]] static AXFocusReading read(Accessibility &accessibility, bool includingSelection, qint64 maxCharacters);
};

// Range reads cut in UTF-16 units and may split a surrogate pair: a broken first (last) unit, or a
// replacement character there, is dropped.
[[nodiscard]] QString trimmingBrokenLeadingEdge(const QString &text);
[[nodiscard]] QString trimmingBrokenTrailingEdge(const QString &text);

// Converts a host offset (code points on AT-SPI) into a UTF-16 index of `text`, clamped to it.
[[nodiscard]] qsizetype utf16Index(const QString &text, qint64 hostOffset);
// A host length of `text` (code points).
[[nodiscard]] qint64 hostLength(const QString &text);

// Readings that must not block the GUI thread run here, one after another (the accessibility
// layer's own thread).
void runOnAXSnapshotQueue(Accessibility &accessibility, std::function<void()> job);
