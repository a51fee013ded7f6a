#include "hud/MacCapsuleRules.h"

#include "hud/MacCapsuleGlow.h"
#include "hud/MacCapsuleMetrics.h"
#include "remoteconfig/RemoteConfig.h"

#include <algorithm>
#include <set>

namespace {

using Mode = MacShortcutHUDView::Mode;

Mode modeOf(int mode) { return Mode(std::clamp(mode, 0, 3)); }

std::optional<QString> optionalText(const QVariant &value)
{
    return value.isValid() && !value.isNull() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// The bars as the views pass them: the published list itself (shared, not copied) or a
// script's array.
QList<double> barsOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QList<double>>())
        return value.value<QList<double>>();
    QList<double> bars;
    const QVariantList list = value.toList();
    bars.reserve(list.size());
    for (const QVariant &bar : list)
        bars.append(bar.toDouble());
    return bars;
}

std::set<MacCapsuleRules *> &instances()
{
    static std::set<MacCapsuleRules *> living;
    return living;
}

} // namespace

MacCapsuleRules::MacCapsuleRules(QObject *parent) : QObject(parent)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_configObservation = NotificationObservation(
        center, center.addObserver(RemoteConfig::updatedNotification, this, [this](const Notification &) { bump(); }));
    instances().insert(this);
    connect(this, &QObject::destroyed, this, [this] { instances().erase(this); });
}

void MacCapsuleRules::bumpAll()
{
    for (MacCapsuleRules *rules : instances())
        rules->bump();
}

void MacCapsuleRules::bump()
{
    ++m_revision;
    Q_EMIT revisionChanged();
}

QString MacCapsuleRules::modeKey(int mode) const { return MacShortcutHUDView::rawValue(modeOf(mode)); }

int MacCapsuleRules::content(bool hasNotice, bool isProcessing, bool hasChip, bool hasCancelOrConfirm) const
{
    return int(MacCapsuleMetrics::content(hasNotice, isProcessing, hasChip, hasCancelOrConfirm));
}

QString MacCapsuleRules::contentKey(int mode, const QVariant &subtitle, bool isProcessing, bool hasCancelOrConfirm,
                                    const QVariant &chipTitle, const QVariant &noticeMessage, const QVariant &noticeActionTitle) const
{
    return MacCapsuleMetrics::contentKey({modeOf(mode), optionalText(subtitle), isProcessing, hasCancelOrConfirm,
                                          optionalText(chipTitle), optionalText(noticeMessage), optionalText(noticeActionTitle)});
}

bool MacCapsuleRules::showsPillRow(bool isProcessing, bool isMicWarming, bool hasNotice, bool hasCancelOrConfirm) const
{
    return MacCapsuleMetrics::showsPillRow(isProcessing, isMicWarming, hasNotice, hasCancelOrConfirm);
}

double MacCapsuleRules::recordingChipWidth(const QString &title) const { return MacCapsuleMetrics::recordingChipWidth(title); }
double MacCapsuleRules::processingChipWidth(const QString &title) const { return MacCapsuleMetrics::processingChipWidth(title); }
double MacCapsuleRules::shimmerWidth(const QString &text) const { return MacCapsuleMetrics::shimmerWidth(text); }

double MacCapsuleRules::statusTextWidth(const QString &text, double maxWidth, int lineLimit) const
{
    return MacCapsuleMetrics::statusTextWidth(text, {maxWidth, lineLimit});
}

double MacCapsuleRules::capsuleFrameWidth(double maxWidth) const { return MacCapsuleMetrics::capsuleFrameWidth({maxWidth, 1}); }
QVariantList MacCapsuleRules::waveBarHeights(const QVariant &values, int count) const
{
    const QList<double> bars = barsOf(values);
    QVariantList heights;
    heights.reserve(std::max(count, 0));
    for (int index = 0; index < count; ++index)
        heights.append(MacCapsuleMetrics::waveBarHeight(bars, index));
    return heights;
}

double MacCapsuleRules::waveBarOpacity(int index, bool warming) const { return MacCapsuleMetrics::waveBarOpacity(index, warming); }
double MacCapsuleRules::waveBarDelay(int index, bool warming) const { return MacCapsuleMetrics::waveBarDelay(index, warming); }

bool MacCapsuleRules::glowEnabled(int mode, int) const
{
    const auto config = RemoteConfig::cached();
    return MacCapsuleGlow::enabled(config.get(), modeOf(mode), MacCapsuleGlow::currentEntitlements());
}

QList<QColor> MacCapsuleRules::glowColors(int mode, int revision) const
{
    const auto config = RemoteConfig::cached();
    return MacCapsuleGlow::colors(config.get(), modeOf(mode), glowEnabled(mode, revision));
}

VoiceGlowMotion MacCapsuleRules::glowMotion(int) const
{
    const auto config = RemoteConfig::cached();
    return MacCapsuleGlow::motion(config.get(), MacCapsuleGlow::currentEntitlements());
}

QVariant MacCapsuleRules::peak(const QVariant &values) const
{
    const QList<double> bars = barsOf(values);
    if (bars.isEmpty())
        return {};
    return *std::max_element(bars.cbegin(), bars.cend());
}

double MacCapsuleRules::highlightOpacity(const QVariant &bars) const
{
    const QVariant top = peak(bars);
    return MacCapsuleGlow::highlightOpacity(top.isValid() ? std::optional<double>(top.toDouble()) : std::nullopt);
}
