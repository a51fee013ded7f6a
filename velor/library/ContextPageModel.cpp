/*
 * Holds the library page's view state and turns signals from the store, the account and the router
 * into what QML shows. The view state is written in setState alone, which compares old and new,
 * emits the matching signals, reworks the list on screen and, after a mode change, restarts the
 * refresh. Saves travel to the context store, and its change signals come back through
 * storeListsChanged, which prunes the selection before the visible list is updated. Refreshes run
 * as coroutines numbered by a generation, so a late end cannot clear the mark of a newer one.
 * Until appeared() has run, router requests stay pending and no refresh starts.
 */
#include "library/ContextPageModel.h"

#include "account/AuthManaging.h"
#include "app/L10n.h"
#include "app/VelorLanguageModel.h"
#include "context/ContextStore.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/Text.h"
#include "library/DictionaryEntryEditModel.h"
#include "library/DictionarySectionModel.h"
#include "library/KnowledgeDetailModel.h"
#include "library/KnowledgeSectionModel.h"
#include "library/LibraryPageRules.h"
#include "library/PhrasesSectionModel.h"
#include "window/NavigationRouter.h"
#include "window/StatsStoring.h"

#include "platform/accessibility/ScreenReaderStatus.h"
#include "platform/dialogs/OpenFileChooser.h"

namespace {

// The knowledge import's file types, by extension.
const QStringList kKnowledgeExtensions{QStringLiteral("pdf"),  QStringLiteral("txt"),  QStringLiteral("csv"),
                                       QStringLiteral("text"), QStringLiteral("md"),   QStringLiteral("json"),
                                       QStringLiteral("pptx"), QStringLiteral("ppt")};

// The reason that fileChooserFailureText puts after its own words: for `unavailable` the source
// texts combine to "无法选择文件:无法打开文件选择窗口".
QString failureDescription(OpenFileChooser::Failure failure)
{
    switch (failure) {
    case OpenFileChooser::Failure::unavailable:
        return L10n::format(QStringLiteral("无法打开文件选择窗口"));
    case OpenFileChooser::Failure::notLocal:
        return L10n::format(QStringLiteral("所选文件不在这台电脑上"));
    }
    // There is no default case, so a compiler that checks enum switches can point out a failure
    // added later; until it gets a text here, its description is empty.
    return {};
}

// A free coroutine rather than a member: its parameters live in the coroutine frame, so the
// guarded pointers and the callback remain valid while the refresh is suspended, even if the page
// is destroyed meanwhile.
QCoro::Task<> pageRefresh(QPointer<ContextPageModel> page, QPointer<ContextStore> store, UserDataKind kind,
                          std::function<void()> finished)
{
    if (store)
        co_await store->refreshPage(kind);
    // `finished` captures the page as a raw pointer, so it may run only while the page still
    // exists.
    if (page)
        finished();
}

} // namespace

ContextPageModel::ContextPageModel(ContextPageServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    // These two are required and are used below without a null test. Statistics, screen reader,
    // clipboard sync and file chooser may be left out and are tested where they are used.
    Q_ASSERT(m_services.auth && m_services.store);
    // Kept as a copy so that signedInStateChanged can tell a real change of sign-in from other
    // account state changes.
    m_signedIn = m_services.auth->isSignedIn();
    m_dictionary = std::make_unique<DictionarySectionModel>(*this);
    m_phrases = std::make_unique<PhrasesSectionModel>(*this);
    m_knowledge = std::make_unique<KnowledgeSectionModel>(*this);

    ContextStore *store = m_services.store;
    connect(store, &ContextStore::dictionaryChanged, this, [this] { storeListsChanged(ContextMode::dictionary); });
    connect(store, &ContextStore::snippetsChanged, this, [this] { storeListsChanged(ContextMode::phrases); });
    connect(store, &ContextStore::knowledgeChanged, this, [this] { storeListsChanged(ContextMode::knowledge); });
    // These three store signals feed the content properties directly, signal to signal. The braced
    // list needs all of them to have the same member pointer type.
    for (auto signal : {&ContextStore::refreshingChanged, &ContextStore::hasLocalContainerChanged,
                        &ContextStore::errorMessageChanged})
        connect(store, signal, this, &ContextPageModel::contentChanged);
    connect(m_services.auth, &AuthManaging::stateChanged, this, &ContextPageModel::signedInStateChanged);
    if (m_services.stats) {
        connect(m_services.stats, &StatsStoring::quotaChanged, this, [this] {
            Q_EMIT quotaChanged();
            // The knowledge list needs reworking at once only while it is shown; in another mode
            // it is updated when its mode comes.
            if (m_state.mode == ContextMode::knowledge)
                m_knowledge->update();
        });
    }
    if (m_services.screenReader)
        connect(m_services.screenReader, &ScreenReaderStatus::runningChanged, this, &ContextPageModel::screenReaderRunningChanged);
    // The language model is shared and not owned by the page. Passing `this` as the context ends
    // the connection with the page, so the lambda never runs on a destroyed one.
    connect(&VelorLanguageModel::shared(), &VelorLanguageModel::languageChanged, this, [this] {
        Q_EMIT textsChanged();
        Q_EMIT modeTextsChanged();
        updateSections();
    });
}

// Defined here, where the section types are complete: the header only declares them forward, and
// unique_ptr needs the full type to delete them.
ContextPageModel::~ContextPageModel()
{
    // The sections refer to the page; they go first.
    m_dictionary.reset();
    m_phrases.reset();
    m_knowledge.reset();
}

// --- state -----------------------------------------------------------------------------------------

void ContextPageModel::change(const ContextViewState::Change &change)
{
    setState(m_state.applying(change));
}

// Replaces the whole view state and announces what differs. An equal state returns early, so a
// setter called again with the same value emits nothing and reworks no list.
void ContextPageModel::setState(ContextViewState next, bool updateShown)
{
    if (next == m_state)
        return;
    // The new state is in place before the first signal, so a slot or binding that reads the page
    // back sees the new values; `previous` serves just for the comparisons.
    const ContextViewState previous = std::exchange(m_state, std::move(next));
    const bool modeChanged = previous.mode != m_state.mode;
    if (modeChanged) {
        // The local bool has the same name as the signal and hides it, hence `this->`.
        Q_EMIT this->modeChanged();
        Q_EMIT modeTextsChanged();
        // Which content shows depends on the mode, so content() has to be read again as well.
        Q_EMIT contentChanged();
    }
    if (previous.librarySearch != m_state.librarySearch || previous.showingLibrarySearch != m_state.showingLibrarySearch
        || previous.librarySearchFocused != m_state.librarySearchFocused)
        Q_EMIT searchChanged();
    Q_EMIT viewStateChanged();
    // A mode change updates the list even when the caller passed false, because a different
    // section is now on screen.
    if (updateShown || modeChanged)
        updateSections();
    // Before the first appearance a mode change starts no refresh; appeared() starts one itself
    // for the mode it ends up in.
    if (modeChanged && m_appeared)
        restartRefresh();
}

// Sets one list's selection mode directly, without the rules of ContextViewState::applying. The
// clipboard has no such flag, so a call for it changes nothing.
void ContextPageModel::setSelecting(ContextMode list, bool selecting)
{
    ContextViewState next = m_state;
    switch (list) {
    case ContextMode::dictionary:
        next.selectingDictionary = selecting;
        break;
    case ContextMode::phrases:
        next.selectingPhrases = selecting;
        break;
    case ContextMode::knowledge:
        next.selectingKnowledge = selecting;
        break;
    case ContextMode::clipboard:
        return;
    }
    setState(std::move(next));
}

// Null for the clipboard, which has no section here; callers either test for it or have ruled that
// mode out first.
LibrarySection *ContextPageModel::section(ContextMode mode) const
{
    switch (mode) {
    case ContextMode::dictionary:
        return m_dictionary.get();
    case ContextMode::phrases:
        return m_phrases.get();
    case ContextMode::knowledge:
        return m_knowledge.get();
    case ContextMode::clipboard:
        return nullptr;
    }
    return nullptr;
}

void ContextPageModel::updateSections()
{
    // Only the list on screen is worked out; another is worked out when its mode comes.
    if (LibrarySection *shown = section(m_state.mode))
        shown->update();
}

// Runs after the store changed one list. The entries or ids that still exist go into the view
// state, and contentChanged follows even if the state stayed equal, because whether local content
// exists also decides between "loading" and "list".
void ContextPageModel::storeListsChanged(ContextMode list)
{
    const ContextStore &store = *m_services.store;
    std::optional<ContextViewState::Change> kept;
    switch (list) {
    case ContextMode::dictionary:
        kept = ContextViewState::StoreDictionaryChange{store.dictionaryEntries()};
        break;
    case ContextMode::phrases: {
        QSet<QUuid> ids;
        for (const Snippet &phrase : store.snippets())
            ids.insert(phrase.id);
        kept = ContextViewState::StorePhrasesChange{std::move(ids)};
        break;
    }
    case ContextMode::knowledge: {
        QSet<QUuid> ids;
        for (const KnowledgeItem &item : store.knowledgeItems())
            ids.insert(item.id);
        kept = ContextViewState::StoreKnowledgeChange{std::move(ids)};
        break;
    }
    case ContextMode::clipboard:
        return;
    }
    // The selection keeps what is still there; the list on screen is worked out once.
    setState(m_state.applying(*kept), false);
    // Passing false above kept setState from updating this list, so it is updated here exactly
    // once, after the selection was pruned. The clipboard case has already returned, so the
    // section is not null.
    if (list == m_state.mode)
        section(list)->update();
    Q_EMIT contentChanged();
}

// --- header ----------------------------------------------------------------------------------------

QObject *ContextPageModel::router() const { return m_router.data(); }

void ContextPageModel::setRouter(QObject *router)
{
    // Null, or an object of another type, becomes a null router: the old one is disconnected and
    // nothing replaces it.
    auto *next = qobject_cast<NavigationRouter *>(router);
    if (next == m_router)
        return;
    // Without this the former router would still reach the page, and its signals would make the
    // handlers look at the new router.
    if (m_router)
        disconnect(m_router, nullptr, this, nullptr);
    m_router = next;
    if (m_router) {
        connect(m_router, &NavigationRouter::dictionaryAddRequestedChanged, this, [this] {
            // A request made earlier stays set on the router, and appeared() picks it up.
            if (m_appeared)
                handleAddRequest();
        });
        connect(m_router, &NavigationRouter::knowledgeRequestedChanged, this, [this] {
            if (m_appeared)
                handleKnowledgeRequest();
        });
    }
    Q_EMIT routerChanged();
}

bool ContextPageModel::signedIn() const { return m_signedIn; }

void ContextPageModel::setMode(ContextMode mode)
{
    change(ContextViewState::ModeChange{mode});
}

void ContextPageModel::setModeName(const QString &name)
{
    // A name that is no known mode leaves the current mode in place.
    if (const std::optional<ContextMode> mode = ContextModes::fromRawValue(name))
        setMode(*mode);
}

QVariantList ContextPageModel::tabs() const
{
    QVariantList items;
    // Each "value" is the mode's raw value, the same form setModeName reads back.
    for (const ContextMode mode : ContextModes::kTabOrder)
        items.append(QVariantMap{{QStringLiteral("value"), ContextModes::rawValue(mode)},
                                 {QStringLiteral("title"), ContextModes::tabTitle(mode)}});
    return items;
}

void ContextPageModel::setLibrarySearch(const QString &text)
{
    change(ContextViewState::SearchChange{text});
}

QString ContextPageModel::trimmedSearch() const { return Text::trimmed(m_state.librarySearch); }

void ContextPageModel::setLibrarySearchFocused(bool focused)
{
    ContextViewState next = m_state;
    next.librarySearchFocused = focused;
    setState(std::move(next));
}

void ContextPageModel::openSearch()
{
    ContextViewState next = m_state;
    next.showingLibrarySearch = true;
    next.librarySearchFocused = true;
    setState(std::move(next));
}

void ContextPageModel::closeSearch()
{
    // The text is emptied through the search rule, so its consequences apply, and the two flags
    // are then set on the same copy. The view thus sees one change instead of a closed field that
    // still holds text.
    ContextViewState next = m_state.applying(ContextViewState::SearchChange{QString()});
    next.showingLibrarySearch = false;
    next.librarySearchFocused = false;
    setState(std::move(next));
}

// In knowledge and clipboard mode this does nothing; knowledge is added through
// requestKnowledgeAdd, where an unknown word is likewise ignored.
void ContextPageModel::requestAdd()
{
    if (m_state.mode == ContextMode::dictionary)
        setShowingDictionaryEditor(true);
    else if (m_state.mode == ContextMode::phrases)
        setShowingSnippetCreator(true);
}

void ContextPageModel::requestKnowledgeAdd(const QString &what)
{
    if (what == QLatin1String("file"))
        setShowingKnowledgeFileImporter(true);
    else if (what == QLatin1String("url"))
        setShowingKnowledgeURLCreator(true);
    else if (what == QLatin1String("text"))
        setShowingKnowledgeTextCreator(true);
}

// --- content ---------------------------------------------------------------------------------------

ContextPageModel::Content ContextPageModel::content() const
{
    // The order of the tests matters: being signed out wins over every mode, and a mode without a
    // data kind is the clipboard, which has no refresh state to ask the store about.
    if (!m_signedIn)
        return Content::signedOut;
    const std::optional<UserDataKind> kind = ContextModes::dataKind(m_state.mode);
    if (!kind)
        return Content::clipboard;
    // Loading replaces the list only while there is nothing local to show. With local content a
    // running refresh keeps "list", and showsRefreshIndicator turns true instead.
    if (m_services.store->isRefreshing(*kind) && !m_services.store->hasLocalContent(*kind))
        return Content::loading;
    return Content::list;
}

QString ContextPageModel::contentName() const
{
    switch (content()) {
    case Content::signedOut:
        return QStringLiteral("signedOut");
    case Content::clipboard:
        return QStringLiteral("clipboard");
    case Content::loading:
        return QStringLiteral("loading");
    case Content::list:
        return QStringLiteral("list");
    }
    return {};
}

bool ContextPageModel::showsRefreshIndicator() const
{
    const std::optional<UserDataKind> kind = ContextModes::dataKind(m_state.mode);
    return kind && m_services.store->isRefreshing(*kind) && m_services.store->hasLocalContent(*kind);
}

bool ContextPageModel::hasLocalContainer() const { return m_services.store->hasLocalContainer(); }

QString ContextPageModel::errorMessage() const { return m_services.store->errorMessage().value_or(QString()); }

int ContextPageModel::clipboardItemCap() const
{
    // Without the account record the rule is asked with no entitlements, and it decides the cap
    // for that case.
    return LibraryPageRules::clipboardItemCap(m_services.stats ? m_services.stats->entitlements() : std::nullopt);
}

bool ContextPageModel::screenReaderRunning() const
{
    return m_services.screenReader && m_services.screenReader->isRunning();
}

QObject *ContextPageModel::dictionaryObject() const { return m_dictionary.get(); }
QObject *ContextPageModel::phrasesObject() const { return m_phrases.get(); }
QObject *ContextPageModel::knowledgeObject() const { return m_knowledge.get(); }
QObject *ContextPageModel::detailObject() const { return m_detail; }

// --- over time -------------------------------------------------------------------------------------

void ContextPageModel::appeared()
{
    switch (m_state.mode) {
    case ContextMode::dictionary:
        m_services.store->reloadDictionary();
        break;
    case ContextMode::phrases:
        m_services.store->reloadSnippets();
        break;
    case ContextMode::knowledge:
        m_services.store->reloadKnowledge();
        break;
    case ContextMode::clipboard:
        break;
    }
    // Requests come before m_appeared is set. On the first appearance in phrase mode with an
    // add-word request pending, setMode switches to the dictionary without a refresh, and
    // restartRefresh below then starts the single one, generation 1. On later appearances the flag
    // is already true, so such a switch starts one and the call below supersedes it.
    handleAddRequest();
    handleKnowledgeRequest();
    m_appeared = true;
    restartRefresh();
    updateSections();
}

void ContextPageModel::handleAddRequest()
{
    if (!m_router || !m_router->dictionaryAddRequested())
        return;
    // Cleared before anything else, so a request is used up once, also when the user is signed out
    // and it is dropped. Should clearing it signal at once, the nested call ends at the test
    // above.
    m_router->setDictionaryAddRequested(false);
    if (!m_signedIn)
        return;
    setMode(ContextMode::dictionary);
    setShowingDictionaryEditor(true);
}

void ContextPageModel::handleKnowledgeRequest()
{
    if (!m_router || !m_router->knowledgeRequested())
        return;
    // Cleared first for the same reason as the add-word request.
    m_router->setKnowledgeRequested(false);
    if (!m_signedIn)
        return;
    setMode(ContextMode::knowledge);
}

// Raises the generation before the sign-in test, so an earlier task is superseded even when no new
// one starts. The earlier task is not cancelled; it runs on, but its end is ignored.
void ContextPageModel::restartRefresh()
{
    // The task of the mode before is superseded: its end no longer counts.
    const int generation = ++m_refreshGeneration;
    m_runningRefresh.reset();
    if (!m_signedIn)
        return;
    const std::optional<UserDataKind> kind = ContextModes::dataKind(m_state.mode);
    // Clipboard mode: its sync belongs to another service and is merely requested, so no refresh
    // counts as running.
    if (!kind) {
        if (m_services.requestClipboardSync)
            m_services.requestClipboardSync();
        return;
    }
    // Set before the task is made, because a QCoro task starts running when called: if it ended at
    // once, a mark set afterwards would never be cleared.
    m_runningRefresh = m_state.mode;
    Async::spawn(pageRefresh(this, m_services.store, *kind,
                             [this, generation] {
                                 // Example: the dictionary refresh is generation 1, then a switch
                                 // to phrases starts generation 2 and marks phrases. When
                                 // generation 1 ends, 1 is not 2 and the mark for phrases stays.
                                 if (generation == m_refreshGeneration)
                                     m_runningRefresh.reset();
                             }),
                 "library page refresh");
}

void ContextPageModel::signedInStateChanged()
{
    const bool signedIn = m_services.auth->isSignedIn();
    // The account's signal can come without a change of sign-in; then nothing is announced and the
    // store is not reset.
    if (signedIn == m_signedIn)
        return;
    m_signedIn = signedIn;
    Q_EMIT signedInChanged();
    Q_EMIT contentChanged();
    if (signedIn || !m_appeared)
        return;
    // Signing in alone refreshes nothing; signing out resets the store and closes the search.
    m_runningRefresh.reset();
    // A refresh still under way belongs to the session that ended; with a new generation its end
    // no longer counts.
    ++m_refreshGeneration;
    m_services.store->resetSyncState();
    closeSearch();
}

// --- presentations ---------------------------------------------------------------------------------

void ContextPageModel::setShowingDictionaryEditor(bool shown)
{
    if (shown == m_showingDictionaryEditor)
        return;
    m_showingDictionaryEditor = shown;
    Q_EMIT presentationChanged();
}

void ContextPageModel::setEditingDictionaryEntry(std::optional<DictionaryEntryEdit::Target> target)
{
    if (target == m_editingDictionaryEntry)
        return;
    m_editingDictionaryEntry = std::move(target);
    Q_EMIT presentationChanged();
}

QVariantMap ContextPageModel::editingDictionaryEntryForView() const
{
    if (!m_editingDictionaryEntry)
        return {};
    const ContextStore &store = *m_services.store;
    // The entries are read from the store at this moment, and the property is announced with
    // presentationChanged, so the editor works on the list as it was when last read.
    return {{QStringLiteral("term"), m_editingDictionaryEntry->term},
            {QStringLiteral("index"), int(m_editingDictionaryEntry->index)},
            {QStringLiteral("entries"), store.dictionaryEntries()},
            {QStringLiteral("automatic"), store.dictionarySources().value(m_editingDictionaryEntry->term)
                                              == DictionaryTermSources::rawValue(DictionaryTermSource::autoLearned)}};
}

void ContextPageModel::setShowingSnippetCreator(bool shown)
{
    if (shown == m_showingSnippetCreator)
        return;
    m_showingSnippetCreator = shown;
    Q_EMIT presentationChanged();
}

void ContextPageModel::setEditingSnippet(std::optional<Snippet> snippet)
{
    if (snippet == m_editingSnippet)
        return;
    m_editingSnippet = std::move(snippet);
    Q_EMIT presentationChanged();
}

QVariantMap ContextPageModel::editingSnippetForView() const
{
    if (!m_editingSnippet)
        return {};
    return {{QStringLiteral("id"), m_editingSnippet->id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("name"), m_editingSnippet->name},
            {QStringLiteral("body"), m_editingSnippet->body}};
}

void ContextPageModel::setShowingKnowledgeTextCreator(bool shown)
{
    if (shown == m_showingKnowledgeTextCreator)
        return;
    m_showingKnowledgeTextCreator = shown;
    Q_EMIT presentationChanged();
}

void ContextPageModel::setShowingKnowledgeURLCreator(bool shown)
{
    if (shown == m_showingKnowledgeURLCreator)
        return;
    m_showingKnowledgeURLCreator = shown;
    Q_EMIT presentationChanged();
}

void ContextPageModel::setEditingKnowledgeItem(std::optional<KnowledgeItem> item)
{
    // Unlike the phrase and word setters, this compares no contents: setting an item again, even
    // the same one, is announced. Only clearing what is already empty is silent.
    if (!item && !m_editingKnowledgeItem)
        return;
    m_editingKnowledgeItem = std::move(item);
    Q_EMIT presentationChanged();
}

QVariantMap ContextPageModel::editingKnowledgeItemForView() const
{
    if (!m_editingKnowledgeItem)
        return {};
    return {{QStringLiteral("id"), m_editingKnowledgeItem->id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("title"), m_editingKnowledgeItem->title}};
}

void ContextPageModel::setShowingKnowledgeFileImporter(bool shown)
{
    // While the chooser is open the flag is true, so asking for it again stops here and opens no
    // second one.
    if (shown == m_showingKnowledgeFileImporter)
        return;
    m_showingKnowledgeFileImporter = shown;
    Q_EMIT presentationChanged();
    // The flag is raised and announced first. An answer that arrives at once then lowers it in the
    // right order; the other way round it would stay raised.
    if (shown)
        chooseKnowledgeFile();
}

void ContextPageModel::chooseKnowledgeFile()
{
    OpenFileChooser &chooser = m_services.fileChooser ? *m_services.fileChooser : OpenFileChooser::shared();
    OpenFileChooser::Request request;
    request.extensions = kKnowledgeExtensions;
    request.typeDescription = L10n::format(QStringLiteral("知识库文件"));
    // The answer may come after the page is gone, so the callback holds a guarded pointer and
    // tests it before touching anything.
    chooser.chooseFile(request, [self = QPointer(this)](OpenFileChooser::Answer answer) {
        if (!self)
            return;
        self->m_showingKnowledgeFileImporter = false;
        Q_EMIT self->presentationChanged();
        // A failure goes before a path. With neither, nothing was chosen, and lowering the flag is
        // all that happens.
        if (answer.failure)
            self->m_services.store->setErrorMessage(fileChooserFailureText(failureDescription(*answer.failure)));
        else if (answer.path)
            self->importKnowledgeFile(*answer.path);
    });
}

void ContextPageModel::importKnowledgeFile(const QString &path)
{
    // The store reports what it could not read in its own message.
    Async::spawn(m_services.store->importKnowledgeFile(path), "library knowledge import");
}

QString ContextPageModel::fileChooserFailureText(const QString &description)
{
    return L10n::format(QStringLiteral("无法选择文件:{0}"), {description});
}

void ContextPageModel::setDetailKnowledgeItem(std::optional<KnowledgeItem> item)
{
    if (!item && !m_detailKnowledgeItem)
        return;
    m_detailKnowledgeItem = std::move(item);
    if (m_detail) {
        // A view's model that QML may still be reading goes on the next turn; its requests see
        // it gone from then on.
        m_detail->disconnect(this);
        // Deleting it directly would also destroy the sender inside its own signal, since
        // deleteDetailItem gets here from the model's deleteRequested.
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    if (m_detailKnowledgeItem) {
        // Made anew on every call with an item, even for the same one, so no view state carries
        // over. The page is its parent and deletes it at the latest when it goes itself.
        m_detail = new KnowledgeDetailModel(*m_detailKnowledgeItem, *m_services.store, this);
        connect(m_detail, &KnowledgeDetailModel::deleteRequested, this, &ContextPageModel::deleteDetailItem);
    }
    Q_EMIT presentationChanged();
}

// --- saves -----------------------------------------------------------------------------------------

void ContextPageModel::saveDictionaryBatch(const QString &text)
{
    ContextStore &store = *m_services.store;
    // Holds the words already in the dictionary and then each new one met, so repeats within the
    // text are skipped too. With "A" known and the parts A, B, C, B, `fresh` becomes B, C and the
    // page scrolls to C.
    QSet<QString> known;
    for (const DictionaryTerm &term : store.dictionaryTerms())
        known.insert(term.term);
    QStringList fresh;
    for (const QString &part : splitTerms(text)) {
        if (!known.contains(part)) {
            known.insert(part);
            fresh.append(part);
        }
    }
    // If the store added nothing, the editor stays open and search and filter are left as they
    // are.
    if (store.addDictionaryTerms(text) < 1)
        return;
    // Search and filter change before the scroll, since either could keep the new word out of the
    // list.
    change(ContextViewState::SearchChange{QString()});
    change(ContextViewState::FilterChange{DictionaryFilter::manual});
    setShowingDictionaryEditor(false);
    if (!fresh.isEmpty())
        m_dictionary->scrollTo(fresh.last());
}

// Applies the text to the word being edited and returns the store's outcome. Without an edited
// word the answer is outOfRange and the store is not asked. The edit target stays set in every
// case; closeDictionaryEdit clears it.
DictionaryEntryEdit::Outcome ContextPageModel::saveDictionaryEdit(const QString &text)
{
    if (!m_editingDictionaryEntry)
        return DictionaryEntryEdit::Outcome::of(DictionaryEntryEdit::Outcome::Kind::outOfRange);
    const DictionaryEntryEdit::Outcome outcome = m_services.store->editDictionaryTerm(*m_editingDictionaryEntry, text);
    if (outcome.kind == DictionaryEntryEdit::Outcome::Kind::replaced) {
        change(ContextViewState::SearchChange{QString()});
        // Only the auto-learned filter gives way to "manual"; any other filter the user chose is
        // kept.
        if (m_state.dictionaryFilter == DictionaryFilter::autoLearned)
            change(ContextViewState::FilterChange{DictionaryFilter::manual});
        // One edit can yield several entries; the last one is scrolled to, as after a batch.
        if (!outcome.entries.isEmpty())
            m_dictionary->scrollTo(outcome.entries.last());
    }
    return outcome;
}

QVariantMap ContextPageModel::saveDictionaryEditForView(const QString &text)
{
    return DictionaryEntryEditModel::outcomeForView(saveDictionaryEdit(text));
}

void ContextPageModel::deleteEditedDictionaryEntry()
{
    // Removes by the word itself, not by its index, and leaves the edit target set; closing the
    // editor is a separate call.
    if (m_editingDictionaryEntry)
        m_services.store->removeDictionaryEntries({m_editingDictionaryEntry->term});
}

void ContextPageModel::saveNewSnippet(const QString &name, const QString &body)
{
    // The store decides whether the phrase is accepted. If it refuses, the creator stays open; the
    // phrase edit and the knowledge text and link creators below follow the same rule.
    if (m_services.store->addSnippet(name, body))
        setShowingSnippetCreator(false);
}

void ContextPageModel::saveEditedSnippet(const QString &name, const QString &body)
{
    if (m_editingSnippet && m_services.store->updateSnippet(m_editingSnippet->id, name, body))
        setEditingSnippet(std::nullopt);
}

void ContextPageModel::saveKnowledgeText(const QString &title, const QString &text)
{
    if (m_services.store->addTextKnowledge(title, text))
        setShowingKnowledgeTextCreator(false);
}

void ContextPageModel::saveKnowledgeURL(const QString &title, const QString &link)
{
    if (m_services.store->addURLKnowledge(title, link))
        setShowingKnowledgeURLCreator(false);
}

void ContextPageModel::renameEditedKnowledgeItem(const QString &title)
{
    // The store's result is not used here, and the title editor stays open until
    // closeKnowledgeTitleEdit.
    if (m_editingKnowledgeItem)
        m_services.store->renameKnowledgeItem(m_editingKnowledgeItem->id, title);
}

void ContextPageModel::deleteDetailItem()
{
    if (!m_detailKnowledgeItem)
        return;
    // Copied before the store is called, so the id does not depend on m_detailKnowledgeItem, which
    // the closing below empties.
    const QUuid id = m_detailKnowledgeItem->id;
    m_services.store->deleteKnowledgeItem(id);
    setDetailKnowledgeItem(std::nullopt);
}
