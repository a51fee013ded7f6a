/*
 * Decides where a result goes and whether a delivery inserts or only copies, and converts the
 * enums involved to and from strings. selectionForEvidence() reduces evidence to the kind of
 * selection that resolve() weighs against the caret, while TextDeliveryPlan::make() judges focus
 * and caret on its own. Nothing here keeps state. Each enum has one name table searched in both
 * directions, so the two conversions cannot disagree.
 */
#include "delivery/ResultDestination.h"

#include <array>
#include <utility>

namespace ResultDestinations {

namespace {

// The match is exact, including case; an unknown string gives none, not a default.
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
    // A value without a table row yields a null string, so a new enumerator needs its row here.
    return {};
}

constexpr std::array<std::pair<ResultDestination, const char *>, 3> kDestinations{{
    {ResultDestination::replaceSelection, "replaceSelection"},
    {ResultDestination::insertAtCaret, "insertAtCaret"},
    {ResultDestination::card, "card"},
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

QString rawValue(ResultDestination destination) { return toRaw(kDestinations, destination); }
QString rawValue(Caret caret) { return toRaw(kCarets, caret); }
QString rawValue(Selection selection) { return toRaw(kSelections, selection); }
std::optional<ResultDestination> destinationFromRaw(const QString &raw) { return fromRaw(kDestinations, raw); }
std::optional<Caret> caretFromRaw(const QString &raw) { return fromRaw(kCarets, raw); }
std::optional<Selection> selectionFromRaw(const QString &raw) { return fromRaw(kSelections, raw); }

// The order of the tests is the priority: a writable selection is replaced even when the caret is
// none. An unknown caret still inserts; only a definite none leads to the card.
ResultDestination resolve(bool forcesCard, Selection selection, Caret caret)
{
    if (forcesCard)
        return ResultDestination::card;
    if (selection == Selection::readonly || selection == Selection::copied)
        return ResultDestination::card;
    if (selection == Selection::writable)
        return ResultDestination::replaceSelection;
    return caret == Caret::none ? ResultDestination::card : ResultDestination::insertAtCaret;
}

} // namespace ResultDestinations

ResultDestinations::Selection selectionForEvidence(SelectionEvidence evidence)
{
    using Selection = ResultDestinations::Selection;
    switch (evidence) {
    case SelectionEvidence::rangeBacked:
    case SelectionEvidence::probedCopy:
        return Selection::writable;
    case SelectionEvidence::readOnly:
        return Selection::readonly;
    // Unverified evidence counts as no selection, which leaves the decision in resolve() to the
    // caret.
    case SelectionEvidence::none:
    case SelectionEvidence::unverified:
        break;
    }
    return Selection::none;
}

TextDeliveryPlan TextDeliveryPlan::make(bool hasWritableFocus, ResultDestinations::Caret caret, bool respectsCaret)
{
    if (!hasWritableFocus)
        return {false, false, TextDeliveryResult::copied};
    // A missing caret prevents the insertion only when the caller asks for it to be respected; an
    // unknown one never does.
    if (respectsCaret && caret == ResultDestinations::Caret::none)
        return {true, false, TextDeliveryResult::copied};
    return {true, true, TextDeliveryResult::inserted};
}
