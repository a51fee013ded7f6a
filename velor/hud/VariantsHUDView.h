#pragma once

#include "hud/ShortcutHUDView.h"
#include "network/Variant.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// The variants card: several rewrites of one round, of which the user picks the one to write into
// the application in front, asks for another batch or cancels. What its view
// (hud/qml/VariantsCardView.qml) shows and what its controls do. GUI thread.
class VariantsHUDView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the HUD controller builds the card")
    Q_PROPERTY(int mode READ modeValue CONSTANT)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    // The variants shown, each {index, label, text} with trimmed texts.
    Q_PROPERTY(QVariantList rows READ rows CONSTANT)
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel CONSTANT)

public:
    using Mode = ShortcutHUDView::Mode;

    // At most this many variants are shown.
    static constexpr qsizetype shownVariants = 3;
    // The card's panel.
    static constexpr int panelWidth = 588;
    static constexpr int panelHeight = 394;

    VariantsHUDView(Mode mode, std::optional<QString> title, QList<Variant> variants, std::function<void(const Variant &)> onSelect,
                       std::function<void()> onRefresh, std::function<void()> onCancel, QObject *parent = nullptr);

    // The title trimmed, or "选择回答" when that leaves nothing.
    [[nodiscard]] QString heading() const;
    // A variant's label trimmed, or "选项 {index + 1}" when that leaves nothing.
    [[nodiscard]] static QString label(const Variant &variant, qsizetype index);
    [[nodiscard]] QVariantList rows() const;
    // The card's one name: its heading.
    [[nodiscard]] QString accessibilityLabel() const;
    // What a screen reader is told as the card appears: its heading and each variant shown.
    [[nodiscard]] QString announcement() const;

    // The variant at `index` exactly as received.
    Q_INVOKABLE void select(int index);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void cancel();

private:
    [[nodiscard]] int modeValue() const { return int(m_mode); }

    Mode m_mode;
    std::optional<QString> m_title;
    QList<Variant> m_variants;
    std::function<void(const Variant &)> m_onSelect;
    std::function<void()> m_onRefresh;
    std::function<void()> m_onCancel;
};
