#pragma once

#include "answer/AnswerDocumentWriter.h"

#include <QVariantList>

// The styled runs of one answer block in a read-only, selectable text view. Ordinary text takes
// the view's own colour; code, strike, links and table separators get their marks.
class AnswerBlockText : public AnswerDocumentWriter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList runs READ runs WRITE setRuns NOTIFY changed)
    Q_PROPERTY(bool inCodeBlock READ inCodeBlock WRITE setInCodeBlock NOTIFY changed)
    Q_PROPERTY(bool tableLine READ tableLine WRITE setTableLine NOTIFY changed)
    Q_PROPERTY(int weight READ weight WRITE setWeight NOTIFY changed)

public:
    explicit AnswerBlockText(QObject *parent = nullptr);

    [[nodiscard]] QVariantList runs() const { return m_runs; }
    void setRuns(const QVariantList &runs) { assign(m_runs, runs); }
    [[nodiscard]] bool inCodeBlock() const { return m_inCodeBlock; }
    void setInCodeBlock(bool inCodeBlock) { assign(m_inCodeBlock, inCodeBlock); }
    [[nodiscard]] bool tableLine() const { return m_tableLine; }
    void setTableLine(bool tableLine) { assign(m_tableLine, tableLine); }
    [[nodiscard]] int weight() const { return m_weight; }
    void setWeight(int weight) { assign(m_weight, weight); }

protected:
    void write(QTextDocument &document) override;

private:
    QVariantList m_runs;
    bool m_inCodeBlock = false;
    bool m_tableLine = false;
    int m_weight = 400;
};
