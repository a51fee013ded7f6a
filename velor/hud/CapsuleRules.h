#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "platform/notifications/NotificationCenter.h"
#include "remoteconfig/VoiceGlowMotionConfig.h"

// The capsule's rules (CapsuleMetrics, CapsuleGlow) as the QML views call them. Modes are
// passed as ShortcutHUDView::Mode numbers. `revision` grows with every new remote
// configuration or account record, so bindings that pass it re-evaluate the glow.
class CapsuleRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    explicit CapsuleRules(QObject *parent = nullptr);

    [[nodiscard]] int revision() const { return m_revision; }
    // Every living instance re-reads (a new account record arrived).
    static void bumpAll();

    // The mode's raw value: its status text's key.
    Q_INVOKABLE QString modeKey(int mode) const;
    Q_INVOKABLE int content(bool hasNotice, bool isProcessing, bool hasChip, bool hasCancelOrConfirm) const;
    Q_INVOKABLE QString contentKey(int mode, const QVariant &subtitle, bool isProcessing, bool hasCancelOrConfirm,
                                   const QVariant &chipTitle, const QVariant &noticeMessage, const QVariant &noticeActionTitle) const;
    Q_INVOKABLE bool showsPillRow(bool isProcessing, bool isMicWarming, bool hasNotice, bool hasCancelOrConfirm) const;
    Q_INVOKABLE double recordingChipWidth(const QString &title) const;
    Q_INVOKABLE double processingChipWidth(const QString &title) const;
    Q_INVOKABLE double shimmerWidth(const QString &text) const;
    Q_INVOKABLE double statusTextWidth(const QString &text, double maxWidth, int lineLimit) const;
    Q_INVOKABLE double capsuleFrameWidth(double maxWidth) const;
    // Every bar's height at once (`count` bars): one call per change of the bars, not one per bar.
    Q_INVOKABLE QVariantList waveBarHeights(const QVariant &bars, int count) const;
    Q_INVOKABLE double waveBarOpacity(int index, bool warming) const;
    Q_INVOKABLE double waveBarDelay(int index, bool warming) const;
    Q_INVOKABLE bool glowEnabled(int mode, int revision) const;
    Q_INVOKABLE QList<QColor> glowColors(int mode, int revision) const;
    Q_INVOKABLE VoiceGlowMotion glowMotion(int revision) const;
    // The loudest bar; none (undefined) without bars.
    Q_INVOKABLE QVariant peak(const QVariant &bars) const;
    Q_INVOKABLE double highlightOpacity(const QVariant &bars) const;

Q_SIGNALS:
    void revisionChanged();

private:
    void bump();

    int m_revision = 0;
    NotificationObservation m_configObservation;
};
