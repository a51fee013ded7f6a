#pragma once

#include "remoteconfig/VoiceGlowMotionConfig.h"

#include <QColor>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// An invisible item at the place a surface wave starts from. Each change from "not wanted" to
// "wanted" (active with a wave-style motion) starts one wave of the agent over its window's
// content, on the next turn of the event loop; turning inactive, or leaving the window, stops the
// agent's wave there. Takes no input.
class SurfaceWaveAnchor : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY inputsChanged)
    Q_PROPERTY(VoiceGlowMotion motion READ motion WRITE setMotion NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList colors READ colors WRITE setColors NOTIFY inputsChanged)
    Q_PROPERTY(bool dark READ isDark WRITE setDark NOTIFY inputsChanged)

public:
    explicit SurfaceWaveAnchor(QQuickItem *parent = nullptr);
    ~SurfaceWaveAnchor() override;

    [[nodiscard]] bool isActive() const { return m_active; }
    void setActive(bool active);
    [[nodiscard]] VoiceGlowMotion motion() const { return m_motion; }
    void setMotion(const VoiceGlowMotion &motion);
    [[nodiscard]] QVariantList colors() const { return m_colors; }
    void setColors(const QVariantList &colors);
    [[nodiscard]] bool isDark() const { return m_dark; }
    void setDark(bool dark);

    // Whether a wave is wanted now (the edge detector's state).
    [[nodiscard]] bool isWanted() const { return m_wanted; }
    // The item whose content a wave from here runs over: the window's content item.
    [[nodiscard]] QQuickItem *host() const;

Q_SIGNALS:
    void inputsChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void applyInputs();
    void dismantle(QQuickWindow *window);

    bool m_active = false;
    VoiceGlowMotion m_motion;
    QVariantList m_colors;
    bool m_dark = false;
    bool m_wanted = false;
};

namespace VoiceSurfaceWave {

// Starts one agent wave from the anchor's centre over its host, if the anchor still wants one, the
// motion has the wave style with a usable duration and motion is not reduced. Every wave in that
// window ends first; the new request replaces any pending one.
void trigger(SurfaceWaveAnchor *anchor, const QList<QColor> &colors, const VoiceGlowMotion &motion, bool dark);

} // namespace VoiceSurfaceWave
