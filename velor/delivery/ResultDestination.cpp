#include "delivery/MacResultDestination.h"

#include <array>
#include <utility>

namespace MacResultDestinations {

namespace {

template<typename E, std::size_t N>
std::optional<E> fromRaw(const std::array<std::pair<E, const char *>, N> &table, const QString &raw)
{
    for (const auto &[value, name] : table) {
        if (raw == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

template<typename E, std::size_t N>
QString toRaw(const std::array<std::pair<E, const char *>, N> &table, E value)
{
    for (const auto &[entry, name] : table) {
        if (entry == value)
            return QString::fromLatin1(name);
    }
    return {};
}

constexpr std::array<std::pair<MacResultDestination, const char *>, 3> kDestinations{{
    {MacResultDestination::replaceSelection, "replaceSelection"},
    {MacResultDestination::insertAtCaret, "insertAtCaret"},
    {MacResultDestination::card, "card"},
}};
constexpr std::array<std::pair<Caret, const char *>, 3> kCarets{{
    {Caret::writable, "writable"},
    {Caret::none, "none"},
    {Caret::unknown, "unknown"},
}};
constexpr std::array<std::pair<Selection, const char *>, 4> kSelections{{
    {Selection::none, "none"},
    {Selection::writable, "writable"},
    {Selection::readonly, "readonly"},
    {Selection::copied, "copied"},
}};

} // namespace

QString rawValue(MacResultDestination destination) { return toRaw(kDestinations, destination); }
QString rawValue(Caret caret) { return toRaw(kCarets, caret); }
QString rawValue(Selection selection) { return toRaw(kSelections, selection); }
std::optional<MacResultDestination> destinationFromRaw(const QString &raw) { return fromRaw(kDestinations, raw); }
std::optional<Caret> caretFromRaw(const QString &raw) { return fromRaw(kCarets, raw); }
std::optional<Selection> selectionFromRaw(const QString &raw) { return fromRaw(kSelections, raw); }

MacResultDestination resolve(bool forcesCard, Selection selection, Caret caret)
{
    if (forcesCard)
        return MacResultDestination::card;
    if (selection == Selection::readonly || selection == Selection::copied)
        return MacResultDestination::card;
    if (selection == Selection::writable)
        return MacResultDestination::replaceSelection;
    return caret == Caret::none ? MacResultDestination::card : MacResultDestination::insertAtCaret;
}

} // namespace MacResultDestinations

MacResultDestinations::Selection selectionForEvidence(MacSelectionEvidence evidence)
{
    using Selection = MacResultDestinations::Selection;
    switch (evidence) {
    case MacSelectionEvidence::rangeBacked:
    case MacSelectionEvidence::probedCopy:
        return Selection::writable;
    case MacSelectionEvidence::readOnly:
        return Selection::readonly;
    case MacSelectionEvidence::none:
    case MacSelectionEvidence::unverified:
        break;
    }
    return Selection::none;
}

MacTextDeliveryPlan MacTextDeliveryPlan::make(bool hasWritableFocus, MacResultDestinations::Caret caret, bool respectsCaret)
{
    if (!hasWritableFocus)
        return {false, false, MacTextDeliveryResult::copied};
    if (respectsCaret && caret == MacResultDestinations::Caret::none)
        return {true, false, MacTextDeliveryResult::copied};
    return {true, true, MacTextDeliveryResult::inserted};
}
