/*
 * Decides the tour's path by scanning the list of allSteps(). isSwitchedOff() joins a step's
 * feature with the account's table, and nextStep(), previousStep() and progressSteps() all ask it,
 * so navigation and marks follow the same rule. Nothing here remembers the current step; callers
 * pass it in.
 */
#include "onboarding/OnboardingView.h"

namespace OnboardingView {

const QList<Step> &allSteps()
{
    // The order must match the enum's values, since stepFromRawValue() uses the raw value as an
    // index: 3 gives ask.
    static const QList<Step> steps{Step::welcome, Step::permissions, Step::dictate,
                                   Step::ask,     Step::translate,   Step::write,
                                   Step::reply,   Step::introVoiceAgent, Step::finish};
    return steps;
}

std::optional<Step> stepFromRawValue(int rawValue)
{
    if (rawValue < 0 || rawValue >= allSteps().size())
        return std::nullopt;
    return allSteps().at(rawValue);
}

std::optional<ServerFeature> featureKey(Step step)
{
    switch (step) {
    case Step::ask:
    case Step::write:
    case Step::reply:
        return ServerFeature::sayIt;
    case Step::translate:
        return ServerFeature::translation;
    case Step::introVoiceAgent:
        return ServerFeature::voiceAgent;
    case Step::welcome:
    case Step::permissions:
    case Step::dictate:
    case Step::finish:
        break;
    }
    return std::nullopt;
}

bool isSwitchedOff(Step step, const std::optional<Entitlements> &entitlements)
{
    const auto feature = featureKey(step);
    if (!feature || !entitlements || !entitlements->features)
        return false;
    const auto found = entitlements->features->find(serverFeatureKey(*feature));
    return found != entitlements->features->end() && found->second == QLatin1String("off");
}

Step nextStep(Step from, const std::optional<Entitlements> &entitlements)
{
    const QList<Step> &steps = allSteps();
    // With sayIt off, dictate (index 2) skips ask at 3 and yields translate at 4. From finish the
    // loop starts at 9 and does not run.
    for (qsizetype i = steps.indexOf(from) + 1; i < steps.size(); ++i) {
        if (!isSwitchedOff(steps.at(i), entitlements))
            return steps.at(i);
    }
    return Step::finish;
}

Step previousStep(Step from, const std::optional<Entitlements> &entitlements)
{
    const QList<Step> &steps = allSteps();
    // From welcome the loop starts at -1 and does not run, so welcome is returned.
    for (qsizetype i = steps.indexOf(from) - 1; i >= 0; --i) {
        if (!isSwitchedOff(steps.at(i), entitlements))
            return steps.at(i);
    }
    return Step::welcome;
}

QList<Step> progressSteps(Step current, const std::optional<Entitlements> &entitlements)
{
    QList<Step> marks;
    for (Step step : allSteps()) {
        // The current step keeps its mark even when switched off: with only sayIt off and ask
        // current, seven marks remain, without write and reply.
        if (step == current || !isSwitchedOff(step, entitlements))
            marks << step;
    }
    return marks;
}

} // namespace OnboardingView
