/*
 * Presents the dictionary as a searched, filtered and selectable list, and passes row actions on
 * to the page and store. update() refreshes the cached search list from the store, then derives
 * the visible indices, counts and query that other methods read. Filter and selection live in the
 * page's view state, so changes to them go through the page. A deletion first records the pending
 * words and asks for confirmation, and a scroll request waits for the event loop.
 */
#include "library/DictionarySectionModel.h"

#include "app/L10n.h"
#include "context/ContextStore.h"
#include "core/Text.h"
#include "library/ContextPageModel.h"
#include "library/LibraryRows.h"

DictionarySectionModel::DictionarySectionModel(ContextPageModel &page) : LibrarySection(page)
{
    // Rows store no copies: a read goes from the row through m_visible to m_search.terms(). With
    // m_visible {4, 7}, row 1 reads term 7. Cases 1 to 3 follow the order of the role names, so
    // the two must change together.
    m_rows = new LibraryRows({"term", "automatic", "selected"}, [this](int row, int role) -> QVariant {
        const DictionaryTerm &term = m_search.terms()[m_visible[row]];
        switch (role - Qt::UserRole) {
        case 1:
            return term.term;
        case 2:
            return term.source == DictionaryTermSource::autoLearned;
        case 3:
            return isSelected(term.term);
        default:
            return {};
        }
    }, this);
}

DictionarySectionModel::~DictionarySectionModel() = default;

DictionaryFilter DictionarySectionModel::filter() const { return m_page.viewState().dictionaryFilter; }

void DictionarySectionModel::setFilter(DictionaryFilter filter)
{
    m_page.change(ContextViewState::FilterChange{filter});
}

void DictionarySectionModel::setFilterName(const QString &name)
{
    if (const std::optional<DictionaryFilter> filter = DictionaryFilters::fromRawValue(name))
        setFilter(*filter);
}

QAbstractListModel *DictionarySectionModel::rows() const { return m_rows; }

bool DictionarySectionModel::selecting() const { return m_page.viewState().selectingDictionary; }

QSet<QString> DictionarySectionModel::selectedKeys() const { return m_page.viewState().selectedDictionaryTerms; }

// A search that finds nothing takes precedence over the filter's own empty text.
QString DictionarySectionModel::emptyListText() const
{
    if (!m_query.isEmpty())
        return L10n::format(QStringLiteral("没有找到匹配的词"));
    return DictionaryFilters::emptyStateText(filter());
}

QList<DictionaryTerm> DictionarySectionModel::visibleTerms() const
{
    QList<DictionaryTerm> terms;
    terms.reserve(m_visible.size());
    for (const qsizetype index : m_visible)
        terms.append(m_search.terms()[index]);
    return terms;
}

void DictionarySectionModel::update()
{
    const ContextStore &store = m_page.store();
    bool rebuilt = false;
    // Sources are compared too: a word whose source changes leaves the entries equal but can move
    // to another filter.
    if (store.dictionaryEntries() != m_searchEntries || store.dictionarySources() != m_searchSources) {
        m_searchEntries = store.dictionaryEntries();
        m_searchSources = store.dictionarySources();
        m_search = DictionarySearchList(store.dictionaryTerms());
        rebuilt = true;
    }
    m_query = m_page.trimmedSearch();
    // Matched without the filter, so the counts cover the whole search whichever filter is shown.
    // Five matches with two learned give {5, 2, 3}, while the autoLearned filter lists just the
    // two.
    const QList<qsizetype> matches = m_search.matchingIndices(DictionaryFilter::all, m_query);
    const DictionaryFilter shown = filter();
    QList<qsizetype> visible;
    visible.reserve(matches.size());
    int counts[3] = {int(matches.size()), 0, 0};
    for (const qsizetype index : matches) {
        const bool learned = m_search.terms()[index].source == DictionaryTermSource::autoLearned;
        ++counts[learned ? 1 : 2];
        if (shown == DictionaryFilter::all || (shown == DictionaryFilter::autoLearned) == learned)
            visible.append(index);
    }
    std::copy(std::begin(counts), std::end(counts), std::begin(m_counts));
    // (Qt's list comparison hands memcmp the null data of an empty list.)
    const bool sameRows = visible.size() == m_visible.size()
                          && std::equal(visible.cbegin(), visible.cend(), m_visible.cbegin());
    // After a rebuild, equal indices may stand for different words, so the rows are reset anyway.
    // Otherwise only the selection marks are refreshed and the rows stay in place.
    if (rebuilt || !sameRows) {
        m_visible = std::move(visible);
        m_rows->reset(int(m_visible.size()));
    } else {
        selectionMarksChanged();
    }
    Q_EMIT listChanged();
    Q_EMIT selectionChanged();
}

QList<QString> DictionarySectionModel::visibleKeys() const
{
    QList<QString> keys;
    keys.reserve(m_visible.size());
    for (const qsizetype index : m_visible)
        keys.append(m_search.terms()[index].term);
    return keys;
}

void DictionarySectionModel::setSelection(std::optional<bool> selecting, QSet<QString> keys)
{
    if (selecting)
        m_page.setSelecting(ContextMode::dictionary, *selecting);
    m_page.change(ContextViewState::DictionarySelectionChange{std::move(keys)});
}

void DictionarySectionModel::deleteKeys(const QSet<QString> &keys)
{
    if (!keys.isEmpty())
        m_page.store().removeDictionaryEntries(keys);
}

void DictionarySectionModel::selectionMarksChanged()
{
    m_rows->refresh({m_rows->role("selected")});
}

void DictionarySectionModel::requestBatchDeletion()
{
    const QSet<QString> selected = selectedKeys();
    if (selected.isEmpty())
        return;
    // The flag and the pending words are set before the confirmation is shown, since its title and
    // message are computed from them.
    m_deletingBatch = true;
    setPending(selected);
    showBatchDeletion();
    Q_EMIT batchDeletionChanged();
}

void DictionarySectionModel::deleteRow(const QString &term)
{
    m_deletingBatch = false;
    setPending({term});
    showBatchDeletion();
    Q_EMIT batchDeletionChanged();
}

QString DictionarySectionModel::deletionTitle() const
{
    if (m_deletingBatch)
        return L10n::format(QStringLiteral("删除选中的 {0} 个词？"), {pendingCount()});
    return L10n::format(QStringLiteral("删除这个词？"));
}

QString DictionarySectionModel::deletionMessage() const
{
    const QMap<QString, QString> &sources = m_page.store().dictionarySources();
    // One learned word is enough for the stronger message: two manual words and one learned still
    // give it.
    for (const QString &term : pending()) {
        if (sources.value(term) == DictionaryTermSources::rawValue(DictionaryTermSource::autoLearned))
            return L10n::format(QStringLiteral("删除后会从所有设备移除，自动学到的词不会再自动学习。"));
    }
    return L10n::format(QStringLiteral("删除后会从服务器同步移除。"));
}

void DictionarySectionModel::tapRow(int row)
{
    // The row comes from the view and indexes m_visible directly below, so it is checked first.
    if (row < 0 || row >= m_visible.size())
        return;
    const QString term = m_search.terms()[m_visible[row]].term;
    if (selecting()) {
        toggleSelection(term);
        return;
    }
    const std::optional<qsizetype> index = m_search.sourceIndex(row, m_query, filter());
    if (!index)
        return;
    // The editor gets the word together with its index in the full term list, not its visible row.
    m_page.setEditingDictionaryEntry(DictionaryEntryEdit::Target{m_search.terms()[*index].term, *index});
}

void DictionarySectionModel::scrollTo(const QString &term)
{
    m_scrollTarget = term;
    // Queued, so list changes made before control returns to the event loop count when the row is
    // looked up. After two calls in one turn, the first queued run emits the row of the last term
    // and clears the target, and the second returns early.
    QMetaObject::invokeMethod(this, &DictionarySectionModel::performScroll, Qt::QueuedConnection);
}

void DictionarySectionModel::performScroll()
{
    if (!m_scrollTarget)
        return;
    const QString target = *m_scrollTarget;
    m_scrollTarget.reset();
    // Stays -1, and is emitted as such, when the word is filtered out or gone.
    int row = -1;
    for (int i = 0; i < m_visible.size(); ++i) {
        if (m_search.terms()[m_visible[i]].term == target) {
            row = i;
            break;
        }
    }
    Q_EMIT scrollRequested(row);
}
