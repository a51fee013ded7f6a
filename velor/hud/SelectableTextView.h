#pragma once

#include "answer/AnswerDocumentWriter.h"
#include "answer/AnswerMarkdown.h"

#include <QFont>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QTextDocument;

// How the answer card reads its text for a copy or an insert. The card creates one per card; the
// text view installs its read operation when it is built. A reader whose text view has gone (the
// card closed) reads "". GUI thread.
class AnswerSelectionReader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the HUD controller creates one per card")

public:
    using Read = std::function<QString(bool keepMarkdown)>;

    explicit AnswerSelectionReader(QObject *parent = nullptr);

    // The selected displayed text when there is a selection; otherwise the whole answer (raw or
    // flattened markdown by `keepMarkdown`, see SelectableTextView).
    Q_INVOKABLE QString read(bool keepMarkdown) const;
    void setRead(Read read) { m_read = std::move(read); }

private:
    Read m_read;
};

// The answer card's text: the answer written into a read-only, selectable QML TextEdit's document,
// as plain text or, when it is markdown and has markup, as the rendered answer dialect. It renders
// only when the text or one of its flags changed, and asks its view to scroll to the end only
// when the text grew. Put one inside the TextEdit with `view` set to it.
class SelectableTextView : public AnswerDocumentWriter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(AnswerSelectionReader *reader READ reader WRITE setReader NOTIFY viewChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY fieldsChanged)
    Q_PROPERTY(bool markdown READ markdown WRITE setMarkdown NOTIFY fieldsChanged)
    Q_PROPERTY(bool streaming READ streaming WRITE setStreaming NOTIFY fieldsChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY fieldsChanged)
    Q_PROPERTY(int renderCount READ renderCount NOTIFY rendered)
    // The text as a reader has it: the answer flattened to plain text (the view's accessible name).
    Q_PROPERTY(QString shownText READ shownText NOTIFY fieldsChanged)

public:
    explicit SelectableTextView(QObject *parent = nullptr);

    // The answer's body font (15 px, the interface font) and the line spacing of its paragraphs,
    // shared with the card's height rule.
    [[nodiscard]] static const QFont &bodyFont();
    static constexpr double lineSpacing = 5;
    // The style of rendered markdown in `color` (secondary at 0.6, code background at 0.08).
    [[nodiscard]] static AnswerMarkdown::CardStyle cardStyle(const QColor &color);

    [[nodiscard]] QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    [[nodiscard]] AnswerSelectionReader *reader() const { return m_reader; }
    void setReader(AnswerSelectionReader *reader);
    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] bool markdown() const { return m_markdown; }
    void setMarkdown(bool markdown);
    [[nodiscard]] bool streaming() const { return m_streaming; }
    void setStreaming(bool streaming);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] int renderCount() const { return m_renderCount; }
    [[nodiscard]] QString shownText() const { return shownText(m_text, m_markdown); }
    // An answer as plain text: flattened when it is markdown (as a copy of the whole has it).
    [[nodiscard]] static QString shownText(const QString &text, bool markdown);

    // Writes the text into a document: plain (body font, line spacing, colour) unless it is
    // markdown with markup, then the rendered answer dialect. The card's height rule measures
    // the same document.
    static void render(QTextDocument &document, const QString &text, bool markdown, bool streaming, const QColor &color);

Q_SIGNALS:
    void viewChanged();
    void fieldsChanged();
    void rendered();
    // The text grew: the view shows its end.
    void scrollToEnd();

protected:
    void write(QTextDocument &document) override;

private:
    // Builds on the first document: render, then the reader's read operation.
    void make();
    // The view's new fields: nothing when equal to the last render.
    void update();
    [[nodiscard]] QTextDocument *textDocument() const;
    // The last render's fields written into the view's document, keeping what they share with
    // the document's text (a streamed answer only grows).
    void renderLast(QTextDocument &document);
    void installRead();

    QPointer<QQuickItem> m_view;
    QPointer<AnswerSelectionReader> m_reader;
    QString m_text;
    bool m_markdown = false;
    bool m_streaming = false;
    QColor m_color = Qt::black;
    bool m_made = false;
    // The last render.
    QString m_raw;
    bool m_renderedMarkdown = false;
    bool m_renderedStreaming = false;
    int m_renderCount = 0;
    AnswerMarkdown::StyledTextWriter m_styledWriter;
    // The plain text the document holds, when the last render was plain, and its length then.
    std::optional<QString> m_plainWritten;
    QColor m_plainColor;
    int m_plainCharacters = -1;
};
