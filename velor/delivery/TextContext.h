#pragma once

#include "delivery/MacAXFocusReading.h"
#include "delivery/MacRecognitionReference.h"
#include "delivery/MacResultDestination.h"
#include "delivery/MacSayItEditSource.h"

#include <QString>

#include <optional>

// A selected range in the host's offsets (AT-SPI: code points); ranges sent back to the host stay in
// them.
struct MacTextSelectionRange {
    qint64 location = 0;
    qint64 length = 0;
    friend bool operator==(const MacTextSelectionRange &, const MacTextSelectionRange &) = default;
};

// What was read around the caret of the frontmost application when a round started.
struct MacTextContext {
    using Caret = MacResultDestinations::Caret;

    QString contextBefore;
    QString contextAfter;
    QString selectedText;
    bool hasWritableFocus = false;
    bool isConfirmedWritableField = false;
    Caret caret = Caret::unknown;
    std::optional<MacRecognitionReference> recentDictation;
    std::optional<QString> recognitionAccount;
    std::optional<AccessibilityElement> focusedElement;
    std::optional<MacTextSelectionRange> selectedRange;
    std::optional<qint32> processIdentifier;
    MacSelectionEvidence selectionEvidence = MacSelectionEvidence::none;
    MacSayItEditSource::Field wholeField;
    bool focusUnresponsive = false;

    // A copy carrying the selection found by the copy probe.
    [[nodiscard]] MacTextContext withSelectedText(const QString &text) const;

    // --- builders from a focus reading
    enum class CaretRule { capture, snapshot };

    // The capture of a dictation round (window of 800 characters, no selection).
    [[nodiscard]] static MacTextContext fromCapture(const MacAXFocusReading &reading, std::optional<qint32> processIdentifier);
    [[nodiscard]] static MacTextContext fromSnapshot(const MacAXFocusReading &reading, qint64 maxCharacters,
                                                     std::optional<qint32> processIdentifier, qint64 replaceLimit,
                                                     bool skipsWholeField);
    [[nodiscard]] static MacTextContext nonStandardElement(const AccessibilityElement &element, const MacAXFocusReading &reading,
                                                           std::optional<qint32> processIdentifier,
                                                           const QString &selectedText, CaretRule caretRule);
    [[nodiscard]] static MacTextContext noFocusedElement(std::optional<qint32> processIdentifier, bool unresponsive);
    [[nodiscard]] static MacTextContext ownWindow(std::optional<AccessibilityElement> element,
                                                  std::optional<qint32> processIdentifier, const QString &selectedText);

    [[nodiscard]] static Caret captureCaretRule(const std::optional<QString> &role);
    [[nodiscard]] static Caret snapshotCaretRule(const std::optional<QString> &role);

    friend bool operator==(const MacTextContext &, const MacTextContext &) = default;
};

// True for this application's own process when none of its windows has the focus in an editable
// text view.
[[nodiscard]] bool isOwnWindowWithoutTextFocus(qint32 processIdentifier);
