/*
 * Lists the store's knowledge items that match the page's search and carries out what the rows ask
 * for. update() filters the store's list into m_visible and tells m_rows to reset or refresh; the
 * rows then read their values back through the callback set in the constructor, from m_visible and
 * the store's live status. Folded search texts are cached per item in m_searchable so that
 * repeated searches need not fold long texts again. The selection lives in the page's view state
 * as ids, while the rows and the base class work with string keys, so this class converts between
 * the two.
 */
#include "library/KnowledgeSectionModel.h"

#include "context/DictionaryTerm.h"
#include "context/ContextStore.h"
#include "core/Async.h"
#include "core/Text.h"
#include "library/ContextPageModel.h"
#include "library/KnowledgePresentation.h"
#include "library/LibraryRows.h"
#include "library/LibraryPageRules.h"
#include "window/StatsStoring.h"

namespace {

// The one textual form of an id used as a row key. Keys are compared as strings, so each must be
// made here; QUuid::fromString() reads this form without braces as well.
QString keyOf(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }

// searchable() compares these texts with the cached ones by position, so their order and number
// must be the same for every item.
std::vector<QString> searchedTexts(const KnowledgeItem &item)
{
    return {item.title, item.url.value_or(QString()), item.fileName.value_or(QString()), item.extractedText.value_or(QString())};
}

// Two strings that share their data are equal without looking at the characters, which keeps the
// check cheap for long extracted texts.
bool sameText(const QString &a, const QString &b) { return a.isSharedWith(b) || a == b; }

} // namespace

KnowledgeSectionModel::KnowledgeSectionModel(ContextPageModel &page) : LibrarySection(page)
{
    // The case numbers below follow the order of these names, starting at 1: "key" is 1,
    // "selected" is 11. A name added or moved here needs its case changed to match.
    m_rows = new LibraryRows({"key", "kind", "title", "subtitle", "failed", "dimmed", "symbol", "switchOn", "toggling", "isImage", "selected"},
                                [this](int row, int role) -> QVariant {
                                    // The row indexes m_visible directly, so m_visible and the row
                                    // count held by m_rows must agree whenever a value is read.
                                    const KnowledgeItem &item = m_visible[row];
                                    const ContextStore &store = m_page.store();
                                    switch (role - Qt::UserRole) {
                                    case 1:
                                        return keyOf(item.id);
                                    case 2:
                                        return KnowledgeItem::rawValue(item.kind);
                                    case 3:
                                        return item.title;
                                    case 4:
                                        // The status is looked up on each read instead of being
                                        // kept with the row, so a refresh is enough to show a new
                                        // one.
                                        return KnowledgePresentation::subtitle(item, store.knowledgeStatus(item.id));
                                    case 5:
                                        return KnowledgePresentation::failed(store.knowledgeStatus(item.id));
                                    case 6:
                                        return KnowledgePresentation::dimmed(item, store.knowledgeStatus(item.id));
                                    case 7:
                                        return KnowledgePresentation::symbol(item.kind);
                                    case 8:
                                        return KnowledgePresentation::switchOn(store.knowledgeStatus(item.id));
                                    case 9:
                                        return store.knowledgeTogglingIDs().contains(item.id);
                                    case 10:
                                        return item.kind == KnowledgeItem::Kind::fileImage;
                                    case 11:
                                        return isSelected(keyOf(item.id));
                                    default:
                                        return {};
                                    }
                                },
                                this);
}

KnowledgeSectionModel::~KnowledgeSectionModel() = default;

QAbstractListModel *KnowledgeSectionModel::rows() const { return m_rows; }

bool KnowledgeSectionModel::hasItems() const { return !m_page.store().knowledgeItems().isEmpty(); }

QString KnowledgeSectionModel::countText() const
{
    // The stats service may be absent; the limit is then worked out as for unknown entitlements.
    const StatsStoring *stats = m_page.services().stats;
    const int limit = LibraryPageRules::knowledgeLimit(stats ? stats->entitlements() : std::nullopt);
    return LibraryPageRules::knowledgeCountText(m_page.store().knowledgeItems().size(), limit, m_page.store().knowledgeByteTotal());
}

bool KnowledgeSectionModel::selecting() const { return m_page.viewState().selectingKnowledge; }

QSet<QString> KnowledgeSectionModel::selectedKeys() const
{
    QSet<QString> keys;
    for (const QUuid &id : m_page.viewState().selectedKnowledgeIDs)
        keys.insert(keyOf(id));
    return keys;
}

// Returns the item's folded texts, folding again only when one of the source texts changed. The
// reference points into m_searchable and may not survive a later insertion, so update() finishes
// with it before asking for the next item.
const KnowledgeSectionModel::Searchable &KnowledgeSectionModel::searchable(const KnowledgeItem &item)
{
    std::vector<QString> sources = searchedTexts(item);
    auto found = m_searchable.find(item.id);
    if (found != m_searchable.end()) {
        bool same = true;
        for (size_t i = 0; i < sources.size() && same; ++i)
            same = sameText(sources[i], found->sources[i]);
        if (same)
            return *found;
    }
    Searchable entry;
    for (const QString &text : sources)
        entry.folded.push_back(text.isEmpty() ? QString() : SearchFolding::fold(text));
    // Moved only after the loop above has read the texts. They are kept beside the folded ones for
    // the next comparison.
    entry.sources = std::move(sources);
    // Inserting under an id already present replaces the outdated entry.
    return *m_searchable.insert(item.id, std::move(entry));
}

void KnowledgeSectionModel::update()
{
    const QList<KnowledgeItem> &items = m_page.store().knowledgeItems();
    m_query = m_page.trimmedSearch();
    // The query is folded by the same function as the texts; otherwise equal words could fail to
    // match.
    const QString needle = m_query.isEmpty() ? QString() : SearchFolding::fold(m_query);
    QList<KnowledgeItem> visible;
    QSet<QUuid> present;
    for (const KnowledgeItem &item : items) {
        // Recorded for every item before filtering, so one that the search merely hides keeps its
        // cached texts in the clean-up below.
        present.insert(item.id);
        if (needle.isEmpty()) {
            visible.append(item);
            continue;
        }
        const Searchable &texts = searchable(item);
        for (const QString &folded : texts.folded) {
            // Each text is searched on its own, so a query cannot match across the end of the
            // title and the start of the link. Leaving the loop at the first hit keeps an item
            // from being listed twice.
            if (folded.contains(needle)) {
                visible.append(item);
                break;
            }
        }
    }
    // Forget the folded texts of items that are gone.
    for (auto it = m_searchable.begin(); it != m_searchable.end();) {
        if (present.contains(it.key()))
            ++it;
        else
            it = m_searchable.erase(it);
    }
    // Other items (or another order): new rows; the same items: their values read again.
    const bool sameItems = visible.size() == m_visible.size()
                           && std::equal(visible.cbegin(), visible.cend(), m_visible.cbegin(),
                                         [](const KnowledgeItem &a, const KnowledgeItem &b) { return a.id == b.id; });
    // Replaced before the rows are told, because the reset or refresh makes them read from
    // m_visible. Going from items A, B to B, A is a reset; A, B with a new title for A is a
    // refresh, which keeps the rows in place.
    m_visible = std::move(visible);
    if (sameItems)
        m_rows->refresh({});
    else
        m_rows->reset(int(m_visible.size()));
    Q_EMIT listChanged();
    Q_EMIT selectionChanged();
}

std::optional<KnowledgeItem> KnowledgeSectionModel::item(const QString &key) const
{
    for (const KnowledgeItem &item : m_page.store().knowledgeItems()) {
        if (keyOf(item.id) == key)
            return item;
    }
    return std::nullopt;
}

void KnowledgeSectionModel::toggle(const QString &key, bool enabled)
{
    // An earlier error disappears as soon as another switch is tried, even if the key turns out
    // not to be an id.
    setToggleError(std::nullopt);
    const QUuid id = QUuid::fromString(key);
    if (id.isNull())
        return;
    // The coroutine holds guarded pointers, so the store's call can finish after this model is
    // gone; only the error report is then dropped.
    Async::spawn(runToggle(this, &m_page.store(), enabled, id), "library knowledge switch");
}

QCoro::Task<> KnowledgeSectionModel::runToggle(QPointer<KnowledgeSectionModel> self, QPointer<ContextStore> store,
                                                  bool enabled, QUuid id)
{
    if (!store)
        co_return;
    std::optional<QString> error = co_await store->setKnowledgeEnabled(enabled, id);
    if (self)
        self->setToggleError(std::move(error));
}

void KnowledgeSectionModel::setToggleError(std::optional<QString> error)
{
    // Skipping equal values means that a switch that succeeds with no earlier error emits nothing.
    if (error == m_toggleError)
        return;
    m_toggleError = std::move(error);
    Q_EMIT toggleErrorChanged();
}

void KnowledgeSectionModel::run(const QString &key, const QString &action)
{
    // Looks in the whole store, not just the visible rows; a key whose item has been deleted
    // meanwhile is ignored, whatever the action.
    const std::optional<KnowledgeItem> found = item(key);
    if (!found)
        return;
    if (action == QLatin1String("open")) {
        if (selecting())
            toggleSelection(key);
        else
            m_page.setDetailKnowledgeItem(*found);
    } else if (action == QLatin1String("edit")) {
        m_page.setEditingKnowledgeItem(*found);
    } else if (action == QLatin1String("select")) {
        toggleSelection(key);
    } else if (action == QLatin1String("delete")) {
        m_page.store().deleteKnowledgeItem(found->id);
    }
}

void KnowledgeSectionModel::chooseFile()
{
    m_page.setShowingKnowledgeFileImporter(true);
}

QList<QString> KnowledgeSectionModel::visibleKeys() const
{
    QList<QString> keys;
    for (const KnowledgeItem &item : m_visible)
        keys.append(keyOf(item.id));
    return keys;
}

// An unset `selecting` leaves the mode as it is and changes only the selected ids.
void KnowledgeSectionModel::setSelection(std::optional<bool> selecting, QSet<QString> keys)
{
    if (selecting)
        m_page.setSelecting(ContextMode::knowledge, *selecting);
    QSet<QUuid> ids;
    for (const QString &key : keys)
        ids.insert(QUuid::fromString(key));
    m_page.change(ContextViewState::KnowledgeSelectionChange{std::move(ids)});
}

void KnowledgeSectionModel::deleteKeys(const QSet<QString> &keys)
{
    // The ids are gathered first so that the store's list is not being walked while deletions
    // change it. Searching the full list also finds selected items that the current search hides,
    // and they are deleted in the store's order.
    QList<QUuid> inOrder;
    for (const KnowledgeItem &item : m_page.store().knowledgeItems()) {
        if (keys.contains(keyOf(item.id)))
            inOrder.append(item.id);
    }
    for (const QUuid &id : inOrder)
        m_page.store().deleteKnowledgeItem(id);
}

void KnowledgeSectionModel::selectionMarksChanged()
{
    // Only the selection mark is read again, which spares the rows from rebuilding subtitles and
    // status for each click.
    m_rows->refresh({m_rows->role("selected")});
}
