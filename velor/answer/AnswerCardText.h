#pragma once

#include "answer/AnswerDocumentWriter.h"

// The HUD answer card's styled text (AnswerMarkdown::attributedString) written into a QML text
// view's document, rebuilt whenever the answer or its style changes (on every streamed chunk).
class AnswerCardText : public AnswerDocumentWriter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY changed)
    Q_PROPERTY(bool streaming READ streaming WRITE setStreaming NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    explicit AnswerCardText(QObject *parent = nullptr);

    [[nodiscard]] QString markdown() const { return m_markdown; }
    void setMarkdown(const QString &markdown) { assign(m_markdown, markdown); }
    [[nodiscard]] bool streaming() const { return m_streaming; }
    void setStreaming(bool streaming) { assign(m_streaming, streaming); }
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color) { assign(m_color, color); }

protected:
    void write(QTextDocument &document) override;

private:
    QString m_markdown;
    bool m_streaming = false;
    QColor m_color;
};
