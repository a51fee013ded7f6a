#pragma once

#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The glow's soft underlay, drawn without a GPU: a linear gradient of the palette from the
// top-left to the bottom-right corner, masked by a radial fade from the centre (opacity
// 0.182 × intensity) to clear at `radius`.
class VoiceFlowUnderlay : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList colors READ colors WRITE setColors NOTIFY appearanceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY appearanceChanged)
    Q_PROPERTY(qreal intensity READ intensity WRITE setIntensity NOTIFY appearanceChanged)

public:
    explicit VoiceFlowUnderlay(QQuickItem *parent = nullptr);

    [[nodiscard]] QVariantList colors() const { return m_colors; }
    void setColors(const QVariantList &colors);
    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    [[nodiscard]] qreal intensity() const { return m_intensity; }
    void setIntensity(qreal intensity);

    // The mask's opacity at the centre.
    [[nodiscard]] static qreal centreOpacity(qreal intensity);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void appearanceChanged();

private:
    QVariantList m_colors;
    qreal m_radius = 50;
    qreal m_intensity = 1;
};
