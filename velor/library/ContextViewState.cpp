#include "library/MacContextViewState.h"

#include "app/L10n.h"

namespace MacContextModes {

QString rawValue(MacContextMode mode)
{
    switch (mode) {
    case MacContextMode::dictionary:
        return QStringLiteral("dictionary");
    case MacContextMode::phrases:
        return QStringLiteral("phrases");
    case MacContextMode::clipboard:
        return QStringLiteral("clipboard");
    case MacContextMode::knowledge:
        return QStringLiteral("knowledge");
    }
    return {};
}

std::optional<MacContextMode> fromRawValue(const QString &text)
{
    for (const MacContextMode mode : kTabOrder) {
        if (rawValue(mode) == text)
            return mode;
    }
    return std::nullopt;
}

QString tabTitle(MacContextMode mode)
{
    switch (mode) {
    case MacContextMode::dictionary:
        return L10n::format(QStringLiteral("词典"));
    case MacContextMode::phrases:
        return L10n::format(QStringLiteral("常用语"));
    case MacContextMode::clipboard:
        return L10n::format(QStringLiteral("剪贴板"));
    case MacContextMode::knowledge:
        return L10n::format(QStringLiteral("知识库"));
    }
    return {};
}

QString searchPlaceholder(MacContextMode mode)
{
    switch (mode) {
    case MacContextMode::dictionary:
        return L10n::format(QStringLiteral("搜索词典"));
    case MacContextMode::phrases:
        return L10n::format(QStringLiteral("搜索常用语"));
    case MacContextMode::clipboard:
        return L10n::format(QStringLiteral("搜索剪贴板"));
    case MacContextMode::knowledge:
        return L10n::format(QStringLiteral("搜索知识库"));
    }
    return {};
}

QString addTooltip(MacContextMode mode)
{
    switch (mode) {
    case MacContextMode::dictionary:
        return L10n::format(QStringLiteral("新增词典"));
    case MacContextMode::phrases:
        return L10n::format(QStringLiteral("新增常用语"));
    case MacContextMode::clipboard:
        return {};
    case MacContextMode::knowledge:
        return L10n::format(QStringLiteral("新增文本"));
    }
    return {};
}

std::optional<UserDataKind> dataKind(MacContextMode mode)
{
    switch (mode) {
    case MacContextMode::dictionary:
        return UserDataKind::dictionary;
    case MacContextMode::phrases:
        return UserDataKind::phrases;
    case MacContextMode::clipboard:
        return std::nullopt;
    case MacContextMode::knowledge:
        return UserDataKind::knowledge;
    }
    return std::nullopt;
}

} // namespace MacContextModes

namespace {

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

void clearSelections(MacContextViewState &state)
{
    state.selectingDictionary = false;
    state.selectingPhrases = false;
    state.selectingKnowledge = false;
    state.selectedDictionaryTerms.clear();
    state.selectedPhraseIDs.clear();
    state.selectedKnowledgeIDs.clear();
}

template<typename... T>
struct Overloaded : T... {
    using T::operator()...;
};
template<typename... T>
Overloaded(T...) -> Overloaded<T...>;

} // namespace

MacContextViewState MacContextViewState::applying(const Change &change) const
{
    MacContextViewState next = *this;
    std::visit(Overloaded{
                   [&](const ModeChange &c) {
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
    if (next.selectingPhrases && next.selectedPhraseIDs.isEmpty() && !selectedPhraseIDs.isEmpty())
        next.selectingPhrases = false;
    if (next.selectingKnowledge && next.selectedKnowledgeIDs.isEmpty() && !selectedKnowledgeIDs.isEmpty())
        next.selectingKnowledge = false;
    return next;
}
