#pragma once

#include "context/DictionaryTerm.h"
#include "library/LibrarySection.h"

#include <QAbstractListModel>
#include <QStringList>

#include <optional>

class LibraryRows;

// The dictionary mode's list: the store's words newest first, narrowed by the page's search and
// the origin tab, with the tabs' counts over the search's matches, the rows' requests (edit,
// select, delete), the deletion question and the scroll to a word. The counts and lists are worked
// out from the store's list on each change, the words folded for the search once per list.
class DictionarySectionModel final : public LibrarySection {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a part of the library page's model")
    // "all", "auto" or "manual".
    Q_PROPERTY(QString filter READ filterName WRITE setFilterName NOTIFY listChanged)
    Q_PROPERTY(int allCount READ allCount NOTIFY listChanged)
    Q_PROPERTY(int autoCount READ autoCount NOTIFY listChanged)
    Q_PROPERTY(int manualCount READ manualCount NOTIFY listChanged)
    Q_PROPERTY(bool hasWords READ hasWords NOTIFY listChanged)
    // The line shown when no row is: no match for the search, or the tab's empty text.
    Q_PROPERTY(QString emptyListText READ emptyListText NOTIFY listChanged)
    Q_PROPERTY(QAbstractListModel *rows READ rows CONSTANT)
    Q_PROPERTY(bool showingDeletion READ showingBatchDeletion WRITE setShowingBatchDeletion NOTIFY batchDeletionChanged)
    Q_PROPERTY(QString deletionTitle READ deletionTitle NOTIFY batchDeletionChanged)
    Q_PROPERTY(QString deletionMessage READ deletionMessage NOTIFY batchDeletionChanged)

public:
    explicit DictionarySectionModel(ContextPageModel &page);
    ~DictionarySectionModel() override;

    [[nodiscard]] DictionaryFilter filter() const;
    void setFilter(DictionaryFilter filter);
    [[nodiscard]] QString filterName() const { return DictionaryFilters::rawValue(filter()); }
    void setFilterName(const QString &name);
    [[nodiscard]] int allCount() const { return m_counts[0]; }
    [[nodiscard]] int autoCount() const { return m_counts[1]; }
    [[nodiscard]] int manualCount() const { return m_counts[2]; }
    [[nodiscard]] bool hasWords() const { return !m_search.terms().isEmpty(); }
    [[nodiscard]] QString emptyListText() const;
    [[nodiscard]] QAbstractListModel *rows() const;
    // The rows shown, newest first.
    [[nodiscard]] QList<DictionaryTerm> visibleTerms() const;
    [[nodiscard]] bool deletingBatch() const { return m_deletingBatch; }
    [[nodiscard]] QString deletionTitle() const;
    [[nodiscard]] QString deletionMessage() const;

    [[nodiscard]] bool selecting() const override;
    [[nodiscard]] QSet<QString> selectedKeys() const override;
    void update() override;
    void requestBatchDeletion() override;

    // The word of the row at `row` of the visible list was clicked (or its "编辑"): in selection
    // mode it toggles the word, otherwise the word editor opens on the word's place in the store
    // (nothing when the row no longer maps to one).
    Q_INVOKABLE void tapRow(int row);
    // A row's "删除": that word alone goes to the question.
    Q_INVOKABLE void deleteRow(const QString &term);

    // The page asks to bring this word into view: on the next turn of the event loop the view is
    // told the word's row (-1 when it is not shown) and the target is cleared.
    void scrollTo(const QString &term);
    [[nodiscard]] const std::optional<QString> &scrollTarget() const { return m_scrollTarget; }

Q_SIGNALS:
    void listChanged();
    // Scroll the row at `row` of the visible list to the top.
    void scrollRequested(int row);

protected:
    [[nodiscard]] QList<QString> visibleKeys() const override;
    void setSelection(std::optional<bool> selecting, QSet<QString> keys) override;
    void deleteKeys(const QSet<QString> &keys) override;
    void selectionMarksChanged() override;

private:
    void performScroll();

    DictionarySearchList m_search;
    QStringList m_searchEntries; // the store's words the search list was built from
    QMap<QString, QString> m_searchSources;
    QString m_query;
    QList<qsizetype> m_visible; // indices into m_search.terms(), newest first
    int m_counts[3] = {0, 0, 0};
    bool m_deletingBatch = false;
    std::optional<QString> m_scrollTarget;
    LibraryRows *m_rows = nullptr;
};
