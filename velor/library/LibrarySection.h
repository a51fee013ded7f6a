#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ContextPageModel;

// What the library page's three lists share: selection mode (started by a row, ended by "完成",
// by toggle-all over a fully selected list, by a confirmed deletion or by the page's rules), the
// selection bar's figures, and the batch deletion's pending set and confirmation. Items are named
// by keys: the word itself in the dictionary, the lower-case UUID text of phrases and knowledge
// items. The selection itself lives in the page's view state. GUI thread.
class LibrarySection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a part of the library page's model")
    Q_PROPERTY(bool selecting READ selecting NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionChanged)
    Q_PROPERTY(bool showingBatchDeletion READ showingBatchDeletion WRITE setShowingBatchDeletion NOTIFY batchDeletionChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY batchDeletionChanged)

public:
    explicit LibrarySection(ContextPageModel &page);

    [[nodiscard]] virtual bool selecting() const = 0;
    [[nodiscard]] virtual QSet<QString> selectedKeys() const = 0;
    [[nodiscard]] int selectedCount() const { return int(selectedKeys().size()); }
    // The visible items are not empty and every one of them is selected.
    [[nodiscard]] bool allSelected() const;
    [[nodiscard]] bool isSelected(const QString &key) const { return selectedKeys().contains(key); }
    [[nodiscard]] bool showingBatchDeletion() const { return m_showingBatchDeletion; }
    // The dialog closed: what it was left with stays until confirmed or cancelled.
    void setShowingBatchDeletion(bool shown);
    [[nodiscard]] const QSet<QString> &pending() const { return m_pending; }
    [[nodiscard]] int pendingCount() const { return int(m_pending.size()); }

    // A row's selection mark or "选择": selection mode on, the item's selection toggled.
    Q_INVOKABLE void toggleSelection(const QString &key);
    // The bar's toggle-all: ends selection mode when every visible item is selected, otherwise
    // selects exactly the visible items.
    Q_INVOKABLE void toggleAll();
    // The bar's "删除": the selection goes to the confirmation, when there is one.
    Q_INVOKABLE virtual void requestBatchDeletion();
    // The bar's "完成".
    Q_INVOKABLE void endSelection();
    // The confirmation's "删除": the pending items go (in the store's order), then selection mode
    // ends.
    Q_INVOKABLE void confirmBatchDeletion();
    // The confirmation's "取消": only the pending set is forgotten.
    Q_INVOKABLE void cancelBatchDeletion();

    // Works out the list again from the store and the page's state (the page calls it).
    virtual void update() = 0;
    // The selection or the selecting flag changed.
    void selectionUpdated();

Q_SIGNALS:
    void selectionChanged();
    void batchDeletionChanged();

protected:
    // The visible items, in the list's order.
    [[nodiscard]] virtual QList<QString> visibleKeys() const = 0;
    // Replaces the selection through the page's rules; `selecting` sets the flag first.
    virtual void setSelection(std::optional<bool> selecting, QSet<QString> keys) = 0;
    // Deletes these items from the store; those no longer there are skipped.
    virtual void deleteKeys(const QSet<QString> &keys) = 0;
    // The rows' selected marks changed.
    virtual void selectionMarksChanged() = 0;
    void setPending(QSet<QString> keys);
    void showBatchDeletion();

    ContextPageModel &m_page;

private:
    QSet<QString> m_pending;
    bool m_showingBatchDeletion = false;
};
