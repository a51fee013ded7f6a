#pragma once

#include "remoteconfig/Entitlements.h"

#include <optional>

// What the tour's closing page shows of the items tied to a feature switch: each is shown unless
// its switch is off. "sayIt" governs the ask key row, the reply row, the examples box and the
// image capability together.
struct OnboardingFinishVisibility {
    bool sayIt = true;
    bool translation = true;
    bool voiceAgent = true;
    bool knowledgeBase = true;

    [[nodiscard]] static OnboardingFinishVisibility from(const std::optional<Entitlements> &entitlements)
    {
        const auto shown = [&](ServerFeature feature) {
            return Entitlements::featureState(feature, entitlements) != ServerFeatureState::off;
        };
        return {shown(ServerFeature::sayIt), shown(ServerFeature::translation), shown(ServerFeature::voiceAgent),
                shown(ServerFeature::knowledgeBase)};
    }
};
