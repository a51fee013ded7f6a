#pragma once

#include "remoteconfig/Entitlements.h"

#include <QList>

#include <optional>

// The rules of the onboarding tour (OnboardingTour.qml over OnboardingModel): its nine steps
// in tour order, which of them the account's feature switches pass over, and the progress marks.
namespace OnboardingView {

enum class Step { welcome = 0, permissions, dictate, ask, translate, write, reply, introVoiceAgent, finish };

// The nine steps in tour order.
[[nodiscard]] const QList<Step> &allSteps();
// The step of a raw value 0…8; none outside.
[[nodiscard]] std::optional<Step> stepFromRawValue(int rawValue);
// The server feature of the action a step demonstrates: ask, write and reply "sayIt", translate
// "translation", introVoiceAgent "voiceAgent"; none for the others.
[[nodiscard]] std::optional<ServerFeature> featureKey(Step step);
// Only an explicit "off" for the step's feature switches it off; no record, no table, an empty
// table, a missing key or any other value keep it.
[[nodiscard]] bool isSwitchedOff(Step step, const std::optional<Entitlements> &entitlements);
// The step after `from`: the next in tour order that is not switched off (finish at the latest;
// finish stays finish).
[[nodiscard]] Step nextStep(Step from, const std::optional<Entitlements> &entitlements);
// The step before `from` (Escape goes back one): the previous in tour order that is not switched
// off (welcome at the earliest; welcome stays welcome).
[[nodiscard]] Step previousStep(Step from, const std::optional<Entitlements> &entitlements);
// The steps that get a progress mark: every step not switched off, and `current` always.
[[nodiscard]] QList<Step> progressSteps(Step current, const std::optional<Entitlements> &entitlements);

} // namespace OnboardingView
