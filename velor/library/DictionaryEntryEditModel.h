#pragma once

#include "context/DictionaryEntryEdit.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The editor of one dictionary word: what saving the current text would do (checked live with
// the store's own rules against the list it was opened with) decides whether "保存" is enabled;
// the outcome the page's save returns decides what happens then: close, or stay with the
// duplicate's message, which any edit clears.
class DictionaryEntryEditModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString term READ term WRITE setTerm NOTIFY targetChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY targetChanged)
    Q_PROPERTY(QStringList entries READ entries WRITE setEntries NOTIFY targetChanged)
    Q_PROPERTY(bool automatic READ automatic WRITE setAutomatic NOTIFY targetChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY textChanged)
    Q_PROPERTY(QString rejectedDuplicate READ rejectedDuplicate NOTIFY textChanged)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY targetChanged)

public:
    using QObject::QObject;

    enum class Effect { close, showDuplicate, none };

    [[nodiscard]] const QString &term() const { return m_target.term; }
    // The word edited; the text starts as it.
    void setTerm(const QString &term);
    [[nodiscard]] int index() const { return int(m_target.index); }
    void setIndex(int index);
    [[nodiscard]] const QStringList &entries() const { return m_entries; }
    void setEntries(const QStringList &entries);
    [[nodiscard]] bool automatic() const { return m_automatic; }
    void setAutomatic(bool automatic);
    [[nodiscard]] const QString &text() const { return m_text; }
    // Every change clears the duplicate's message.
    void setText(const QString &text);

    // What saving `text` would do now, changing nothing.
    [[nodiscard]] DictionaryEntryEdit::Outcome liveOutcome() const;
    [[nodiscard]] static bool saveEnabled(DictionaryEntryEdit::Outcome::Kind live);
    [[nodiscard]] bool canSave() const { return saveEnabled(liveOutcome().kind); }
    [[nodiscard]] static Effect effect(DictionaryEntryEdit::Outcome::Kind returned);
    [[nodiscard]] const QString &rejectedDuplicate() const { return m_rejectedDuplicate; }
    [[nodiscard]] QString deleteMessage() const;

    // The outcome the page's save returned ({kind, term}); true when the editor closes.
    Q_INVOKABLE bool handleOutcome(const QVariantMap &outcome);
    bool handle(const DictionaryEntryEdit::Outcome &outcome);
    // {kind: "replaced" | "duplicate" | "unchanged" | "empty" | "hasSeparator" | "tooLong" |
    // "outOfRange", term}: an outcome as the view hands it over.
    [[nodiscard]] static QVariantMap outcomeForView(const DictionaryEntryEdit::Outcome &outcome);

Q_SIGNALS:
    void targetChanged();
    void textChanged();

private:
    DictionaryEntryEdit::Target m_target;
    QStringList m_entries;
    bool m_automatic = false;
    QString m_text;
    QString m_rejectedDuplicate;
};
