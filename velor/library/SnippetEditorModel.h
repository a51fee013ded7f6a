#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The phrase editor: a name of at most 40 and a body of at most 2000 UTF-16 units once trimmed,
// both required; the counters turn red above their limits. Saving hands both texts over as typed
// and leaves the editor open (the page closes it when the store took the phrase).
class SnippetEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // An existing phrase is edited (the title says so and no field takes the focus at first).
    Q_PROPERTY(bool editing READ editing WRITE setEditing NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString body READ body WRITE setBody NOTIFY changed)
    Q_PROPERTY(int nameCount READ nameCount NOTIFY changed)
    Q_PROPERTY(int bodyCount READ bodyCount NOTIFY changed)
    Q_PROPERTY(bool nameOverLimit READ nameOverLimit NOTIFY changed)
    Q_PROPERTY(bool bodyOverLimit READ bodyOverLimit NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(int nameLimit READ nameLimit CONSTANT)
    Q_PROPERTY(int bodyLimit READ bodyLimit CONSTANT)

public:
    static constexpr int kNameLimit = 40;
    static constexpr int kBodyLimit = 2000;

    using QObject::QObject;

    [[nodiscard]] bool editing() const { return m_editing; }
    void setEditing(bool editing);
    [[nodiscard]] QString title() const;
    [[nodiscard]] const QString &name() const { return m_name; }
    void setName(const QString &name);
    [[nodiscard]] const QString &body() const { return m_body; }
    void setBody(const QString &body);
    [[nodiscard]] int nameCount() const;
    [[nodiscard]] int bodyCount() const;
    [[nodiscard]] bool nameOverLimit() const { return nameCount() > kNameLimit; }
    [[nodiscard]] bool bodyOverLimit() const { return bodyCount() > kBodyLimit; }
    [[nodiscard]] bool canSave() const;
    [[nodiscard]] static int nameLimit() { return kNameLimit; }
    [[nodiscard]] static int bodyLimit() { return kBodyLimit; }

    // The UTF-16 length of the text once trimmed: what the counters show.
    [[nodiscard]] static int trimmedLength(const QString &text);

Q_SIGNALS:
    void changed();

private:
    bool m_editing = false;
    QString m_name;
    QString m_body;
};
