#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

// The HUD answer card's styled text (AnswerMarkdown::attributedString) written into a QML text
// view's document, rebuilt whenever the answer or its style changes (on every streamed chunk).
class AnswerCardText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY changed)
    Q_PROPERTY(bool streaming READ streaming WRITE setStreaming NOTIFY changed)
    Q_PROPERTY(qreal fontSize READ fontSize WRITE setFontSize NOTIFY changed)
    Q_PROPERTY(qreal lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary WRITE setSecondary NOTIFY changed)
    Q_PROPERTY(QColor codeBackground READ codeBackground WRITE setCodeBackground NOTIFY changed)

public:
    explicit AnswerCardText(QObject *parent = nullptr);

    [[nodiscard]] QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    [[nodiscard]] QString markdown() const { return m_markdown; }
    void setMarkdown(const QString &markdown);
    [[nodiscard]] bool streaming() const { return m_streaming; }
    void setStreaming(bool streaming);
    [[nodiscard]] qreal fontSize() const { return m_fontSize; }
    void setFontSize(qreal fontSize);
    [[nodiscard]] qreal lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(qreal lineSpacing);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] QColor secondary() const { return m_secondary; }
    void setSecondary(const QColor &secondary);
    [[nodiscard]] QColor codeBackground() const { return m_codeBackground; }
    void setCodeBackground(const QColor &codeBackground);

Q_SIGNALS:
    void changed();

private:
    template <typename T> void assign(T &field, const T &value);
    void write();

    QPointer<QQuickTextDocument> m_document;
    QString m_markdown;
    bool m_streaming = false;
    qreal m_fontSize = 15;
    qreal m_lineSpacing = 5;
    QColor m_color;
    QColor m_secondary;
    QColor m_codeBackground;
};
