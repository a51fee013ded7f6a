/*
 * Reads the whole value of one accessibility element on demand, after a gate that differs per
 * entry point: focus in the frontmost application, or merely a running process. Both paths end in
 * cappedValue, and nothing is remembered between reads. A call that cannot complete comes back as
 * unanswered; the other failures give a plain empty result.
 */
#include "delivery/DictateObservationTarget.h"

#include "core/Text.h"
#include "platform/windows/Workspace.h"

namespace {

constexpr double kObservationTimeout = 0.2;

ObservedFieldValue unanswered()
{
    return ObservedFieldValue{std::nullopt, true};
}

ObservedFieldValue cappedValue(Accessibility &accessibility, const AccessibilityElement &element)
{
    const AccessibilityResult value = accessibility.copyAttribute(element, QStringLiteral("AXValue"), kObservationTimeout);
    if (value.error == AccessibilityError::cannotComplete)
        return unanswered();
    const QString *text = value.ok() ? value.text() : nullptr;
    // An overlong text is dropped, not truncated, since a cut value would look like an edit to
    // whoever compares it. Exactly 10,000 graphemes still pass.
    if (!text || Text::graphemeCount(*text) > DictateObservationTarget::maxCharacters)
        return {};
    return {*text};
}

} // namespace

ObservedFieldValue DictateObservationTarget::readFocused(Accessibility &accessibility, const Workspace &workspace) const
{
    // The process check comes first, so no accessibility call is made for an application in the
    // background.
    if (!processIdentifier || workspace.frontmostProcessIdentifier() != processIdentifier)
        return {};
    const AccessibilityResult focused = accessibility.copyAttribute(element, QStringLiteral("AXFocused"), kObservationTimeout);
    if (focused.error == AccessibilityError::cannotComplete)
        return unanswered();
    const bool *isFocused = std::get_if<bool>(&focused.value);
    if (!focused.ok() || !isFocused || !*isFocused)
        return {};
    return cappedValue(accessibility, element);
}

ObservedFieldValue DictateObservationTarget::readIgnoringFocus(Accessibility &accessibility, const Workspace &workspace) const
{
    if (!processIdentifier || !workspace.isRunning(*processIdentifier))
        return {};
    return cappedValue(accessibility, element);
}
