#pragma once

#include "context/DictionaryEntryEdit.h"
#include "context/KnowledgeItem.h"
#include "context/Snippet.h"
#include "library/ContextViewState.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class AuthManaging;
class ContextStore;
class DictionarySectionModel;
class KnowledgeDetailModel;
class KnowledgeSectionModel;
class LibrarySection;
class NavigationRouter;
class PhrasesSectionModel;
class StatsStoring;
class OpenFileChooser;
class ScreenReaderStatus;

// What the library page works with; the application shell fills it in.
struct ContextPageServices {
    AuthManaging *auth = nullptr;
    ContextStore *store = nullptr;
    // The account record (the clipboard cap and the knowledge limit).
    StatsStoring *stats = nullptr;
    // A pass of the clipboard library's sync (ClipboardCloud::requestSync).
    std::function<void()> requestClipboardSync;
    // Velor's own copy to the clipboard (the clipboard observer's copyText).
    std::function<void(const QString &)> copyText;
    // While a screen reader runs, phrase and knowledge rows show their hover controls.
    ScreenReaderStatus *screenReader = nullptr;
    // The knowledge import's file chooser.
    OpenFileChooser *fileChooser = nullptr;
};

// The library page of the main window ("资料"): its mode, search and header, which content it
// shows, the rules that keep search and selection consistent, the main window's requests, the
// refresh on appearing and on each mode change, the editors' presentations and what their saves
// do, and the knowledge file import. The lists are its three sections; every change of data goes
// to the context store. Nothing of it runs before the page appears. GUI thread.
class ContextPageModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application makes the library page's model")
    // The main window's router, for its add-word and knowledge requests.
    Q_PROPERTY(QObject *router READ router WRITE setRouter NOTIFY routerChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    // "dictionary", "phrases", "clipboard" or "knowledge".
    Q_PROPERTY(QString mode READ modeName WRITE setModeName NOTIFY modeChanged)
    // [{value, title}] in tab order.
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY textsChanged)
    Q_PROPERTY(QString searchPlaceholder READ searchPlaceholder NOTIFY modeTextsChanged)
    Q_PROPERTY(QString addTooltip READ addTooltip NOTIFY modeTextsChanged)
    Q_PROPERTY(QString librarySearch READ librarySearch WRITE setLibrarySearch NOTIFY searchChanged)
    Q_PROPERTY(QString trimmedSearch READ trimmedSearch NOTIFY searchChanged)
    Q_PROPERTY(bool showingLibrarySearch READ showingLibrarySearch NOTIFY searchChanged)
    Q_PROPERTY(bool librarySearchFocused READ librarySearchFocused WRITE setLibrarySearchFocused NOTIFY searchChanged)
    // "signedOut", "clipboard", "loading" or "list".
    Q_PROPERTY(QString content READ contentName NOTIFY contentChanged)
    Q_PROPERTY(bool showsRefreshIndicator READ showsRefreshIndicator NOTIFY contentChanged)
    Q_PROPERTY(bool hasLocalContainer READ hasLocalContainer NOTIFY contentChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY contentChanged)
    Q_PROPERTY(int clipboardItemCap READ clipboardItemCap NOTIFY quotaChanged)
    Q_PROPERTY(bool screenReaderRunning READ screenReaderRunning NOTIFY screenReaderRunningChanged)
    Q_PROPERTY(QObject *dictionary READ dictionaryObject CONSTANT)
    Q_PROPERTY(QObject *phrases READ phrasesObject CONSTANT)
    Q_PROPERTY(QObject *knowledge READ knowledgeObject CONSTANT)
    // The editors; at most one shows at a time.
    Q_PROPERTY(bool showingDictionaryEditor READ showingDictionaryEditor WRITE setShowingDictionaryEditor NOTIFY presentationChanged)
    // {term, index, entries, automatic}; empty while no word is edited.
    Q_PROPERTY(QVariantMap editingDictionaryEntry READ editingDictionaryEntryForView NOTIFY presentationChanged)
    Q_PROPERTY(bool showingSnippetCreator READ showingSnippetCreator WRITE setShowingSnippetCreator NOTIFY presentationChanged)
    // {id, name, body}; empty while no phrase is edited.
    Q_PROPERTY(QVariantMap editingSnippet READ editingSnippetForView NOTIFY presentationChanged)
    Q_PROPERTY(bool showingKnowledgeTextCreator READ showingKnowledgeTextCreator WRITE setShowingKnowledgeTextCreator NOTIFY presentationChanged)
    Q_PROPERTY(bool showingKnowledgeURLCreator READ showingKnowledgeURLCreator WRITE setShowingKnowledgeURLCreator NOTIFY presentationChanged)
    // {id, title}; empty while no title is edited.
    Q_PROPERTY(QVariantMap editingKnowledgeItem READ editingKnowledgeItemForView NOTIFY presentationChanged)
    Q_PROPERTY(bool showingKnowledgeFileImporter READ showingKnowledgeFileImporter WRITE setShowingKnowledgeFileImporter NOTIFY presentationChanged)
    Q_PROPERTY(QObject *detail READ detailObject NOTIFY presentationChanged)

public:
    explicit ContextPageModel(ContextPageServices services, QObject *parent = nullptr);
    ~ContextPageModel() override;

    // --- what the sections and the editors use ---
    [[nodiscard]] ContextStore &store() const { return *m_services.store; }
    [[nodiscard]] const ContextPageServices &services() const { return m_services; }
    [[nodiscard]] const ContextViewState &viewState() const { return m_state; }
    // One change through the consistency rules; every consequence is announced.
    void change(const ContextViewState::Change &change);
    void setSelecting(ContextMode list, bool selecting);
    [[nodiscard]] DictionarySectionModel &dictionary() const { return *m_dictionary; }
    [[nodiscard]] PhrasesSectionModel &phrases() const { return *m_phrases; }
    [[nodiscard]] KnowledgeSectionModel &knowledge() const { return *m_knowledge; }

    // --- the header ---
    [[nodiscard]] QObject *router() const;
    void setRouter(QObject *router);
    [[nodiscard]] bool signedIn() const;
    [[nodiscard]] ContextMode mode() const { return m_state.mode; }
    void setMode(ContextMode mode);
    [[nodiscard]] QString modeName() const { return ContextModes::rawValue(m_state.mode); }
    void setModeName(const QString &name);
    [[nodiscard]] QVariantList tabs() const;
    [[nodiscard]] QString searchPlaceholder() const { return ContextModes::searchPlaceholder(m_state.mode); }
    [[nodiscard]] QString addTooltip() const { return ContextModes::addTooltip(m_state.mode); }
    [[nodiscard]] const QString &librarySearch() const { return m_state.librarySearch; }
    void setLibrarySearch(const QString &text);
    [[nodiscard]] QString trimmedSearch() const;
    [[nodiscard]] bool showingLibrarySearch() const { return m_state.showingLibrarySearch; }
    [[nodiscard]] bool librarySearchFocused() const { return m_state.librarySearchFocused; }
    void setLibrarySearchFocused(bool focused);
    // The search button (and Ctrl+F): the field shows, focused.
    Q_INVOKABLE void openSearch();
    // The field's close button and Escape: the field goes, emptied.
    Q_INVOKABLE void closeSearch();
    // The add button of the dictionary and phrase modes.
    Q_INVOKABLE void requestAdd();
    // The knowledge add menu: "file", "url" or "text".
    Q_INVOKABLE void requestKnowledgeAdd(const QString &what);

    // --- the content ---
    enum class Content { signedOut, clipboard, loading, list };
    [[nodiscard]] Content content() const;
    [[nodiscard]] QString contentName() const;
    [[nodiscard]] bool showsRefreshIndicator() const;
    [[nodiscard]] bool hasLocalContainer() const;
    [[nodiscard]] QString errorMessage() const;
    [[nodiscard]] int clipboardItemCap() const;
    [[nodiscard]] bool screenReaderRunning() const;

    // --- over time ---
    // The page came on screen: the mode's local copy is read again, a pending request of the
    // main window is handled and the refresh starts again.
    Q_INVOKABLE void appeared();
    // Each start of the refresh (on appearing and on each mode change) is one generation; a
    // newer one supersedes the one before.
    [[nodiscard]] int refreshGeneration() const { return m_refreshGeneration; }
    [[nodiscard]] std::optional<ContextMode> runningRefresh() const { return m_runningRefresh; }

    // --- presentations ---
    [[nodiscard]] bool showingDictionaryEditor() const { return m_showingDictionaryEditor; }
    void setShowingDictionaryEditor(bool shown);
    [[nodiscard]] const std::optional<DictionaryEntryEdit::Target> &editingDictionaryEntry() const { return m_editingDictionaryEntry; }
    void setEditingDictionaryEntry(std::optional<DictionaryEntryEdit::Target> target);
    [[nodiscard]] QVariantMap editingDictionaryEntryForView() const;
    [[nodiscard]] bool showingSnippetCreator() const { return m_showingSnippetCreator; }
    void setShowingSnippetCreator(bool shown);
    [[nodiscard]] const std::optional<Snippet> &editingSnippet() const { return m_editingSnippet; }
    void setEditingSnippet(std::optional<Snippet> snippet);
    [[nodiscard]] QVariantMap editingSnippetForView() const;
    [[nodiscard]] bool showingKnowledgeTextCreator() const { return m_showingKnowledgeTextCreator; }
    void setShowingKnowledgeTextCreator(bool shown);
    [[nodiscard]] bool showingKnowledgeURLCreator() const { return m_showingKnowledgeURLCreator; }
    void setShowingKnowledgeURLCreator(bool shown);
    [[nodiscard]] const std::optional<KnowledgeItem> &editingKnowledgeItem() const { return m_editingKnowledgeItem; }
    void setEditingKnowledgeItem(std::optional<KnowledgeItem> item);
    [[nodiscard]] QVariantMap editingKnowledgeItemForView() const;
    [[nodiscard]] bool showingKnowledgeFileImporter() const { return m_showingKnowledgeFileImporter; }
    // Turning it on shows the file chooser; its answer turns it off again.
    void setShowingKnowledgeFileImporter(bool shown);
    [[nodiscard]] KnowledgeDetailModel *detail() const { return m_detail; }
    // Opens the detail view of this item (a new view state each time); none closes it.
    void setDetailKnowledgeItem(std::optional<KnowledgeItem> item);
    Q_INVOKABLE void closeDetail() { setDetailKnowledgeItem(std::nullopt); }
    Q_INVOKABLE void closeDictionaryEdit() { setEditingDictionaryEntry(std::nullopt); }
    Q_INVOKABLE void closeSnippetEdit() { setEditingSnippet(std::nullopt); }
    Q_INVOKABLE void closeKnowledgeTitleEdit() { setEditingKnowledgeItem(std::nullopt); }

    // --- the editors' saves ---
    // The add editor's whole text: the new words (first occurrences not yet in the dictionary)
    // are worked out before the store adds them; with one or more added the search empties, the
    // filter becomes "manual", the editor closes and the page scrolls to the last new word.
    Q_INVOKABLE void saveDictionaryBatch(const QString &text);
    // The word editor's text; the outcome goes back to the editor.
    DictionaryEntryEdit::Outcome saveDictionaryEdit(const QString &text);
    // The same as the view reads it (DictionaryEntryEditModel::outcomeForView).
    Q_INVOKABLE QVariantMap saveDictionaryEditForView(const QString &text);
    Q_INVOKABLE void deleteEditedDictionaryEntry();
    Q_INVOKABLE void saveNewSnippet(const QString &name, const QString &body);
    Q_INVOKABLE void saveEditedSnippet(const QString &name, const QString &body);
    Q_INVOKABLE void saveKnowledgeText(const QString &title, const QString &text);
    Q_INVOKABLE void saveKnowledgeURL(const QString &title, const QString &link);
    Q_INVOKABLE void renameEditedKnowledgeItem(const QString &title);
    // The detail view's delete: the item goes and the view closes.
    Q_INVOKABLE void deleteDetailItem();

    // The file chooser's failure line, with the failure's description.
    [[nodiscard]] static QString fileChooserFailureText(const QString &description);

Q_SIGNALS:
    void routerChanged();
    void signedInChanged();
    void modeChanged();
    void textsChanged();
    void modeTextsChanged();
    void searchChanged();
    void contentChanged();
    void quotaChanged();
    void screenReaderRunningChanged();
    void presentationChanged();
    // Every change of the view state (the sections follow it).
    void viewStateChanged();

private:
    [[nodiscard]] QObject *dictionaryObject() const;
    [[nodiscard]] QObject *phrasesObject() const;
    [[nodiscard]] QObject *knowledgeObject() const;
    [[nodiscard]] QObject *detailObject() const;
    [[nodiscard]] LibrarySection *section(ContextMode mode) const;
    // The sections hear of the change; `updateShown` false leaves the list on screen to the caller.
    void setState(ContextViewState next, bool updateShown = true);
    void handleAddRequest();
    void handleKnowledgeRequest();
    void restartRefresh();
    void signedInStateChanged();
    void storeListsChanged(ContextMode list);
    void chooseKnowledgeFile();
    void importKnowledgeFile(const QString &path);
    void updateSections();

    ContextPageServices m_services;
    ContextViewState m_state;
    bool m_signedIn = false;
    bool m_appeared = false;
    QPointer<NavigationRouter> m_router;
    int m_refreshGeneration = 0;
    std::optional<ContextMode> m_runningRefresh;

    bool m_showingDictionaryEditor = false;
    std::optional<DictionaryEntryEdit::Target> m_editingDictionaryEntry;
    bool m_showingSnippetCreator = false;
    std::optional<Snippet> m_editingSnippet;
    bool m_showingKnowledgeTextCreator = false;
    bool m_showingKnowledgeURLCreator = false;
    std::optional<KnowledgeItem> m_editingKnowledgeItem;
    bool m_showingKnowledgeFileImporter = false;
    std::optional<KnowledgeItem> m_detailKnowledgeItem;
    KnowledgeDetailModel *m_detail = nullptr;

    std::unique_ptr<DictionarySectionModel> m_dictionary;
    std::unique_ptr<PhrasesSectionModel> m_phrases;
    std::unique_ptr<KnowledgeSectionModel> m_knowledge;
};
