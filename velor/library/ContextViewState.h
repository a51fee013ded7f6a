#pragma once

#include "context/DictionaryTerm.h"
#include "sync/UserDataKind.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

// The library page's four modes, in declaration order; the tabs show them in another order
// (kTabOrder).
enum class ContextMode { dictionary, phrases, clipboard, knowledge };

namespace ContextModes {
inline constexpr ContextMode kTabOrder[] = {ContextMode::dictionary, ContextMode::clipboard,
                                               ContextMode::phrases, ContextMode::knowledge};
// "dictionary", "phrases", "clipboard", "knowledge".
[[nodiscard]] QString rawValue(ContextMode mode);
[[nodiscard]] std::optional<ContextMode> fromRawValue(const QString &text);
// The tab's title and the search field's placeholder, in the interface language.
[[nodiscard]] QString tabTitle(ContextMode mode);
[[nodiscard]] QString searchPlaceholder(ContextMode mode);
// The add control's tooltip; empty for the clipboard, which has no add control.
[[nodiscard]] QString addTooltip(ContextMode mode);
// The kind of user data behind the mode; none for the clipboard (its own library serves it).
[[nodiscard]] std::optional<UserDataKind> dataKind(ContextMode mode);
} // namespace ContextModes

// The page's search and selection, which its rules keep consistent with each other and with the
// store's lists.
struct ContextViewState {
    ContextMode mode = ContextMode::dictionary;
    QString librarySearch;
    bool showingLibrarySearch = false;
    bool librarySearchFocused = false;
    DictionaryFilter dictionaryFilter = DictionaryFilter::all;
    bool selectingDictionary = false;
    QSet<QString> selectedDictionaryTerms;
    bool selectingPhrases = false;
    QSet<QUuid> selectedPhraseIDs;
    bool selectingKnowledge = false;
    QSet<QUuid> selectedKnowledgeIDs;

    friend bool operator==(const ContextViewState &, const ContextViewState &) = default;

    // One change of a value the rules watch, with its new value.
    struct ModeChange { ContextMode mode; };
    struct SearchChange { QString text; };
    struct FilterChange { DictionaryFilter filter; };
    struct DictionarySelectionChange { QSet<QString> terms; };
    struct PhraseSelectionChange { QSet<QUuid> ids; };
    struct KnowledgeSelectionChange { QSet<QUuid> ids; };
    struct StoreDictionaryChange { QStringList entries; };
    struct StorePhrasesChange { QSet<QUuid> ids; };
    struct StoreKnowledgeChange { QSet<QUuid> ids; };
    using Change = std::variant<ModeChange, SearchChange, FilterChange, DictionarySelectionChange, PhraseSelectionChange,
                                KnowledgeSelectionChange, StoreDictionaryChange, StorePhrasesChange, StoreKnowledgeChange>;

    // The state after `change` and the rules it sets off. A change to the value the state already
    // holds sets off nothing. A rule's own changes set off the rules once more (emptying a
    // selection ends its selection mode) but never loop.
    [[nodiscard]] ContextViewState applying(const Change &change) const;
};
