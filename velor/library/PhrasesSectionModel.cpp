/*
 * Shows the store's phrases narrowed by the search, and turns row actions and drops into store or
 * page calls. update() rebuilds m_visible from the store, and the row model reads that list
 * through a callback. Selection lives in the page's view state as UUIDs, while the views and the
 * base class use text keys, so ids are converted at this border. Actions change the store or the
 * page and leave m_visible alone until the next update().
 */
#include "library/PhrasesSectionModel.h"

#include "context/ContextStore.h"
#include "library/ContextPageModel.h"
#include "library/LibraryRows.h"
#include "library/LibraryPageRules.h"

namespace {

// Qt writes the hex digits in lower case, and keys are compared as exact text, so every key must
// come from here.
QString keyOf(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }

} // namespace

PhrasesSectionModel::PhrasesSectionModel(ContextPageModel &page) : LibrarySection(page)
{
    // The names' order fixes the case numbers below: "key" is Qt::UserRole + 1, hence case 1, and
    // "selected" is case 6. Inserting a name in the middle means renumbering the cases. The row
    // indexes m_visible unchecked, relying on the count given to reset() matching its size.
    m_rows = new LibraryRows({"key", "name", "body", "isFirst", "isLast", "selected"}, [this](int row, int role) -> QVariant {
        const Snippet &phrase = m_visible[row];
        const QList<Snippet> &all = m_page.store().snippets();
        switch (role - Qt::UserRole) {
        case 1:
            return keyOf(phrase.id);
        case 2:
            return phrase.name;
        case 3:
            return phrase.body;
        case 4:
            // Measured against the whole store, not the visible rows. With A, B and C stored and
            // only B matching the search, B's row is neither first nor last.
            return !all.isEmpty() && all.first().id == phrase.id;
        case 5:
            return !all.isEmpty() && all.last().id == phrase.id;
        case 6:
            return isSelected(keyOf(phrase.id));
        default:
            return {};
        }
    }, this);
}

PhrasesSectionModel::~PhrasesSectionModel() = default;

QAbstractListModel *PhrasesSectionModel::rows() const { return m_rows; }

int PhrasesSectionModel::totalCount() const { return int(m_page.store().snippets().size()); }

bool PhrasesSectionModel::selecting() const { return m_page.viewState().selectingPhrases; }

QSet<QString> PhrasesSectionModel::selectedKeys() const
{
    QSet<QString> keys;
    for (const QUuid &id : m_page.viewState().selectedPhraseIDs)
        keys.insert(keyOf(id));
    return keys;
}

void PhrasesSectionModel::update()
{
    m_query = m_page.trimmedSearch();
    QList<Snippet> visible;
    for (const Snippet &phrase : m_page.store().snippets()) {
        if (matchesSearch(m_query, {phrase.name, phrase.body}))
            visible.append(phrase);
    }
    // Compares pairwise in order, so a reordering counts as different rows just as an edited name
    // or body does. Keeping equal rows avoids a model reset, which would make a view rebuild its
    // delegates.
    const bool sameRows = visible.size() == m_visible.size() && std::equal(visible.cbegin(), visible.cend(), m_visible.cbegin(),
                                                                            [](const Snippet &a, const Snippet &b) {
                                                                                return a.id == b.id && a.name == b.name && a.body == b.body;
                                                                            });
    if (!sameRows) {
        // The list must be replaced before reset(), whose count and reads refer to it.
        m_visible = std::move(visible);
        m_rows->reset(int(m_visible.size()));
    } else {
        // These can change while the visible rows stay equal: with A and B stored and only B
        // matching, moving B to the top makes it first without altering the filtered list.
        m_rows->refresh({m_rows->role("selected"), m_rows->role("isFirst"), m_rows->role("isLast")});
    }
    Q_EMIT listChanged();
    // allSelected depends on the visible keys, so a new search can change it although the
    // selection stayed the same.
    Q_EMIT selectionChanged();
}

std::optional<Snippet> PhrasesSectionModel::phrase(const QString &key) const
{
    // Searches the whole store rather than m_visible, so a key still resolves when the search
    // hides its phrase.
    for (const Snippet &phrase : m_page.store().snippets()) {
        if (keyOf(phrase.id) == key)
            return phrase;
    }
    return std::nullopt;
}

void PhrasesSectionModel::run(const QString &key, const QString &action)
{
    // Holds its own copy of the phrase; an action on a key no longer stored does nothing.
    const std::optional<Snippet> found = phrase(key);
    if (!found)
        return;
    if (action == QLatin1String("copy")) {
        // The callback may be unset, and then copying does nothing.
        if (m_page.services().copyText)
            m_page.services().copyText(found->body);
    } else if (action == QLatin1String("edit")) {
        m_page.setEditingSnippet(*found);
    } else if (action == QLatin1String("open")) {
        if (selecting())
            toggleSelection(key);
        else
            m_page.setEditingSnippet(*found);
    } else if (action == QLatin1String("top")) {
        move(found->id, PhraseMove::top());
    } else if (action == QLatin1String("up")) {
        move(found->id, PhraseMove::up());
    } else if (action == QLatin1String("down")) {
        move(found->id, PhraseMove::down());
    } else if (action == QLatin1String("select")) {
        toggleSelection(key);
    } else if (action == QLatin1String("delete")) {
        m_page.store().deleteSnippet(found->id);
    }
}

void PhrasesSectionModel::drop(const QString &data, const QString &targetKey, bool below)
{
    const std::optional<QUuid> dragged = LibraryPageRules::droppedPhraseId(data.toUtf8());
    const QUuid target = QUuid::fromString(targetKey);
    // An unreadable target key parses to the nil UUID, so it is dropped here together with foreign
    // drag data.
    if (!dragged || target.isNull())
        return;
    const PhraseMove planned = below ? PhraseMove::after(target) : PhraseMove::before(target);
    // Queued, so the store is reordered only after the drop handler has returned to the event loop
    // and not while the view is still delivering the drop. The id and the planned move are
    // captured by value because the locals are gone by then, and Qt discards the call if this
    // object is destroyed first.
    QMetaObject::invokeMethod(this, [this, id = *dragged, planned] { move(id, planned); }, Qt::QueuedConnection);
}

void PhrasesSectionModel::move(const QUuid &id, const PhraseMove &move)
{
    m_page.store().moveSnippet(id, move);
}

QList<QString> PhrasesSectionModel::visibleKeys() const
{
    QList<QString> keys;
    for (const Snippet &phrase : m_visible)
        keys.append(keyOf(phrase.id));
    return keys;
}

void PhrasesSectionModel::setSelection(std::optional<bool> selecting, QSet<QString> keys)
{
    // The flag goes first and the ids follow, so the selection set last is the one given here;
    // without a flag only the ids change.
    if (selecting)
        m_page.setSelecting(ContextMode::phrases, *selecting);
    QSet<QUuid> ids;
    for (const QString &key : keys)
        ids.insert(QUuid::fromString(key));
    m_page.change(ContextViewState::PhraseSelectionChange{std::move(ids)});
}

void PhrasesSectionModel::deleteKeys(const QSet<QString> &keys)
{
    // One call per phrase, in the list's order; ids no longer stored are skipped.
    QList<QUuid> inOrder;
    // Collects the ids before the first deletion, so the store's list is not walked while it
    // shrinks.
    for (const Snippet &phrase : m_page.store().snippets()) {
        if (keys.contains(keyOf(phrase.id)))
            inOrder.append(phrase.id);
    }
    for (const QUuid &id : inOrder)
        m_page.store().deleteSnippet(id);
}

void PhrasesSectionModel::selectionMarksChanged()
{
    // Only the marks are read again; the rows and the other roles stay as they are.
    m_rows->refresh({m_rows->role("selected")});
}
