/*
 * Keeps the tour's current step and tells the views when it changes. advance and back compute a
 * target from the step and the entitlements, and both go through show, the one place that changes
 * the step after construction. The progress marks depend on the same two inputs, so marksChanged
 * follows a step change, a new store and a quota change.
 */
#include "onboarding/OnboardingModel.h"

#include "core/Log.h"
#include "onboarding/OnboardingFinishView.h"
#include "window/StatsStoring.h"

using Step = OnboardingView::Step;

OnboardingModel::OnboardingModel(QObject *parent) : QObject(parent) {}

QObject *OnboardingModel::statsStore() const { return m_stats; }

void OnboardingModel::setStatsStore(QObject *store)
{
    // An object of another type casts to null and so clears the store.
    auto *stats = qobject_cast<StatsStoring *>(store);
    if (stats == m_stats)
        return;
    // Otherwise a replaced store would go on triggering marksChanged.
    if (m_stats)
        disconnect(m_stats, nullptr, this, nullptr);
    m_stats = stats;
    if (m_stats)
        connect(m_stats, &StatsStoring::quotaChanged, this, &OnboardingModel::marksChanged);
    Q_EMIT statsStoreChanged();
    Q_EMIT marksChanged();
}

std::optional<Entitlements> OnboardingModel::entitlements() const
{
    return m_stats ? m_stats->entitlements() : std::nullopt;
}

QVariantList OnboardingModel::progressSteps() const
{
    QVariantList marks;
    for (Step step : OnboardingView::progressSteps(m_step, entitlements()))
        marks << int(step);
    return marks;
}

void OnboardingModel::advance(int from)
{
    // A repeated click is dropped: after step 2 has moved to 3, a second advance(2) no longer
    // matches.
    if (from != int(m_step))
        return;
    show(int(OnboardingView::nextStep(m_step, entitlements())));
}

void OnboardingModel::back()
{
    show(int(OnboardingView::previousStep(m_step, entitlements())));
}

void OnboardingModel::show(int step)
{
    const auto target = OnboardingView::stepFromRawValue(step);
    // An unknown number or the current step sends no signal.
    if (!target || *target == m_step)
        return;
    m_step = *target;
    qCInfo(lcApp).noquote() << "MAC-ONBOARDING step=" + QString::number(int(m_step));
    Q_EMIT stepChanged();
    Q_EMIT marksChanged();
}

QVariantMap OnboardingModel::finishVisibility() const
{
    const auto shown = OnboardingFinishVisibility::from(entitlements());
    return {{QStringLiteral("sayIt"), shown.sayIt},
            {QStringLiteral("translation"), shown.translation},
            {QStringLiteral("voiceAgent"), shown.voiceAgent},
            {QStringLiteral("knowledgeBase"), shown.knowledgeBase}};
}
