#pragma once

#include "hud/ShortcutHUDView.h"
#include "settings/TranslationTargetLanguage.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AnswerSelectionReader;
class HUDState;
Q_MOC_INCLUDE("hud/SelectableTextView.h")

// The answer card: what its view (hud/qml/AnswerCardView.qml) is built with besides the published
// HUD state, and what its controls do. The card shows an answer while it streams and when final,
// a translation with its target-language chip, or a result to copy or insert by hand; the
// controller sizes it by cardHeight. GUI thread.
class AnswerHUDView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the HUD controller builds the card")
    Q_PROPERTY(int mode READ modeValue CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool hasLanguageTap READ hasLanguageTap CONSTANT)
    Q_PROPERTY(AnswerSelectionReader *selectionReader READ selectionReader CONSTANT)
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel CONSTANT)

public:
    using Mode = ShortcutHUDView::Mode;
    using TextAction = std::function<void(const QString &)>;

    struct Actions {
        TextAction onCopy;
        TextAction onInsert;
        std::function<void()> onClose;
        std::function<void()> onLanguageTap; // none: no language chip
        std::function<void(TranslationTargetLanguage)> onLanguagePick;
    };

    // The card's height and the height of its text area, in px.
    struct Height {
        double card = 0;
        double text = 0;
    };

    AnswerHUDView(HUDState &state, Mode mode, QString title, Actions actions, AnswerSelectionReader *reader,
                     QObject *parent = nullptr);

    // The card height for an answer: the text laid out 486 px wide (rendered markdown when
    // `markdown` and not empty; else plain, one space when empty), plus 28 + 6 for the text area;
    // plus 68 (76 with a detail line), 24 with a knowledge line, and 20; at least 180, at most 350.
    [[nodiscard]] static Height cardHeight(const QString &text, bool hasDetail, bool hasKnowledgeLine, bool markdown);
    static constexpr double minimumHeight = 180;
    static constexpr double maximumHeight = 350;
    // The panel around the card: 628 wide, 68 taller than the card.
    static constexpr double panelWidth = 628;
    static constexpr double panelMargin = 68;

    [[nodiscard]] Mode mode() const { return m_mode; }
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] bool hasLanguageTap() const { return bool(m_actions.onLanguageTap); }
    [[nodiscard]] AnswerSelectionReader *selectionReader() const;
    // The card's one name, its title's: "{0}卡片".
    [[nodiscard]] QString accessibilityLabel() const;

    // The controls.
    // The selection or the whole answer as plain text to the copy action; then the copied tip.
    Q_INVOKABLE void copy();
    // The selection or the whole answer (raw markdown when the host keeps it) to the insert action.
    Q_INVOKABLE void insert();
    Q_INVOKABLE void close();
    Q_INVOKABLE void tapLanguage();
    Q_INVOKABLE void pickLanguage(const QString &code);
    // The knowledge-sources line: the detail opens or closes, without animation.
    Q_INVOKABLE void toggleKnowledgeSources();
    // The chip's title for a language code: "翻译 · 自动" or "翻译成{0}".
    Q_INVOKABLE QString chipTitle(const QVariant &code) const;

private:
    [[nodiscard]] int modeValue() const { return int(m_mode); }

    QPointer<HUDState> m_state;
    Mode m_mode;
    QString m_title;
    Actions m_actions;
    QPointer<AnswerSelectionReader> m_reader;
};
