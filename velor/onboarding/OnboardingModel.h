#pragma once

#include "onboarding/OnboardingView.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class StatsStoring;

// The onboarding tour's frame (OnboardingTour.qml): the current step, the only place that
// changes it, and the progress marks under the account's current feature switches. A new model, at
// the welcome step, for every opening of the tour. GUI thread.
class OnboardingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The statistics store whose account record switches steps off (none: nothing is off).
    Q_PROPERTY(QObject *statsStore READ statsStore WRITE setStatsStore NOTIFY statsStoreChanged)
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    // The raw values of the steps with a progress mark, computed anew on every read.
    Q_PROPERTY(QVariantList progressSteps READ progressSteps NOTIFY marksChanged)

public:
    explicit OnboardingModel(QObject *parent = nullptr);

    [[nodiscard]] QObject *statsStore() const;
    void setStatsStore(QObject *store);
    [[nodiscard]] int step() const { return int(m_step); }
    [[nodiscard]] OnboardingView::Step currentStep() const { return m_step; }
    [[nodiscard]] QVariantList progressSteps() const;

    // Moves on from `from` to the next step not switched off; nothing when `from` is no longer the
    // current step (a page that is gone).
    Q_INVOKABLE void advance(int from);
    // Moves back from the current step to the one before it not switched off (none before welcome).
    Q_INVOKABLE void back();
    // Moves straight to `step`.
    Q_INVOKABLE void show(int step);
    // What the closing page shows: {sayIt, translation, voiceAgent, knowledgeBase}.
    Q_INVOKABLE QVariantMap finishVisibility() const;

Q_SIGNALS:
    void statsStoreChanged();
    void stepChanged();
    void marksChanged();

private:
    [[nodiscard]] std::optional<Entitlements> entitlements() const;

    QPointer<StatsStoring> m_stats;
    OnboardingView::Step m_step = OnboardingView::Step::welcome;
};
