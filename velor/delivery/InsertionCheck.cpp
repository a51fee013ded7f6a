/*
 * Judges whether an inserted text arrived in the focused field, and picks the paste shortcut an
 * application expects. For the check, observe takes a snapshot of the focused element, and verdict
 * compares its text with short probes from both ends of the inserted text, falling back on caret
 * movement when there is nothing to search for. The shortcut depends on the application's window
 * class and executable name, matched against families of terminals.
 */
#include "delivery/InsertionCheck.h"

#include "delivery/AXFocusReading.h"
#include "platform/windows/Workspace.h"

namespace InsertionCheck {

QString name(Verdict verdict)
{
    switch (verdict) {
    case Verdict::found:
        return QStringLiteral("found");
    case Verdict::focusMoved:
        return QStringLiteral("focusMoved");
    case Verdict::missing:
        return QStringLiteral("missing");
    case Verdict::inconclusive:
        break;
    }
    return QStringLiteral("inconclusive");
}

// Fills the observation step by step, and each early return leaves the later fields at their
// defaults. No focused element gives an unreadable observation; a focused element that is not a
// text field is readable but has no textElement.
Observation observe(Accessibility &accessibility, const std::optional<AccessibilityElement> &target,
                    const std::optional<AccessibilityRange> &selectionBefore)
{
    AXReader reader(accessibility, 0.5);
    const std::optional<AccessibilityElement> focused = reader.focusedElement();
    if (!focused)
        return {};
    Observation observation;
    observation.readable = true;
    observation.sameElement = target && *target == *focused;
    const AccessibilityValue roleValue = reader.copyAttribute(QStringLiteral("AXRole"), *focused);
    const QString *role = std::get_if<QString>(&roleValue);
    // A secure field shows itself either by subrole, as here, or by its role, as below. Both
    // return before AXValue is requested, so its content is not fetched and the verdict has no
    // text to go by.
    if (role && *role == QLatin1String("AXTextField")) {
        const AccessibilityValue subrole = reader.copyAttribute(QStringLiteral("AXSubrole"), *focused);
        if (const auto *text = std::get_if<QString>(&subrole); text && *text == QLatin1String("AXSecureTextField"))
            return observation;
    }
    if (role && *role == QLatin1String("AXSecureTextField"))
        return observation;
    const std::optional<AccessibilityRange> range = reader.selectedRange(*focused);
    const bool textRole = role
                          && (*role == QLatin1String("AXTextField") || *role == QLatin1String("AXTextArea")
                              || *role == QLatin1String("AXComboBox"));
    // An element with another role still counts as text when it reports a selection, as editors
    // with a role of their own may do.
    if (!textRole && !range)
        return observation;
    observation.textElement = true;
    const AccessibilityValue value = reader.copyAttribute(QStringLiteral("AXValue"), *focused);
    // A value that is not a string falls back on the text markers. An empty string is still a
    // readable text and does not trigger the fallback.
    if (const auto *text = std::get_if<QString>(&value))
        observation.text = *text;
    else
        observation.text = reader.textMarkerString(*focused);
    // Ranges of two different elements say nothing about movement, so caretMoved stays unset
    // unless the element is the same and both ranges are known. Unset means unknown, which verdict
    // keeps apart from false.
    if (observation.sameElement && selectionBefore && range)
        observation.caretMoved = *selectionBefore != *range;
    return observation;
}

// Reduces a text to its lower-case letters and numbers, so that spacing, punctuation and capitals
// changed by the host do not hide a match: "Hello, World 2!" becomes "helloworld2".
QList<char32_t> normalizedScalars(const QString &text)
{
    QList<char32_t> scalars;
    for (const char32_t scalar : text.toUcs4()) {
        switch (QChar::category(scalar)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other: {
            // The full mapping: one scalar may become several ("İ" → "i̇").
            const QString lower = QString::fromUcs4(&scalar, 1).toLower();
            for (const char32_t mapped : lower.toUcs4())
                scalars << mapped;
            break;
        }
        default:
            break;
        }
    }
    return scalars;
}

// Takes the first and last eight normalized scalars: "Hello, World" gives "hellowor" and
// "lloworld". Up to eight scalars give one probe, since both ends are then the same. A text of
// punctuation alone gives none.
QStringList probes(const QString &inserted)
{
    const QList<char32_t> scalars = normalizedScalars(inserted);
    if (scalars.isEmpty())
        return {};
    const qsizetype count = std::min<qsizetype>(8, scalars.size());
    const QString head = QString::fromUcs4(scalars.constData(), count);
    const QString tail = QString::fromUcs4(scalars.constData() + scalars.size() - count, count);
    return head == tail ? QStringList{head} : QStringList{head, tail};
}

// One probe is enough, so a text still counts when the host has altered or cut off its other end.
// Both sides must be normalized alike, hence the same conversion of the observed text.
bool containsProbe(const QStringList &probes, const std::optional<QString> &observed)
{
    if (!observed || probes.isEmpty())
        return false;
    const QList<char32_t> scalars = normalizedScalars(*observed);
    const QString text = QString::fromUcs4(scalars.constData(), scalars.size());
    for (const QString &probe : probes) {
        if (text.contains(probe))
            return true;
    }
    return false;
}

namespace {

// Decides for the element the text was meant for. With probes, the text comes first, and a miss
// counts as missing only if the caret is known not to have moved.
Verdict sameField(const QStringList &probes, bool hit, const Observation &observation)
{
    if (!probes.isEmpty()) {
        if (!observation.text)
            return Verdict::inconclusive;
        if (hit)
            return Verdict::found;
        // An unset caretMoved does not equal false, so an unknown caret ends as inconclusive here.
        return observation.caretMoved == false ? Verdict::missing : Verdict::inconclusive;
    }
    // Without probes, as for an inserted "...", only the caret can tell.
    if (!observation.caretMoved)
        return Verdict::inconclusive;
    return *observation.caretMoved ? Verdict::found : Verdict::missing;
}

} // namespace

// Negative verdicts need `confirmed`; without it the answer is found or inconclusive. The probes
// are searched before the element is compared, so a text visible in a different focused element is
// found rather than focusMoved.
Verdict verdict(const QString &inserted, bool confirmed, const Observation &observation)
{
    if (!observation.readable)
        return Verdict::inconclusive;
    const QStringList probeTexts = probes(inserted);
    if (!observation.textElement) {
        if (!confirmed)
            return Verdict::inconclusive;
        if (!observation.sameElement)
            return Verdict::focusMoved;
        // No text was read from such an element, so there is no hit to pass. With probes this ends
        // as inconclusive.
        return sameField(probeTexts, false, observation);
    }
    const bool hit = containsProbe(probeTexts, observation.text);
    if (!confirmed)
        return hit ? Verdict::found : Verdict::inconclusive;
    if (!observation.sameElement)
        return hit ? Verdict::found : Verdict::focusMoved;
    return sameField(probeTexts, hit, observation);
}

namespace {

// By window class or executable: "gnome-terminal-server", "wezterm-gui", "org.wezfurlong.wezterm"
// and "rxvt-unicode" count as their family.
bool isOneOf(const RunningApplication &application, const QStringList &names)
{
    const QString windowClass = application.windowClass.toLower();
    const QString executable = application.executableName.toLower();
    for (const QString &name : names) {
        // A longer name counts only behind a hyphen, or in front of it a dot in the window class:
        // "hyper" matches "hyper-beta" but not "hyperion". The names in the list must be lower
        // case, as both sides are compared in that form.
        if (windowClass == name || executable == name || executable.startsWith(name + QLatin1Char('-'))
            || windowClass.startsWith(name + QLatin1Char('-')) || windowClass.endsWith(QLatin1Char('.') + name))
            return true;
    }
    return false;
}

// "urxvtd" needs its own entry because it continues "urxvt" without a hyphen, which the family
// match does not accept.
const QStringList &primarySelectionTerminals()
{
    static const QStringList terminals{QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("rxvt"),
                                       QStringLiteral("urxvt"), QStringLiteral("urxvtd")};
    return terminals;
}

} // namespace

bool isTerminal(const RunningApplication &application)
{
    static const QStringList terminals{
        QStringLiteral("gnome-terminal"), QStringLiteral("konsole"), QStringLiteral("xfce4-terminal"), QStringLiteral("tilix"),
        QStringLiteral("terminator"),     QStringLiteral("kitty"),   QStringLiteral("alacritty"),      QStringLiteral("wezterm"),
        QStringLiteral("tabby"),          QStringLiteral("hyper"),   QStringLiteral("ghostty"),
    };
    return isOneOf(application, terminals) || isOneOf(application, primarySelectionTerminals());
}

PasteKeys pasteKeys(const RunningApplication &application)
{
    // Tested first because isTerminal also accepts this family. "xterm" therefore gets
    // Shift+Insert, "gnome-terminal-server" Ctrl+Shift+V, and an application in neither list
    // Ctrl+V.
    if (isOneOf(application, primarySelectionTerminals()))
        return PasteKeys::shiftInsert;
    return isTerminal(application) ? PasteKeys::controlShiftV : PasteKeys::controlV;
}

QString name(PasteKeys keys)
{
    switch (keys) {
    case PasteKeys::controlShiftV:
        return QStringLiteral("ctrl+shift+v");
    case PasteKeys::shiftInsert:
        return QStringLiteral("shift+insert");
    case PasteKeys::controlV:
        break;
    }
    return QStringLiteral("ctrl+v");
}

} // namespace InsertionCheck
