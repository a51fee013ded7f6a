#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The capsule's drawn layers that plain QML shapes cannot give: a blurred shadow, the glow
// highlight along the top edge and the shimmering text. Each fills its item.

// Blurs an ARGB32-premultiplied image in place (three box passes, about a Gaussian of `radius`).
void blurImage(QImage &image, double radius);

// The soft shadow under a capsule or a card: a rounded rectangle of (width − 2 margin) ×
// (height − 2 margin) centred in the item, with corner `radius` (a capsule's half height when
// negative), blurred by `blurRadius`.
class SoftShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY changed)
    Q_PROPERTY(qreal blurRadius MEMBER m_blur NOTIFY changed)
    Q_PROPERTY(qreal margin MEMBER m_margin NOTIFY changed)
    Q_PROPERTY(qreal radius MEMBER m_radius NOTIFY changed)

public:
    explicit SoftShadow(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    QColor m_color = QColor(0, 0, 0, 71);
    qreal m_blur = 22;
    qreal m_margin = 44;
    qreal m_radius = -1;
    // The blurred piece the shadow is drawn from, and the size and properties it was made for.
    QImage m_piece;
    QList<qreal> m_pieceKey;
};

// A linear gradient of the colours, leading to trailing, masked by a radial gradient (white 0.9
// to clear, radius 44 from the top centre) stretched 2.6 times sideways, blurred by 5, and
// clipped to the capsule (the item's rounded rectangle).
class CapsuleGlowHighlight : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<QColor> colors READ colors WRITE setColors NOTIFY colorsChanged)

public:
    explicit CapsuleGlowHighlight(QQuickItem *parent = nullptr);
    [[nodiscard]] QList<QColor> colors() const { return m_colors; }
    void setColors(const QList<QColor> &colors);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorsChanged();

private:
    QList<QColor> m_colors;
};

// The waveform's bars, all in one drawing: bar i (as many as `heights` has) is a rounded bar of
// `barWidth` × heights[i], centred in the item's height, `barWidth` + `spacing` after bar i − 1,
// in `color` at opacities[i] (1 when missing). One item for every bar: the software scene graph
// spends a pixmap and a painter on every rounded rectangle of its own that changes, every frame.
class WaveformBars : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList heights READ heights WRITE setHeights NOTIFY heightsChanged)
    Q_PROPERTY(QVariantList opacities READ opacities WRITE setOpacities NOTIFY opacitiesChanged)
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY changed)
    Q_PROPERTY(qreal barWidth MEMBER m_barWidth NOTIFY changed)
    Q_PROPERTY(qreal spacing MEMBER m_spacing NOTIFY changed)
    Q_PROPERTY(qreal radius MEMBER m_radius NOTIFY changed)

public:
    explicit WaveformBars(QQuickItem *parent = nullptr);
    [[nodiscard]] QVariantList heights() const;
    void setHeights(const QVariantList &heights);
    [[nodiscard]] QVariantList opacities() const;
    void setOpacities(const QVariantList &opacities);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void heightsChanged();
    void opacitiesChanged();
    void changed();

private:
    QList<qreal> m_heights;
    QList<qreal> m_opacities;
    QColor m_color = Qt::white;
    qreal m_barWidth = 2.8;
    qreal m_spacing = 2.1;
    qreal m_radius = 1.4;
};

// Text whose bright copy shows through a moving band: `phase` 0 puts the band at −0.88 of the
// width, 1 at +0.88. The band is 0.72 of the width: clear, 0.35, 1, 0.35, clear.
class ShimmerTextItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(qreal pixelSize MEMBER m_pixelSize NOTIFY textChanged)
    Q_PROPERTY(qreal phase READ phase WRITE setPhase NOTIFY phaseChanged)

public:
    explicit ShimmerTextItem(QQuickItem *parent = nullptr);
    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] qreal phase() const { return m_phase; }
    void setPhase(qreal phase);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();
    void phaseChanged();

private:
    QString m_text;
    qreal m_pixelSize = 18;
    qreal m_phase = 0;
};

// A symbol of the application's set drawn by the item itself (its texture is the item's own, so
// panels that come and go leave nothing in the scene graph's shared image cache).
class HUDSymbol : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString symbol MEMBER m_symbol NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY changed)
    Q_PROPERTY(qreal size MEMBER m_size NOTIFY changed)

public:
    explicit HUDSymbol(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    QString m_symbol;
    QColor m_color = Qt::white;
    qreal m_size = 16;
};
