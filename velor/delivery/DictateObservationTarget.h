#pragma once

#include "platform/accessibility/Accessibility.h"

#include <QString>

#include <optional>

class Workspace;

// One read of the field's whole value: its text, or none. `unanswered` tells a host that did not
// answer within the read's time-out (busy, for instance with the paste it has just been sent: its
// field may well still be there) from a field that is gone, has lost the focus or holds too long
// a text.
struct ObservedFieldValue {
    std::optional<QString> text;
    bool unanswered = false;
};

// The field a delivered dictation went into, followed afterwards by the dictation learning. Its
// reads go straight to the element (no reading budget, a 0.2 s time-out) and may run off the GUI
// thread.
class DictateObservationTarget {
public:
    DictateObservationTarget(AccessibilityElement element, std::optional<qint32> processIdentifier, QString before,
                                QString after)
        : element(std::move(element)), processIdentifier(processIdentifier), before(std::move(before)), after(std::move(after))
    {
    }

    const AccessibilityElement element;
    const std::optional<qint32> processIdentifier;
    const QString before;
    const QString after;

    // The field's text while it still has the focus in the frontmost application.
    [[nodiscard]] ObservedFieldValue readFocused(Accessibility &accessibility, const Workspace &workspace) const;
    // The field's text while its application runs, focused or not.
    [[nodiscard]] ObservedFieldValue readIgnoringFocus(Accessibility &accessibility, const Workspace &workspace) const;

    // Longest text the reads return, in user-perceived characters.
    static constexpr qsizetype maxCharacters = 10'000;
};
