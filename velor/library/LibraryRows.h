#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The rows of one library list for a view: a count and a reader of one value of one row, which
// the list's section keeps; roles by name, numbered from Qt::UserRole + 1 in the order given.
class LibraryRows final : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a library section")

public:
    using Reader = std::function<QVariant(int row, int role)>;

    LibraryRows(QList<QByteArray> roles, Reader reader, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The role number of `name`.
    [[nodiscard]] int role(const QByteArray &name) const;
    // Other rows now: `count` of them, read afresh.
    void reset(int count);
    // The same rows; these roles of every row read afresh.
    void refresh(const QList<int> &roles);

private:
    QList<QByteArray> m_roles;
    Reader m_reader;
    int m_count = 0;
};
