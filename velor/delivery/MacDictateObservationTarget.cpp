/*
 * Reads back the text of one remembered accessibility element, or gives none. Both readers check
 * the process first and then share one capped read of the value. One also demands that the
 * element's process is frontmost and the element has the focus; the other only that the process
 * still runs.
 */
#include "delivery/MacDictateObservationTarget.h"

#include "core/Text.h"
#include "platform/windows/Workspace.h"

namespace {

constexpr double kObservationTimeout = 0.2;

std::optional<QString> cappedValue(Accessibility &accessibility, const AccessibilityElement &element)
{
    const AccessibilityResult value = accessibility.copyAttribute(element, QStringLiteral("AXValue"), kObservationTimeout);
    const QString *text = value.ok() ? value.text() : nullptr;
    // A text over the limit yields none rather than a cut one, so callers never take a part for
    // the whole.
    if (!text || Text::graphemeCount(*text) > MacDictateObservationTarget::maxCharacters)
        return std::nullopt;
    return *text;
}

} // namespace

std::optional<QString> MacDictateObservationTarget::readFocused(Accessibility &accessibility, const Workspace &workspace) const
{
    if (!processIdentifier || workspace.frontmostProcessIdentifier() != processIdentifier)
        return std::nullopt;
    const AccessibilityResult focused = accessibility.copyAttribute(element, QStringLiteral("AXFocused"), kObservationTimeout);
    const bool *isFocused = std::get_if<bool>(&focused.value);
    // A failed read, a value that is not a bool and a plain false all count as not focused.
    if (!focused.ok() || !isFocused || !*isFocused)
        return std::nullopt;
    return cappedValue(accessibility, element);
}

std::optional<QString> MacDictateObservationTarget::readIgnoringFocus(Accessibility &accessibility, const Workspace &workspace) const
{
    if (!processIdentifier || !workspace.isRunning(*processIdentifier))
        return std::nullopt;
    return cappedValue(accessibility, element);
}
