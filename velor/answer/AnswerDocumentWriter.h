#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

// Writes styled answer text into a QML text view's document by cursor insertion (answers are
// outside input and never go through HTML), again whenever the text or its style changes. The
// style every answer view shares lives here; each writer adds what it draws and how.
class AnswerDocumentWriter : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(qreal fontSize READ fontSize WRITE setFontSize NOTIFY changed)
    Q_PROPERTY(qreal lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary WRITE setSecondary NOTIFY changed)
    Q_PROPERTY(QColor codeBackground READ codeBackground WRITE setCodeBackground NOTIFY changed)

public:
    [[nodiscard]] QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    [[nodiscard]] qreal fontSize() const { return m_fontSize; }
    void setFontSize(qreal fontSize) { assign(m_fontSize, fontSize); }
    [[nodiscard]] qreal lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(qreal lineSpacing) { assign(m_lineSpacing, lineSpacing); }
    [[nodiscard]] QColor secondary() const { return m_secondary; }
    void setSecondary(const QColor &secondary) { assign(m_secondary, secondary); }
    [[nodiscard]] QColor codeBackground() const { return m_codeBackground; }
    void setCodeBackground(const QColor &codeBackground) { assign(m_codeBackground, codeBackground); }

Q_SIGNALS:
    void changed();

protected:
    AnswerDocumentWriter(qreal fontSize, qreal lineSpacing, QObject *parent);

    // Stores a changed value, rewrites the document and tells the view.
    template <typename T> void assign(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        rewrite();
        Q_EMIT changed();
    }
    // Replaces the whole content of the view's document.
    virtual void write(QTextDocument &document);

private:
    void rewrite();

    QPointer<QQuickTextDocument> m_document;
    qreal m_fontSize;
    qreal m_lineSpacing;
    QColor m_secondary;
    QColor m_codeBackground;
};
