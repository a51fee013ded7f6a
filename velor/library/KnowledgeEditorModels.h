#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The three knowledge editors' rules. None shows a message; input that would be refused only keeps
// "保存" disabled. Blank means empty once trimmed of white space and line breaks.

// A text note: a title and a text, neither blank; both handed over as typed.
class KnowledgeTextEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString body READ body WRITE setBody NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)

public:
    using QObject::QObject;

    [[nodiscard]] const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    [[nodiscard]] const QString &body() const { return m_body; }
    void setBody(const QString &body);
    [[nodiscard]] bool canSave() const;

Q_SIGNALS:
    void changed();

private:
    QString m_title;
    QString m_body;
};

// A web page: an address that parses (strictly) with the scheme http or https in any case, no
// host needed, and a title that is not blank; both handed over as typed. While the title is
// exactly empty, an address that changes to one with a host gives the title that host.
class KnowledgeURLEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString urlString READ urlString WRITE setUrlString NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(bool validURL READ validURL NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)

public:
    using QObject::QObject;

    [[nodiscard]] const QString &urlString() const { return m_urlString; }
    void setUrlString(const QString &text);
    [[nodiscard]] const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    [[nodiscard]] bool validURL() const { return isValidURL(m_urlString); }
    [[nodiscard]] bool canSave() const;

    [[nodiscard]] static bool isValidURL(const QString &text);
    // The host of the trimmed address as the parser gives it; empty when it does not parse or
    // has none.
    [[nodiscard]] static QString host(const QString &text);

Q_SIGNALS:
    void changed();

private:
    QString m_urlString;
    QString m_title;
};

// A knowledge item's new title: not blank, not its stored title, at most 120 UTF-16 units once
// trimmed; the trimmed title is handed over and the editor closes.
class KnowledgeTitleEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString original READ original WRITE setOriginal NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool overLimit READ overLimit NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString trimmedTitle READ trimmedTitle NOTIFY changed)
    Q_PROPERTY(int limit READ limit CONSTANT)

public:
    static constexpr int kLimit = 120;

    using QObject::QObject;

    [[nodiscard]] const QString &original() const { return m_original; }
    // The stored title; the edited title starts as it.
    void setOriginal(const QString &original);
    [[nodiscard]] const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    [[nodiscard]] QString trimmedTitle() const;
    [[nodiscard]] int count() const { return int(trimmedTitle().size()); }
    [[nodiscard]] bool overLimit() const { return count() > kLimit; }
    [[nodiscard]] bool canSave() const;
    [[nodiscard]] static int limit() { return kLimit; }

Q_SIGNALS:
    void changed();

private:
    QString m_original;
    QString m_title;
};
