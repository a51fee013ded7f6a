#pragma once

#include "context/KnowledgeItem.h"
#include "library/LibrarySection.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QHash>
#include <QPointer>

#include <optional>
#include <vector>

class ContextStore;
class LibraryRows;

// The knowledge mode's list: the store's items in its order, narrowed by the page's search over
// title, link, file name and text, the count line against the account's limit with the total
// size, the retrieval switches (the last switch to finish decides the error line), the rows'
// actions (open the detail view, edit the title, select, delete at once) and the batch deletion
// in the store's order. Each item's texts are folded for the search once, when they change.
class KnowledgeSectionModel final : public LibrarySection {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a part of the library page's model")
    Q_PROPERTY(QAbstractListModel *rows READ rows CONSTANT)
    Q_PROPERTY(bool hasItems READ hasItems NOTIFY listChanged)
    Q_PROPERTY(bool noMatch READ noMatch NOTIFY listChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY listChanged)
    Q_PROPERTY(QString toggleError READ toggleErrorText NOTIFY toggleErrorChanged)

public:
    explicit KnowledgeSectionModel(ContextPageModel &page);
    ~KnowledgeSectionModel() override;

    [[nodiscard]] QAbstractListModel *rows() const;
    [[nodiscard]] bool hasItems() const;
    [[nodiscard]] bool noMatch() const { return hasItems() && m_visible.isEmpty(); }
    // "已用 {0} / {1} 条", with " · " and the size when the items hold text.
    [[nodiscard]] QString countText() const;
    [[nodiscard]] const std::optional<QString> &toggleError() const { return m_toggleError; }
    [[nodiscard]] QString toggleErrorText() const { return m_toggleError.value_or(QString()); }
    [[nodiscard]] const QList<KnowledgeItem> &visibleItems() const { return m_visible; }

    [[nodiscard]] bool selecting() const override;
    [[nodiscard]] QSet<QString> selectedKeys() const override;
    void update() override;

    // A row's switch: the error line goes at once, the store switches the item, and the finished
    // switch's message (none on success) becomes the error line.
    Q_INVOKABLE void toggle(const QString &key, bool enabled);
    // "open" (the detail view outside selection mode, the selection in it), "edit", "select",
    // "delete".
    Q_INVOKABLE void run(const QString &key, const QString &action);
    // The empty view's "选择文件".
    Q_INVOKABLE void chooseFile();

Q_SIGNALS:
    void listChanged();
    void toggleErrorChanged();

protected:
    [[nodiscard]] QList<QString> visibleKeys() const override;
    void setSelection(std::optional<bool> selecting, QSet<QString> keys) override;
    void deleteKeys(const QSet<QString> &keys) override;
    void selectionMarksChanged() override;

private:
    // An item's searchable texts (title, link, file name, text) and their folded forms.
    struct Searchable {
        std::vector<QString> sources;
        std::vector<QString> folded;
    };
    [[nodiscard]] const Searchable &searchable(const KnowledgeItem &item);
    [[nodiscard]] std::optional<KnowledgeItem> item(const QString &key) const;
    void setToggleError(std::optional<QString> error);
    static QCoro::Task<> runToggle(QPointer<KnowledgeSectionModel> self, QPointer<ContextStore> store, bool enabled, QUuid id);

    QString m_query;
    QList<KnowledgeItem> m_visible;
    QHash<QUuid, Searchable> m_searchable;
    std::optional<QString> m_toggleError;
    LibraryRows *m_rows = nullptr;
};
