/*
 * Holds the lookups for the page's modes and the one transition function of its view state. Modes
 * map to raw names, localized strings and a data kind. A transition copies the state, lets a
 * handler picked by the change's type edit the copy while comparing against the untouched
 * original, then ends a selection mode whose selection has just run out.
 */
#include "library/ContextViewState.h"

#include "app/L10n.h"

namespace ContextModes {

QString rawValue(ContextMode mode)
{
    switch (mode) {
    case ContextMode::dictionary:
        return QStringLiteral("dictionary");
    case ContextMode::phrases:
        return QStringLiteral("phrases");
    case ContextMode::clipboard:
        return QStringLiteral("clipboard");
    case ContextMode::knowledge:
        return QStringLiteral("knowledge");
    }
    return {};
}

// Searches by calling rawValue() on the entries of kTabOrder, so a mode left out of that array
// could not be read back even if rawValue() names it. The match is exact and case-sensitive:
// "phrases" is found, "Phrases" is not.
std::optional<ContextMode> fromRawValue(const QString &text)
{
    for (const ContextMode mode : kTabOrder) {
        if (rawValue(mode) == text)
            return mode;
    }
    return std::nullopt;
}

QString tabTitle(ContextMode mode)
{
    switch (mode) {
    case ContextMode::dictionary:
        return L10n::format(QStringLiteral("词典"));
    case ContextMode::phrases:
        return L10n::format(QStringLiteral("常用语"));
    case ContextMode::clipboard:
        return L10n::format(QStringLiteral("剪贴板"));
    case ContextMode::knowledge:
        return L10n::format(QStringLiteral("知识库"));
    }
    return {};
}

QString searchPlaceholder(ContextMode mode)
{
    switch (mode) {
    case ContextMode::dictionary:
        return L10n::format(QStringLiteral("搜索词典"));
    case ContextMode::phrases:
        return L10n::format(QStringLiteral("搜索常用语"));
    case ContextMode::clipboard:
        return L10n::format(QStringLiteral("搜索剪贴板"));
    case ContextMode::knowledge:
        return L10n::format(QStringLiteral("搜索知识库"));
    }
    return {};
}

QString addTooltip(ContextMode mode)
{
    switch (mode) {
    case ContextMode::dictionary:
        return L10n::format(QStringLiteral("新增词典"));
    case ContextMode::phrases:
        return L10n::format(QStringLiteral("新增常用语"));
    case ContextMode::clipboard:
        return {};
    case ContextMode::knowledge:
        return L10n::format(QStringLiteral("新增文本"));
    }
    return {};
}

std::optional<UserDataKind> dataKind(ContextMode mode)
{
    switch (mode) {
    case ContextMode::dictionary:
        return UserDataKind::dictionary;
    case ContextMode::phrases:
        return UserDataKind::phrases;
    case ContextMode::clipboard:
        return std::nullopt;
    case ContextMode::knowledge:
        return UserDataKind::knowledge;
    }
    return std::nullopt;
}

} // namespace ContextModes

namespace {

// Intersects the selection with what the store still holds, so it can shrink a selection but never
// add to it: {a, b} against {b, c} gives {b}.
template<typename T>
QSet<T> keepingOnly(const QSet<T> &selection, const QSet<T> &present)
{
    QSet<T> kept;
    for (const T &value : selection) {
        if (present.contains(value))
            kept.insert(value);
    }
    return kept;
}

// Drops the flags as well as the sets, since applying() ends a mode by itself only when its
// selection goes from filled to empty; a mode with nothing picked would otherwise stay on.
void clearSelections(ContextViewState &state)
{
    state.selectingDictionary = false;
    state.selectingPhrases = false;
    state.selectingKnowledge = false;
    state.selectedDictionaryTerms.clear();
    state.selectedPhraseIDs.clear();
    state.selectedKnowledgeIDs.clear();
}

// Merges several lambdas into one callable for std::visit. The using-declaration puts their call
// operators in one overload set; without it the call would be ambiguous among the bases. A Change
// alternative with no handler fails to compile.
template<typename... T>
struct Overloaded : T... {
    using T::operator()...;
};
template<typename... T>
Overloaded(T...) -> Overloaded<T...>;

} // namespace

ContextViewState ContextViewState::applying(const Change &change) const
{
    ContextViewState next = *this;
    std::visit(Overloaded{
                   [&](const ModeChange &c) {
                       // Bare names such as `mode` read the old state in these handlers; only
                       // `next` is written.
                       if (c.mode == mode)
                           return;
                       next.mode = c.mode;
                       clearSelections(next);
                       next.librarySearch.clear();
                       next.showingLibrarySearch = false;
                       next.librarySearchFocused = false;
                   },
                   [&](const SearchChange &c) {
                       if (c.text == librarySearch)
                           return;
                       next.librarySearch = c.text;
                       clearSelections(next);
                   },
                   [&](const FilterChange &c) {
                       if (c.filter == dictionaryFilter)
                           return;
                       next.dictionaryFilter = c.filter;
                       // Leaves selectingDictionary alone: the check after the visit ends it if
                       // terms were selected, while a mode with nothing picked yet survives a
                       // filter change.
                       next.selectedDictionaryTerms.clear();
                   },
                   [&](const DictionarySelectionChange &c) { next.selectedDictionaryTerms = c.terms; },
                   [&](const PhraseSelectionChange &c) { next.selectedPhraseIDs = c.ids; },
                   [&](const KnowledgeSelectionChange &c) { next.selectedKnowledgeIDs = c.ids; },
                   [&](const StoreDictionaryChange &c) {
                       const QSet<QString> present(c.entries.cbegin(), c.entries.cend());
                       next.selectedDictionaryTerms = keepingOnly(selectedDictionaryTerms, present);
                   },
                   [&](const StorePhrasesChange &c) { next.selectedPhraseIDs = keepingOnly(selectedPhraseIDs, c.ids); },
                   [&](const StoreKnowledgeChange &c) { next.selectedKnowledgeIDs = keepingOnly(selectedKnowledgeIDs, c.ids); },
               },
               change);
    // A selection that became empty ends its selection mode.
    if (next.selectingDictionary && next.selectedDictionaryTerms.isEmpty() && !selectedDictionaryTerms.isEmpty())
        next.selectingDictionary = false;
    // Both the old and the new set are tested, so a mode switched on with no selection yet stays
    // on. With one phrase selected, a store change lacking its id empties the set and ends the
    // mode.
    if (next.selectingPhrases && next.selectedPhraseIDs.isEmpty() && !selectedPhraseIDs.isEmpty())
        next.selectingPhrases = false;
    if (next.selectingKnowledge && next.selectedKnowledgeIDs.isEmpty() && !selectedKnowledgeIDs.isEmpty())
        next.selectingKnowledge = false;
    return next;
}
