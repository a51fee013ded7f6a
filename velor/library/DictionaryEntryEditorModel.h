#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The add editor of dictionary words: how many words its text holds, split exactly as the store
// splits a batch, and the confirm button's title. The text goes to the page whole.
class DictionaryEntryEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int count READ count NOTIFY textChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY textChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY textChanged)

public:
    using QObject::QObject;

    [[nodiscard]] const QString &text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] int count() const { return m_count; }
    // "添加" for none or one word, "添加 {0} 个" for more.
    [[nodiscard]] QString confirmTitle() const;
    [[nodiscard]] bool canSave() const { return m_count > 0; }

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    int m_count = 0;
};
