#include "library/MacContextPageModel.h"

#include "account/MacAuthManaging.h"
#include "app/L10n.h"
#include "app/VelorLanguageModel.h"
#include "context/MacContextStore.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/Text.h"
#include "library/MacDictionaryEntryEditModel.h"
#include "library/MacDictionarySectionModel.h"
#include "library/MacKnowledgeDetailModel.h"
#include "library/MacKnowledgeSectionModel.h"
#include "library/MacLibraryRules.h"
#include "library/MacPhrasesSectionModel.h"
#include "window/MacNavigationRouter.h"
#include "window/MacStatsStoring.h"

#include "platform/accessibility/ScreenReaderStatus.h"
#include "platform/dialogs/OpenFileChooser.h"

namespace {

// The knowledge import's file types, by extension.
const QStringList kKnowledgeExtensions{QStringLiteral("pdf"),  QStringLiteral("txt"),  QStringLiteral("csv"),
                                       QStringLiteral("text"), QStringLiteral("md"),   QStringLiteral("json"),
                                       QStringLiteral("pptx"), QStringLiteral("ppt")};

QString failureDescription(OpenFileChooser::Failure failure)
{
    switch (failure) {
    case OpenFileChooser::Failure::unavailable:
        return L10n::format(QStringLiteral("无法打开文件选择窗口"));
    case OpenFileChooser::Failure::notLocal:
        return L10n::format(QStringLiteral("所选文件不在这台电脑上"));
    }
    return {};
}

QCoro::Task<> pageRefresh(QPointer<MacContextPageModel> page, QPointer<MacContextStore> store, UserDataKind kind,
                          std::function<void()> finished)
{
    if (store)
        co_await store->refreshPage(kind);
    if (page)
        finished();
}

} // namespace

MacContextPageModel::MacContextPageModel(MacContextPageServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    Q_ASSERT(m_services.auth && m_services.store);
    m_signedIn = m_services.auth->isSignedIn();
    m_dictionary = std::make_unique<MacDictionarySectionModel>(*this);
    m_phrases = std::make_unique<MacPhrasesSectionModel>(*this);
    m_knowledge = std::make_unique<MacKnowledgeSectionModel>(*this);

    MacContextStore *store = m_services.store;
    connect(store, &MacContextStore::dictionaryChanged, this, [this] { storeListsChanged(MacContextMode::dictionary); });
    connect(store, &MacContextStore::snippetsChanged, this, [this] { storeListsChanged(MacContextMode::phrases); });
    connect(store, &MacContextStore::knowledgeChanged, this, [this] { storeListsChanged(MacContextMode::knowledge); });
    for (auto signal : {&MacContextStore::refreshingChanged, &MacContextStore::hasLocalContainerChanged,
                        &MacContextStore::errorMessageChanged})
        connect(store, signal, this, &MacContextPageModel::contentChanged);
    connect(m_services.auth, &MacAuthManaging::stateChanged, this, &MacContextPageModel::signedInStateChanged);
    if (m_services.stats) {
        connect(m_services.stats, &MacStatsStoring::quotaChanged, this, [this] {
            Q_EMIT quotaChanged();
            if (m_state.mode == MacContextMode::knowledge)
                m_knowledge->update();
        });
    }
    if (m_services.screenReader)
        connect(m_services.screenReader, &ScreenReaderStatus::runningChanged, this, &MacContextPageModel::screenReaderRunningChanged);
    connect(&VelorLanguageModel::shared(), &VelorLanguageModel::languageChanged, this, [this] {
        Q_EMIT textsChanged();
        Q_EMIT modeTextsChanged();
        updateSections();
    });
}

MacContextPageModel::~MacContextPageModel()
{
    // The sections refer to the page; they go first.
    m_dictionary.reset();
    m_phrases.reset();
    m_knowledge.reset();
}

// --- state -----------------------------------------------------------------------------------------

void MacContextPageModel::change(const MacContextViewState::Change &change)
{
    setState(m_state.applying(change));
}

void MacContextPageModel::setState(MacContextViewState next, bool updateShown)
{
    if (next == m_state)
        return;
    const MacContextViewState previous = std::exchange(m_state, std::move(next));
    const bool modeChanged = previous.mode != m_state.mode;
    if (modeChanged) {
        Q_EMIT this->modeChanged();
        Q_EMIT modeTextsChanged();
        Q_EMIT contentChanged();
    }
    if (previous.librarySearch != m_state.librarySearch || previous.showingLibrarySearch != m_state.showingLibrarySearch
        || previous.librarySearchFocused != m_state.librarySearchFocused)
        Q_EMIT searchChanged();
    Q_EMIT viewStateChanged();
    if (updateShown || modeChanged)
        updateSections();
    if (modeChanged && m_appeared)
        restartRefresh();
}

void MacContextPageModel::setSelecting(MacContextMode list, bool selecting)
{
    MacContextViewState next = m_state;
    switch (list) {
    case MacContextMode::dictionary:
        next.selectingDictionary = selecting;
        break;
    case MacContextMode::phrases:
        next.selectingPhrases = selecting;
        break;
    case MacContextMode::knowledge:
        next.selectingKnowledge = selecting;
        break;
    case MacContextMode::clipboard:
        return;
    }
    setState(std::move(next));
}

MacLibrarySection *MacContextPageModel::section(MacContextMode mode) const
{
    switch (mode) {
    case MacContextMode::dictionary:
        return m_dictionary.get();
    case MacContextMode::phrases:
        return m_phrases.get();
    case MacContextMode::knowledge:
        return m_knowledge.get();
    case MacContextMode::clipboard:
        return nullptr;
    }
    return nullptr;
}

void MacContextPageModel::updateSections()
{
    // Only the list on screen is worked out; another is worked out when its mode comes.
    if (MacLibrarySection *shown = section(m_state.mode))
        shown->update();
}

void MacContextPageModel::storeListsChanged(MacContextMode list)
{
    const MacContextStore &store = *m_services.store;
    std::optional<MacContextViewState::Change> kept;
    switch (list) {
    case MacContextMode::dictionary:
        kept = MacContextViewState::StoreDictionaryChange{store.dictionaryEntries()};
        break;
    case MacContextMode::phrases: {
        QSet<QUuid> ids;
        for (const MacSnippet &phrase : store.snippets())
            ids.insert(phrase.id);
        kept = MacContextViewState::StorePhrasesChange{std::move(ids)};
        break;
    }
    case MacContextMode::knowledge: {
        QSet<QUuid> ids;
        for (const MacKnowledgeItem &item : store.knowledgeItems())
            ids.insert(item.id);
        kept = MacContextViewState::StoreKnowledgeChange{std::move(ids)};
        break;
    }
    case MacContextMode::clipboard:
        return;
    }
    // The selection keeps what is still there; the list on screen is worked out once.
    setState(m_state.applying(*kept), false);
    if (list == m_state.mode)
        section(list)->update();
    Q_EMIT contentChanged();
}

// --- header ----------------------------------------------------------------------------------------

QObject *MacContextPageModel::router() const { return m_router.data(); }

void MacContextPageModel::setRouter(QObject *router)
{
    auto *next = qobject_cast<MacNavigationRouter *>(router);
    if (next == m_router)
        return;
    if (m_router)
        disconnect(m_router, nullptr, this, nullptr);
    m_router = next;
    if (m_router) {
        connect(m_router, &MacNavigationRouter::dictionaryAddRequestedChanged, this, [this] {
            if (m_appeared)
                handleAddRequest();
        });
        connect(m_router, &MacNavigationRouter::knowledgeRequestedChanged, this, [this] {
            if (m_appeared)
                handleKnowledgeRequest();
        });
    }
    Q_EMIT routerChanged();
}

bool MacContextPageModel::signedIn() const { return m_signedIn; }

void MacContextPageModel::setMode(MacContextMode mode)
{
    change(MacContextViewState::ModeChange{mode});
}

void MacContextPageModel::setModeName(const QString &name)
{
    if (const std::optional<MacContextMode> mode = MacContextModes::fromRawValue(name))
        setMode(*mode);
}

QVariantList MacContextPageModel::tabs() const
{
    QVariantList items;
    for (const MacContextMode mode : MacContextModes::kTabOrder)
        items.append(QVariantMap{{QStringLiteral("value"), MacContextModes::rawValue(mode)},
                                 {QStringLiteral("title"), MacContextModes::tabTitle(mode)}});
    return items;
}

void MacContextPageModel::setLibrarySearch(const QString &text)
{
    change(MacContextViewState::SearchChange{text});
}

QString MacContextPageModel::trimmedSearch() const { return Text::trimmed(m_state.librarySearch); }

void MacContextPageModel::setLibrarySearchFocused(bool focused)
{
    MacContextViewState next = m_state;
    next.librarySearchFocused = focused;
    setState(std::move(next));
}

void MacContextPageModel::openSearch()
{
    MacContextViewState next = m_state;
    next.showingLibrarySearch = true;
    next.librarySearchFocused = true;
    setState(std::move(next));
}

void MacContextPageModel::closeSearch()
{
    MacContextViewState next = m_state.applying(MacContextViewState::SearchChange{QString()});
    next.showingLibrarySearch = false;
    next.librarySearchFocused = false;
    setState(std::move(next));
}

void MacContextPageModel::requestAdd()
{
    if (m_state.mode == MacContextMode::dictionary)
        setShowingDictionaryEditor(true);
    else if (m_state.mode == MacContextMode::phrases)
        setShowingSnippetCreator(true);
}

void MacContextPageModel::requestKnowledgeAdd(const QString &what)
{
    if (what == QLatin1String("file"))
        setShowingKnowledgeFileImporter(true);
    else if (what == QLatin1String("url"))
        setShowingKnowledgeURLCreator(true);
    else if (what == QLatin1String("text"))
        setShowingKnowledgeTextCreator(true);
}

// --- content ---------------------------------------------------------------------------------------

MacContextPageModel::Content MacContextPageModel::content() const
{
    if (!m_signedIn)
        return Content::signedOut;
    const std::optional<UserDataKind> kind = MacContextModes::dataKind(m_state.mode);
    if (!kind)
        return Content::clipboard;
    if (m_services.store->isRefreshing(*kind) && !m_services.store->hasLocalContent(*kind))
        return Content::loading;
    return Content::list;
}

QString MacContextPageModel::contentName() const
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

bool MacContextPageModel::showsRefreshIndicator() const
{
    const std::optional<UserDataKind> kind = MacContextModes::dataKind(m_state.mode);
    return kind && m_services.store->isRefreshing(*kind) && m_services.store->hasLocalContent(*kind);
}

bool MacContextPageModel::hasLocalContainer() const { return m_services.store->hasLocalContainer(); }

QString MacContextPageModel::errorMessage() const { return m_services.store->errorMessage().value_or(QString()); }

int MacContextPageModel::clipboardItemCap() const
{
    return MacLibraryRules::clipboardItemCap(m_services.stats ? m_services.stats->entitlements() : std::nullopt);
}

bool MacContextPageModel::screenReaderRunning() const
{
    return m_services.screenReader && m_services.screenReader->isRunning();
}

QObject *MacContextPageModel::dictionaryObject() const { return m_dictionary.get(); }
QObject *MacContextPageModel::phrasesObject() const { return m_phrases.get(); }
QObject *MacContextPageModel::knowledgeObject() const { return m_knowledge.get(); }
QObject *MacContextPageModel::detailObject() const { return m_detail; }

// --- over time -------------------------------------------------------------------------------------

void MacContextPageModel::appeared()
{
    switch (m_state.mode) {
    case MacContextMode::dictionary:
        m_services.store->reloadDictionary();
        break;
    case MacContextMode::phrases:
        m_services.store->reloadSnippets();
        break;
    case MacContextMode::knowledge:
        m_services.store->reloadKnowledge();
        break;
    case MacContextMode::clipboard:
        break;
    }
    handleAddRequest();
    handleKnowledgeRequest();
    m_appeared = true;
    restartRefresh();
    updateSections();
}

void MacContextPageModel::handleAddRequest()
{
    if (!m_router || !m_router->dictionaryAddRequested())
        return;
    m_router->setDictionaryAddRequested(false);
    if (!m_signedIn)
        return;
    setMode(MacContextMode::dictionary);
    setShowingDictionaryEditor(true);
}

void MacContextPageModel::handleKnowledgeRequest()
{
    if (!m_router || !m_router->knowledgeRequested())
        return;
    m_router->setKnowledgeRequested(false);
    if (!m_signedIn)
        return;
    setMode(MacContextMode::knowledge);
}

void MacContextPageModel::restartRefresh()
{
    // The task of the mode before is superseded: its end no longer counts.
    const int generation = ++m_refreshGeneration;
    m_runningRefresh.reset();
    if (!m_signedIn)
        return;
    const std::optional<UserDataKind> kind = MacContextModes::dataKind(m_state.mode);
    if (!kind) {
        if (m_services.requestClipboardSync)
            m_services.requestClipboardSync();
        return;
    }
    m_runningRefresh = m_state.mode;
    Async::spawn(pageRefresh(this, m_services.store, *kind,
                             [this, generation] {
                                 if (generation == m_refreshGeneration)
                                     m_runningRefresh.reset();
                             }),
                 "library page refresh");
}

void MacContextPageModel::signedInStateChanged()
{
    const bool signedIn = m_services.auth->isSignedIn();
    if (signedIn == m_signedIn)
        return;
    m_signedIn = signedIn;
    Q_EMIT signedInChanged();
    Q_EMIT contentChanged();
    if (signedIn || !m_appeared)
        return;
    // Signing in alone refreshes nothing; signing out resets the store and closes the search.
    m_runningRefresh.reset();
    ++m_refreshGeneration;
    m_services.store->resetSyncState();
    closeSearch();
}

// --- presentations ---------------------------------------------------------------------------------

void MacContextPageModel::setShowingDictionaryEditor(bool shown)
{
    if (shown == m_showingDictionaryEditor)
        return;
    m_showingDictionaryEditor = shown;
    Q_EMIT presentationChanged();
}

void MacContextPageModel::setEditingDictionaryEntry(std::optional<DictionaryEntryEdit::Target> target)
{
    if (target == m_editingDictionaryEntry)
        return;
    m_editingDictionaryEntry = std::move(target);
    Q_EMIT presentationChanged();
}

QVariantMap MacContextPageModel::editingDictionaryEntryForView() const
{
    if (!m_editingDictionaryEntry)
        return {};
    const MacContextStore &store = *m_services.store;
    return {{QStringLiteral("term"), m_editingDictionaryEntry->term},
            {QStringLiteral("index"), int(m_editingDictionaryEntry->index)},
            {QStringLiteral("entries"), store.dictionaryEntries()},
            {QStringLiteral("automatic"), store.dictionarySources().value(m_editingDictionaryEntry->term)
                                              == DictionaryTermSources::rawValue(DictionaryTermSource::autoLearned)}};
}

void MacContextPageModel::setShowingSnippetCreator(bool shown)
{
    if (shown == m_showingSnippetCreator)
        return;
    m_showingSnippetCreator = shown;
    Q_EMIT presentationChanged();
}

void MacContextPageModel::setEditingSnippet(std::optional<MacSnippet> snippet)
{
    if (snippet == m_editingSnippet)
        return;
    m_editingSnippet = std::move(snippet);
    Q_EMIT presentationChanged();
}

QVariantMap MacContextPageModel::editingSnippetForView() const
{
    if (!m_editingSnippet)
        return {};
    return {{QStringLiteral("id"), m_editingSnippet->id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("name"), m_editingSnippet->name},
            {QStringLiteral("body"), m_editingSnippet->body}};
}

void MacContextPageModel::setShowingKnowledgeTextCreator(bool shown)
{
    if (shown == m_showingKnowledgeTextCreator)
        return;
    m_showingKnowledgeTextCreator = shown;
    Q_EMIT presentationChanged();
}

void MacContextPageModel::setShowingKnowledgeURLCreator(bool shown)
{
    if (shown == m_showingKnowledgeURLCreator)
        return;
    m_showingKnowledgeURLCreator = shown;
    Q_EMIT presentationChanged();
}

void MacContextPageModel::setEditingKnowledgeItem(std::optional<MacKnowledgeItem> item)
{
    if (!item && !m_editingKnowledgeItem)
        return;
    m_editingKnowledgeItem = std::move(item);
    Q_EMIT presentationChanged();
}

QVariantMap MacContextPageModel::editingKnowledgeItemForView() const
{
    if (!m_editingKnowledgeItem)
        return {};
    return {{QStringLiteral("id"), m_editingKnowledgeItem->id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("title"), m_editingKnowledgeItem->title}};
}

void MacContextPageModel::setShowingKnowledgeFileImporter(bool shown)
{
    if (shown == m_showingKnowledgeFileImporter)
        return;
    m_showingKnowledgeFileImporter = shown;
    Q_EMIT presentationChanged();
    if (shown)
        chooseKnowledgeFile();
}

void MacContextPageModel::chooseKnowledgeFile()
{
    OpenFileChooser &chooser = m_services.fileChooser ? *m_services.fileChooser : OpenFileChooser::shared();
    OpenFileChooser::Request request;
    request.extensions = kKnowledgeExtensions;
    request.typeDescription = L10n::format(QStringLiteral("知识库文件"));
    chooser.chooseFile(request, [self = QPointer(this)](OpenFileChooser::Answer answer) {
        if (!self)
            return;
        self->m_showingKnowledgeFileImporter = false;
        Q_EMIT self->presentationChanged();
        if (answer.failure)
            self->m_services.store->setErrorMessage(fileChooserFailureText(failureDescription(*answer.failure)));
        else if (answer.path)
            self->importKnowledgeFile(*answer.path);
    });
}

void MacContextPageModel::importKnowledgeFile(const QString &path)
{
    // The store reports what it could not read in its own message.
    Async::spawn(m_services.store->importKnowledgeFile(path), "library knowledge import");
}

QString MacContextPageModel::fileChooserFailureText(const QString &description)
{
    return L10n::format(QStringLiteral("无法选择文件:{0}"), {description});
}

void MacContextPageModel::setDetailKnowledgeItem(std::optional<MacKnowledgeItem> item)
{
    if (!item && !m_detailKnowledgeItem)
        return;
    m_detailKnowledgeItem = std::move(item);
    if (m_detail) {
        // A view's model that QML may still be reading goes on the next turn; its requests see
        // it gone from then on.
        m_detail->disconnect(this);
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    if (m_detailKnowledgeItem) {
        m_detail = new MacKnowledgeDetailModel(*m_detailKnowledgeItem, *m_services.store, this);
        connect(m_detail, &MacKnowledgeDetailModel::deleteRequested, this, &MacContextPageModel::deleteDetailItem);
    }
    Q_EMIT presentationChanged();
}

// --- saves -----------------------------------------------------------------------------------------

void MacContextPageModel::saveDictionaryBatch(const QString &text)
{
    MacContextStore &store = *m_services.store;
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
    if (store.addDictionaryTerms(text) < 1)
        return;
    change(MacContextViewState::SearchChange{QString()});
    change(MacContextViewState::FilterChange{DictionaryFilter::manual});
    setShowingDictionaryEditor(false);
    if (!fresh.isEmpty())
        m_dictionary->scrollTo(fresh.last());
}

DictionaryEntryEdit::Outcome MacContextPageModel::saveDictionaryEdit(const QString &text)
{
    if (!m_editingDictionaryEntry)
        return DictionaryEntryEdit::Outcome::of(DictionaryEntryEdit::Outcome::Kind::outOfRange);
    const DictionaryEntryEdit::Outcome outcome = m_services.store->editDictionaryTerm(*m_editingDictionaryEntry, text);
    if (outcome.kind == DictionaryEntryEdit::Outcome::Kind::replaced) {
        change(MacContextViewState::SearchChange{QString()});
        if (m_state.dictionaryFilter == DictionaryFilter::autoLearned)
            change(MacContextViewState::FilterChange{DictionaryFilter::manual});
        if (!outcome.entries.isEmpty())
            m_dictionary->scrollTo(outcome.entries.last());
    }
    return outcome;
}

QVariantMap MacContextPageModel::saveDictionaryEditForView(const QString &text)
{
    return MacDictionaryEntryEditModel::outcomeForView(saveDictionaryEdit(text));
}

void MacContextPageModel::deleteEditedDictionaryEntry()
{
    if (m_editingDictionaryEntry)
        m_services.store->removeDictionaryEntries({m_editingDictionaryEntry->term});
}

void MacContextPageModel::saveNewSnippet(const QString &name, const QString &body)
{
    if (m_services.store->addSnippet(name, body))
        setShowingSnippetCreator(false);
}

void MacContextPageModel::saveEditedSnippet(const QString &name, const QString &body)
{
    if (m_editingSnippet && m_services.store->updateSnippet(m_editingSnippet->id, name, body))
        setEditingSnippet(std::nullopt);
}

void MacContextPageModel::saveKnowledgeText(const QString &title, const QString &text)
{
    if (m_services.store->addTextKnowledge(title, text))
        setShowingKnowledgeTextCreator(false);
}

void MacContextPageModel::saveKnowledgeURL(const QString &title, const QString &link)
{
    if (m_services.store->addURLKnowledge(title, link))
        setShowingKnowledgeURLCreator(false);
}

void MacContextPageModel::renameEditedKnowledgeItem(const QString &title)
{
    if (m_editingKnowledgeItem)
        m_services.store->renameKnowledgeItem(m_editingKnowledgeItem->id, title);
}

void MacContextPageModel::deleteDetailItem()
{
    if (!m_detailKnowledgeItem)
        return;
    const QUuid id = m_detailKnowledgeItem->id;
    m_services.store->deleteKnowledgeItem(id);
    setDetailKnowledgeItem(std::nullopt);
}
