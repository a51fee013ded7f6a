#include "onboarding/MacOnboardingModel.h"

#include "core/Log.h"
#include "onboarding/MacOnboardingFinishView.h"
#include "window/MacStatsStoring.h"

using Step = MacOnboardingView::Step;

MacOnboardingModel::MacOnboardingModel(QObject *parent) : QObject(parent) {}

QObject *MacOnboardingModel::statsStore() const { return m_stats; }

void MacOnboardingModel::setStatsStore(QObject *store)
{
    auto *stats = qobject_cast<MacStatsStoring *>(store);
    if (stats == m_stats)
        return;
    if (m_stats)
        disconnect(m_stats, nullptr, this, nullptr);
    m_stats = stats;
    if (m_stats)
        connect(m_stats, &MacStatsStoring::quotaChanged, this, &MacOnboardingModel::marksChanged);
    Q_EMIT statsStoreChanged();
    Q_EMIT marksChanged();
}

std::optional<Entitlements> MacOnboardingModel::entitlements() const
{
    return m_stats ? m_stats->entitlements() : std::nullopt;
}

QVariantList MacOnboardingModel::progressSteps() const
{
    QVariantList marks;
    for (Step step : MacOnboardingView::progressSteps(m_step, entitlements()))
        marks << int(step);
    return marks;
}

void MacOnboardingModel::advance(int from)
{
    if (from != int(m_step))
        return;
    show(int(MacOnboardingView::nextStep(m_step, entitlements())));
}

void MacOnboardingModel::show(int step)
{
    const auto target = MacOnboardingView::stepFromRawValue(step);
    if (!target || *target == m_step)
        return;
    m_step = *target;
    qCInfo(lcApp).noquote() << "MAC-ONBOARDING step=" + QString::number(int(m_step));
    Q_EMIT stepChanged();
    Q_EMIT marksChanged();
}

QVariantMap MacOnboardingModel::finishVisibility() const
{
    const auto shown = MacOnboardingFinishVisibility::from(entitlements());
    return {{QStringLiteral("sayIt"), shown.sayIt},
            {QStringLiteral("translation"), shown.translation},
            {QStringLiteral("voiceAgent"), shown.voiceAgent},
            {QStringLiteral("knowledgeBase"), shown.knowledgeBase}};
}
