#pragma once

#include "sync/ClipboardCloud.h"

#include "platform/notifications/NotificationCenter.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

class ClipboardLibraryModel;
class ScreenReaderStatus;

// The records the clipboard library page lists: those that match the search, in the list's order.
class ClipboardLibraryRows final : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the clipboard library's model")

public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        TextRole,
        SelectedRole,
        CopiedRole,
    };

    explicit ClipboardLibraryRows(ClipboardLibraryModel &model);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The rows afresh when they are other records than before.
    void setRows(QList<ClipboardCloud::Item> rows);
    // The selection or the copied mark changed.
    void refreshState();
    [[nodiscard]] const QList<ClipboardCloud::Item> &list() const { return m_rows; }

private:
    ClipboardLibraryModel &m_model;
    QList<ClipboardCloud::Item> m_rows;
};

// The clipboard library page's state and actions over ClipboardCloud::shared(): its copy of the
// cloud's items, the search (the host's text as given, matched anywhere ignoring case and
// diacritics in the interface language), the detail sheet, copying as Velor's own copy (no new
// record), deleting at once, and selection mode with the batch deletion and its confirmation. It
// reloads when it appears, on a new cap, on the cloud's change notification and when the
// application becomes active. The texts are the view's; this model gives the numbers. GUI thread.
class ClipboardLibraryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The host's search text and the account's item cap.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int maxItems READ maxItems WRITE setMaxItems NOTIFY maxItemsChanged)
    Q_PROPERTY(QAbstractListModel *rows READ rows CONSTANT)
    // All records (not only the matches), and whether the search matched none of them.
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemsChanged)
    Q_PROPERTY(bool noMatch READ noMatch NOTIFY itemsChanged)
    Q_PROPERTY(bool selecting READ selecting NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionChanged)
    Q_PROPERTY(bool showingBatchDeletion READ showingBatchDeletion WRITE setShowingBatchDeletion NOTIFY batchDeletionChanged)
    Q_PROPERTY(bool detailOpen READ detailOpen NOTIFY detailChanged)
    Q_PROPERTY(QString detailText READ detailText NOTIFY detailChanged)
    Q_PROPERTY(QString copiedId READ copiedId NOTIFY copiedChanged)
    Q_PROPERTY(bool screenReaderRunning READ screenReaderRunning NOTIFY screenReaderRunningChanged)
    // The days a record stays in the library, as the count line names them.
    Q_PROPERTY(int retentionDays READ retentionDays CONSTANT)

public:
    static constexpr std::chrono::milliseconds kCopiedMarkDuration{1800};

    explicit ClipboardLibraryModel(QObject *parent = nullptr);
    ~ClipboardLibraryModel() override;

    [[nodiscard]] const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    [[nodiscard]] int maxItems() const { return m_maxItems; }
    void setMaxItems(int maxItems);
    [[nodiscard]] QAbstractListModel *rows() { return &m_rows; }
    [[nodiscard]] const QList<ClipboardCloud::Item> &items() const { return m_items; }
    [[nodiscard]] const QList<ClipboardCloud::Item> &filteredItems() const { return m_rows.list(); }
    [[nodiscard]] int itemCount() const { return int(m_items.size()); }
    [[nodiscard]] bool noMatch() const { return !m_items.isEmpty() && m_rows.list().isEmpty(); }
    [[nodiscard]] bool selecting() const { return m_selecting; }
    [[nodiscard]] const QSet<QString> &selectedIDs() const { return m_selectedIDs; }
    [[nodiscard]] int selectedCount() const { return int(m_selectedIDs.size()); }
    // Every visible record is selected (false when none is visible).
    [[nodiscard]] bool allSelected() const;
    [[nodiscard]] bool showingBatchDeletion() const { return m_showingBatchDeletion; }
    void setShowingBatchDeletion(bool shown);
    [[nodiscard]] bool detailOpen() const { return m_detail.has_value(); }
    [[nodiscard]] const std::optional<ClipboardCloud::Item> &detail() const { return m_detail; }
    [[nodiscard]] QString detailText() const { return m_detail ? m_detail->text : QString(); }
    [[nodiscard]] QString copiedId() const { return m_copied ? m_copied->id : QString(); }
    [[nodiscard]] bool screenReaderRunning() const;
    [[nodiscard]] static int retentionDays() { return int(ClipboardCloud::kWindowMs / 86'400'000); }

    // The page appeared: reload, then a sync.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void copy(const QString &id);
    Q_INVOKABLE void deleteItem(const QString &id);
    // The confirmation's "删除": every selected record, then selection mode ends.
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void toggleSelection(const QString &id);
    // The bar's toggle-all: ends selection mode when every visible record is selected, otherwise
    // selects exactly the visible ones.
    Q_INVOKABLE void toggleAll();
    // The bar's "删除": asks for confirmation while something is selected.
    Q_INVOKABLE void requestBatchDeletion();
    // The bar's "完成".
    Q_INVOKABLE void endSelection();
    Q_INVOKABLE void open(const QString &id);
    Q_INVOKABLE void closeDetail();
    Q_INVOKABLE void copyDetail();

    // The text as the search compares it: lower case, without diacritics, in `languageCode`'s locale.
    [[nodiscard]] static QString folded(const QString &text, const QString &languageCode);

Q_SIGNALS:
    void queryChanged();
    void maxItemsChanged();
    void itemsChanged();
    void selectionChanged();
    void batchDeletionChanged();
    void detailChanged();
    void copiedChanged();
    void screenReaderRunningChanged();

private:
    struct Copied {
        QString id;
        QUuid token;
    };
    struct Folded {
        QString text;
        QString folded;
    };

    [[nodiscard]] ClipboardCloud &cloud() const;
    void setSelecting(bool selecting);
    void setSelectedIDs(QSet<QString> ids);
    void applyFilter();
    [[nodiscard]] std::optional<ClipboardCloud::Item> listedByCloud(const QString &id) const;
    [[nodiscard]] std::optional<ClipboardCloud::Item> find(const QString &id) const;
    void deleteRecord(const ClipboardCloud::Item &record);

    QString m_query;
    int m_maxItems = int(ClipboardCloud::kDefaultItemLimit);
    QList<ClipboardCloud::Item> m_items;
    // The folded texts by record id, kept while the text stays, for the language they were made in.
    QHash<QString, Folded> m_folded;
    QString m_foldedLanguage;
    bool m_selecting = false;
    QSet<QString> m_selectedIDs;
    bool m_showingBatchDeletion = false;
    std::optional<ClipboardCloud::Item> m_detail;
    std::optional<Copied> m_copied;
    ClipboardLibraryRows m_rows{*this};
    NotificationObservation m_changeObserver;
    NotificationObservation m_activeObserver;
};
