#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Writes the styled runs of one answer block into a text view's document (a read-only, selectable
// TextEdit), by cursor insertion: answers are outside input and never go through HTML. Ordinary
// text takes the view's own colour; code, strike, links and table separators get their styles.
class AnswerBlockText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(QVariantList runs READ runs WRITE setRuns NOTIFY changed)
    Q_PROPERTY(bool inCodeBlock READ inCodeBlock WRITE setInCodeBlock NOTIFY changed)
    Q_PROPERTY(bool tableLine READ tableLine WRITE setTableLine NOTIFY changed)
    Q_PROPERTY(qreal fontSize READ fontSize WRITE setFontSize NOTIFY changed)
    Q_PROPERTY(int weight READ weight WRITE setWeight NOTIFY changed)
    Q_PROPERTY(qreal lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary WRITE setSecondary NOTIFY changed)
    Q_PROPERTY(QColor codeBackground READ codeBackground WRITE setCodeBackground NOTIFY changed)

public:
    explicit AnswerBlockText(QObject *parent = nullptr);

    [[nodiscard]] QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    [[nodiscard]] QVariantList runs() const { return m_runs; }
    void setRuns(const QVariantList &runs);
    [[nodiscard]] bool inCodeBlock() const { return m_inCodeBlock; }
    void setInCodeBlock(bool inCodeBlock);
    [[nodiscard]] bool tableLine() const { return m_tableLine; }
    void setTableLine(bool tableLine);
    [[nodiscard]] qreal fontSize() const { return m_fontSize; }
    void setFontSize(qreal fontSize);
    [[nodiscard]] int weight() const { return m_weight; }
    void setWeight(int weight);
    [[nodiscard]] qreal lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(qreal lineSpacing);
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
    QVariantList m_runs;
    bool m_inCodeBlock = false;
    bool m_tableLine = false;
    qreal m_fontSize = 13;
    int m_weight = 400;
    qreal m_lineSpacing = 3;
    QColor m_secondary;
    QColor m_codeBackground;
};
