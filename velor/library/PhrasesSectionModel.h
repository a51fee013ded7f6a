#pragma once

#include "context/Snippet.h"
#include "library/LibrarySection.h"
#include "sync/PhraseMove.h"

#include <QAbstractListModel>
#include <QVariantList>

class LibraryRows;

// The phrases mode's list: the store's phrases in the user's order, narrowed by the page's search
// (name or body), each row's menu and actions (copy the body, edit, pin, move up or down, select,
// delete at once), reordering by dragging one phrase onto the upper or lower half of another, and
// the batch deletion (one store call per phrase, in the store's order).
class PhrasesSectionModel final : public LibrarySection {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a part of the library page's model")
    Q_PROPERTY(QAbstractListModel *rows READ rows CONSTANT)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY listChanged)
    Q_PROPERTY(bool noMatch READ noMatch NOTIFY listChanged)
    Q_PROPERTY(bool filtering READ filtering NOTIFY listChanged)

public:
    explicit PhrasesSectionModel(ContextPageModel &page);
    ~PhrasesSectionModel() override;

    [[nodiscard]] QAbstractListModel *rows() const;
    [[nodiscard]] int totalCount() const;
    [[nodiscard]] bool noMatch() const { return totalCount() > 0 && m_visible.isEmpty(); }
    [[nodiscard]] bool filtering() const { return !m_query.isEmpty(); }
    [[nodiscard]] const QList<Snippet> &visiblePhrases() const { return m_visible; }

    [[nodiscard]] bool selecting() const override;
    [[nodiscard]] QSet<QString> selectedKeys() const override;
    void update() override;

    // A menu entry or the row's main action: "copy", "edit", "top", "up", "down", "select",
    // "delete", "open" (the editor outside selection mode, the selection in it).
    Q_INVOKABLE void run(const QString &key, const QString &action);
    // A phrase dropped on the row of `targetKey`: `data` is what the drag carried. The move is
    // fixed now and made on the next turn of the event loop, after the drop's event is over.
    Q_INVOKABLE void drop(const QString &data, const QString &targetKey, bool below);
    void move(const QUuid &id, const PhraseMove &move);

Q_SIGNALS:
    void listChanged();

protected:
    [[nodiscard]] QList<QString> visibleKeys() const override;
    void setSelection(std::optional<bool> selecting, QSet<QString> keys) override;
    void deleteKeys(const QSet<QString> &keys) override;
    void selectionMarksChanged() override;

private:
    [[nodiscard]] std::optional<Snippet> phrase(const QString &key) const;

    QString m_query;
    QList<Snippet> m_visible;
    LibraryRows *m_rows = nullptr;
};
