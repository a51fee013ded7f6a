#pragma once

#include "personas/MacSoulsStoring.h"

// Stands in for MacSoulsStore until personas are built: no personas.
class StandInSoulsStore final : public MacSoulsStoring {
public:
    void loadCached() override {}
    [[nodiscard]] QList<Soul> allSouls() const override { return {}; }
    void activate(const QString &) override {}
};
