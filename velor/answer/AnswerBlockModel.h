#pragma once

#include "answer/AnswerMarkdown.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The blocks of one answer for the answer view: kind, level, prefix and the styled runs of each
// block. The text is parsed as complete (not streaming) whenever it changes.
class AnswerBlockModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY markdownChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "heading", "bullet", "ordered", "task", "paragraph", "quote", "code", "tableHeader", "tableRow", "rule"
        LevelRole,
        PrefixRole,
        RunsRole,      // list of {text, style}: the spans, style being the raw value of their inline style
        PlainTextRole, // the block as plain text (its accessible name)
    };

    explicit AnswerBlockModel(QObject *parent = nullptr);

    [[nodiscard]] QString markdown() const { return m_markdown; }
    void setMarkdown(const QString &markdown);
    [[nodiscard]] int count() const { return int(m_blocks.size()); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] static QString kindName(AnswerMarkdown::Kind::Case kind);

Q_SIGNALS:
    void markdownChanged();
    void countChanged();

private:
    QString m_markdown;
    QList<AnswerMarkdown::Block> m_blocks;
};
