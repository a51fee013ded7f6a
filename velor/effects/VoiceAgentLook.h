#pragma once

#include "remoteconfig/VoiceGlowMotionConfig.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class StatsStoring;

// How the voice dialog's glow looks, from the cached remote configuration: the motion of the
// "agent" surface (its wave only while the account's "voiceWaveGlow" switch is not off) and the
// dark palette of the "ask" mode. Reloads when a new configuration is cached. GUI thread.
class VoiceAgentLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VoiceGlowMotion motion READ motion NOTIFY lookChanged)
    Q_PROPERTY(QVariantList colors READ colors NOTIFY lookChanged)
    // While the glow's caller gives its own colours the remote palette is not read.
    Q_PROPERTY(bool paletteOverridden READ isPaletteOverridden WRITE setPaletteOverridden NOTIFY lookChanged)

public:
    explicit VoiceAgentLook(QObject *parent = nullptr);

    [[nodiscard]] VoiceGlowMotion motion() const { return m_motion; }
    [[nodiscard]] QVariantList colors() const { return m_colors; }
    [[nodiscard]] bool isPaletteOverridden() const { return m_paletteOverridden; }
    void setPaletteOverridden(bool overridden);

    // Reads the motion and, unless overridden, the palette again.
    Q_INVOKABLE void reload();

    // Where the account's feature switches come from (the launch sets it); without one, and
    // without an account record, every switch counts as on.
    static void setStatsStore(StatsStoring *stats);

    // "#RRGGBB" strings as colours: each one's text after its first character read as a base-16
    // number; entries that do not read are skipped, and no colour at all gives white.
    [[nodiscard]] static QVariantList parsePalette(const QStringList &hexColors);

Q_SIGNALS:
    void lookChanged();

private:
    VoiceGlowMotion m_motion;
    QVariantList m_colors{QColor(Qt::white)};
    bool m_paletteOverridden = false;
};
