#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <variant>

// An element of another application's accessibility tree, by identity: the application's address
// on the accessibility bus and the element's path in it. Equal handles name the same element.
struct AccessibilityElement {
    QString application;
    QString path;

    [[nodiscard]] bool isNull() const { return application.isEmpty(); }
    friend bool operator==(const AccessibilityElement &, const AccessibilityElement &) = default;
};

// A range of a text element, in the host's own offsets (AT-SPI: code points).
struct AccessibilityRange {
    qint64 location = 0;
    qint64 length = 0;
    friend bool operator==(const AccessibilityRange &, const AccessibilityRange &) = default;
};

// What an attribute read gives: nothing, a text, a Boolean, an integer, a range or an element.
using AccessibilityValue = std::variant<std::monostate, QString, bool, qint64, AccessibilityRange, AccessibilityElement>;

// The error kinds callers tell apart, with the numbers the rest of the application logs.
enum class AccessibilityError : int {
    success = 0,
    failure = -25200,
    // No answer in time.
    cannotComplete = -25204,
    // The element does not offer the attribute.
    attributeUnsupported = -25205,
    // The accessibility layer is off (no accessibility bus).
    apiDisabled = -25211,
    // The attribute has no value.
    noValue = -25212,
};

struct AccessibilityResult {
    AccessibilityError error = AccessibilityError::success;
    AccessibilityValue value;

    [[nodiscard]] bool ok() const { return error == AccessibilityError::success; }
    [[nodiscard]] const QString *text() const { return std::get_if<QString>(&value); }
};

// Reading and driving other applications' focused elements. The attribute names are the
// application's vocabulary:
//   AXRole, AXSubrole                      role names ("AXTextField", "AXTextArea", "AXComboBox",
//                                          "AXButton", "AXWindow", "AXGroup" …; subrole
//                                          "AXSecureTextField" for a password field)
//   AXValue                                the element's whole text (settable)
//   AXSelectedText                         the selected text ("" when nothing is selected)
//   AXSelectedTextRange                    the selection, (caret, 0) when none (settable)
//   AXNumberOfCharacters                   the text's length
//   AXFocused                              whether it has the keyboard focus (settable to true)
//   AXStringForRange (range)               the text of a range
//   AXTextMarkerRangeForUIElement (element) and AXStringForTextMarkerRange (its result): the whole
//                                          text of the enclosing document
//
// Every call may block on the other application for up to its time-out: the per-element time-out
// when one is given, else the messaging time-out. Calls may be made from any thread; the
// implementation runs them on its one accessibility thread, which is also where runOnQueue() jobs
// run (readings that must not block the GUI thread).
//
// Linux: AT-SPI 2 through libatspi, owned by one thread with its own GLib main context.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The element with the keyboard focus in the frontmost application; cannotComplete when the
    // application does not answer, noValue when there is none.
    virtual AccessibilityResult focusedElement() = 0;
    // Keys that may take the keyboard focus away from the focused window began to go down at
    // `sinceNs` (nanoseconds of the steady clock): the element that had the focus then stays the
    // focused element until releaseFocus() or the next hold, while its application is frontmost and
    // no other element takes the focus. (A key grab makes the X server take the focus from the
    // focused window while the key is down, and the toolkits drop their field's focused state
    // meanwhile.) Returns at once; the element is found on the accessibility thread, before any
    // call made after this one.
    virtual void holdFocus(quint64 sinceNs) = 0;
    virtual void releaseFocus() = 0;
    virtual AccessibilityResult copyAttribute(const AccessibilityElement &element, const QString &name,
                                              std::optional<double> timeout = {}) = 0;
    virtual AccessibilityResult copyParameterizedAttribute(const AccessibilityElement &element, const QString &name,
                                                           const AccessibilityValue &parameter,
                                                           std::optional<double> timeout = {}) = 0;
    virtual AccessibilityError setAttribute(const AccessibilityElement &element, const QString &name,
                                            const AccessibilityValue &value, std::optional<double> timeout = {}) = 0;
    // The process that owns the element (asked directly, no time-out of its own).
    virtual std::optional<qint32> processIdentifier(const AccessibilityElement &element) = 0;

    // Looks the application of `pid` up on the accessibility bus: success when it exposes a tree,
    // attributeUnsupported when it exposes none, apiDisabled without a bus, cannotComplete when
    // the bus does not answer in time.
    virtual AccessibilityError requestHostAccessibility(qint32 pid, double timeout) = 0;

    virtual void setMessagingTimeout(double seconds) = 0;
    [[nodiscard]] virtual double messagingTimeout() const = 0;

    // Runs `job` on the accessibility thread, after the jobs queued before it.
    virtual void runOnQueue(std::function<void()> job) = 0;

    // The accessibility layer of this process: AT-SPI unless a test installed another.
    [[nodiscard]] static Accessibility &shared();
    static void setShared(Accessibility *accessibility);
};
