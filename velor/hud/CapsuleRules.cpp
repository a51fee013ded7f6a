/*
 * Turns calls from QML into calls to CapsuleMetrics and CapsuleGlow, converting loose script
 * values (mode numbers, variants, arrays) into the typed arguments those expect. The metric calls
 * depend on their arguments alone as far as this class goes, while the glow calls also read the
 * cached remote configuration and, for enabling and motion, the current entitlements. Since QML
 * cannot see those change, a revision counter stands for them: a configuration notification bumps
 * one instance, bumpAll bumps each registered one, and bindings that pass the revision run again.
 */
#include "hud/CapsuleRules.h"

#include "hud/CapsuleGlow.h"
#include "hud/CapsuleMetrics.h"
#include "remoteconfig/RemoteConfig.h"

#include <algorithm>
#include <set>

namespace {

using Mode = ShortcutHUDView::Mode;

// A number outside the enum is pulled to the nearest end before the cast: −1 becomes 0 and 7
// becomes 3.
Mode modeOf(int mode) { return Mode(std::clamp(mode, 0, 3)); }

// Undefined and null from a script both mean "no text"; an empty string still counts as a text
// that is present.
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
    // A script's array is converted element by element, and an element that is not a number
    // becomes 0.
    QList<double> bars;
    const QVariantList list = value.toList();
    bars.reserve(list.size());
    for (const QVariant &bar : list)
        bars.append(bar.toDouble());
    return bars;
}

std::set<CapsuleRules *> &instances()
{
    static std::set<CapsuleRules *> living;
    return living;
}

} // namespace

CapsuleRules::CapsuleRules(QObject *parent) : QObject(parent)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_configObservation = NotificationObservation(
        center, center.addObserver(RemoteConfig::updatedNotification, this, [this](const Notification &) { bump(); }));
    instances().insert(this);
    // The signal comes from QObject's destructor, when this class's own members are already gone,
    // so the pointer serves only as the key to erase.
    connect(this, &QObject::destroyed, this, [this] { instances().erase(this); });
}

void CapsuleRules::bumpAll()
{
    for (CapsuleRules *rules : instances())
        rules->bump();
}

void CapsuleRules::bump()
{
    // Counted up before the signal, so a binding that runs again reads the new number.
    ++m_revision;
    Q_EMIT revisionChanged();
}

QString CapsuleRules::modeKey(int mode) const { return ShortcutHUDView::rawValue(modeOf(mode)); }

int CapsuleRules::content(bool hasNotice, bool isProcessing, bool hasChip, bool hasCancelOrConfirm) const
{
    return int(CapsuleMetrics::content(hasNotice, isProcessing, hasChip, hasCancelOrConfirm));
}

QString CapsuleRules::contentKey(int mode, const QVariant &subtitle, bool isProcessing, bool hasCancelOrConfirm,
                                    const QVariant &chipTitle, const QVariant &noticeMessage, const QVariant &noticeActionTitle) const
{
    return CapsuleMetrics::contentKey({modeOf(mode), optionalText(subtitle), isProcessing, hasCancelOrConfirm,
                                          optionalText(chipTitle), optionalText(noticeMessage), optionalText(noticeActionTitle)});
}

bool CapsuleRules::showsPillRow(bool isProcessing, bool isMicWarming, bool hasNotice, bool hasCancelOrConfirm) const
{
    return CapsuleMetrics::showsPillRow(isProcessing, isMicWarming, hasNotice, hasCancelOrConfirm);
}

double CapsuleRules::recordingChipWidth(const QString &title) const { return CapsuleMetrics::recordingChipWidth(title); }
double CapsuleRules::processingChipWidth(const QString &title) const { return CapsuleMetrics::processingChipWidth(title); }
double CapsuleRules::shimmerWidth(const QString &text) const { return CapsuleMetrics::shimmerWidth(text); }

double CapsuleRules::statusTextWidth(const QString &text, double maxWidth, int lineLimit) const
{
    return CapsuleMetrics::statusTextWidth(text, {maxWidth, lineLimit});
}

// The limits are those of statusTextWidth, with the line limit fixed at 1.
double CapsuleRules::capsuleFrameWidth(double maxWidth) const { return CapsuleMetrics::capsuleFrameWidth({maxWidth, 1}); }
QVariantList CapsuleRules::waveBarHeights(const QVariant &values, int count) const
{
    // Converted once, ahead of the loop. A count of zero or less gives an empty list.
    const QList<double> bars = barsOf(values);
    QVariantList heights;
    heights.reserve(std::max(count, 0));
    for (int index = 0; index < count; ++index)
        heights.append(CapsuleMetrics::waveBarHeight(bars, index));
    return heights;
}

double CapsuleRules::waveBarOpacity(int index, bool warming) const { return CapsuleMetrics::waveBarOpacity(index, warming); }
double CapsuleRules::waveBarDelay(int index, bool warming) const { return CapsuleMetrics::waveBarDelay(index, warming); }

// The revision is left unnamed because its value is not used: passing it is what ties a binding to
// the counter.
bool CapsuleRules::glowEnabled(int mode, int) const
{
    const auto config = RemoteConfig::cached();
    return CapsuleGlow::enabled(config.get(), modeOf(mode), CapsuleGlow::currentEntitlements());
}

QList<QColor> CapsuleRules::glowColors(int mode, int revision) const
{
    const auto config = RemoteConfig::cached();
    return CapsuleGlow::colors(config.get(), modeOf(mode), glowEnabled(mode, revision));
}

VoiceGlowMotion CapsuleRules::glowMotion(int) const
{
    const auto config = RemoteConfig::cached();
    return CapsuleGlow::motion(config.get(), CapsuleGlow::currentEntitlements());
}

QVariant CapsuleRules::peak(const QVariant &values) const
{
    const QList<double> bars = barsOf(values);
    // Without this return, max_element would give the end iterator, which must not be
    // dereferenced. Bars of 0.2, 0.7 and 0.4 give 0.7.
    if (bars.isEmpty())
        return {};
    return *std::max_element(bars.cbegin(), bars.cend());
}

double CapsuleRules::highlightOpacity(const QVariant &bars) const
{
    const QVariant top = peak(bars);
    // Having no bars is passed on as nullopt, distinct from bars whose peak is 0.
    return CapsuleGlow::highlightOpacity(top.isValid() ? std::optional<double>(top.toDouble()) : std::nullopt);
}
