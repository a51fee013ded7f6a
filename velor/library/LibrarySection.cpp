/*
 * Runs selection mode and batch deletion on top of a few virtual methods that each list supplies.
 * Every change to the selection goes out through setSelection, and the current one is read back
 * through selectedKeys, so no copy is kept here. Deletion works on a separate pending set, taken
 * when it is requested and dropped on confirm or cancel.
 */
#include "library/LibrarySection.h"

LibrarySection::LibrarySection(ContextPageModel &page) : m_page(page) {}

bool LibrarySection::allSelected() const
{
    const QList<QString> visible = visibleKeys();
    if (visible.isEmpty())
        return false;
    const QSet<QString> selected = selectedKeys();
    // A cheap way out: fewer selected keys than visible ones cannot cover them. More is possible,
    // as the selection may hold keys the search hides.
    if (selected.size() < visible.size())
        return false;
    for (const QString &key : visible) {
        if (!selected.contains(key))
            return false;
    }
    return true;
}

void LibrarySection::setShowingBatchDeletion(bool shown)
{
    if (shown == m_showingBatchDeletion)
        return;
    m_showingBatchDeletion = shown;
    Q_EMIT batchDeletionChanged();
}

void LibrarySection::toggleSelection(const QString &key)
{
    QSet<QString> keys = selectedKeys();
    if (!keys.remove(key))
        keys.insert(key);
    // Passes true even when the last key was just removed.
    setSelection(true, std::move(keys));
}

void LibrarySection::toggleAll()
{
    if (allSelected()) {
        setSelection(false, {});
        return;
    }
    const QList<QString> visible = visibleKeys();
    // Replaces the set, so selected keys that are not visible drop out; nullopt leaves the flag
    // alone.
    setSelection(std::nullopt, QSet<QString>(visible.cbegin(), visible.cend()));
}

void LibrarySection::requestBatchDeletion()
{
    const QSet<QString> selected = selectedKeys();
    if (selected.isEmpty())
        return;
    // Set before the dialog shows, so it opens with the right count.
    setPending(selected);
    showBatchDeletion();
}

void LibrarySection::endSelection()
{
    setSelection(false, {});
}

void LibrarySection::confirmBatchDeletion()
{
    const QSet<QString> keys = m_pending;
    deleteKeys(keys);
    setPending({});
    setSelection(false, {});
    setShowingBatchDeletion(false);
}

void LibrarySection::cancelBatchDeletion()
{
    setPending({});
    setShowingBatchDeletion(false);
}

void LibrarySection::selectionUpdated()
{
    selectionMarksChanged();
    Q_EMIT selectionChanged();
}

void LibrarySection::setPending(QSet<QString> keys)
{
    if (keys == m_pending)
        return;
    m_pending = std::move(keys);
    Q_EMIT batchDeletionChanged();
}

void LibrarySection::showBatchDeletion()
{
    setShowingBatchDeletion(true);
}
