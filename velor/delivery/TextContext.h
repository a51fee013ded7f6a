#pragma once

#include "delivery/AXFocusReading.h"
#include "delivery/RecognitionReference.h"
#include "delivery/ResultDestination.h"
#include "delivery/SayItEditSource.h"

#include <QString>

#include <optional>

// A selected range in the host's offsets (AT-SPI: code points); ranges sent back to the host stay in
// them.
struct TextSelectionRange {
    qint64 location = 0;
    qint64 length = 0;
    friend bool operator==(const TextSelectionRange &, const TextSelectionRange &) = default;
};

// What was read around the caret of the frontmost application when a round started.
struct TextContext {
    using Caret = ResultDestinations::Caret;

    QString contextBefore;
    QString contextAfter;
    QString selectedText;
    bool hasWritableFocus = false;
    bool isConfirmedWritableField = false;
    Caret caret = Caret::unknown;
    std::optional<RecognitionReference> recentDictation;
    std::optional<QString> recognitionAccount;
    std::optional<AccessibilityElement> focusedElement;
    std::optional<TextSelectionRange> selectedRange;
    std::optional<qint32> processIdentifier;
    SelectionEvidence selectionEvidence = SelectionEvidence::none;
    SayItEditSource::Field wholeField;
    bool focusUnresponsive = false;

    // A copy carrying the selection found by the copy probe.
    [[nodiscard]] TextContext withSelectedText(const QString &text) const;

    // --- builders from a focus reading
    enum class CaretRule { capture, snapshot };

    // The capture of a dictation round (window of 800 characters, no selection).
    [[nodiscard]] static TextContext fromCapture(const AXFocusReading &reading, std::optional<qint32> processIdentifier);
    [[nodiscard]] static TextContext fromSnapshot(const AXFocusReading &reading, qint64 maxCharacters,
                                                     std::optional<qint32> processIdentifier, qint64 replaceLimit,
                                                     bool skipsWholeField);
    [[nodiscard]] static TextContext nonStandardElement(const AccessibilityElement &element, const AXFocusReading &reading,
                                                           std::optional<qint32> processIdentifier,
                                                           const QString &selectedText, CaretRule caretRule);
    [[nodiscard]] static TextContext noFocusedElement(std::optional<qint32> processIdentifier, bool unresponsive);
    [[nodiscard]] static TextContext ownWindow(std::optional<AccessibilityElement> element,
                                                  std::optional<qint32> processIdentifier, const QString &selectedText);

    [[nodiscard]] static Caret captureCaretRule(const std::optional<QString> &role);
    [[nodiscard]] static Caret snapshotCaretRule(const std::optional<QString> &role);

    friend bool operator==(const TextContext &, const TextContext &) = default;
};

// True for this application's own process when none of its windows has the focus in an editable
// text view.
[[nodiscard]] bool isOwnWindowWithoutTextFocus(qint32 processIdentifier);
