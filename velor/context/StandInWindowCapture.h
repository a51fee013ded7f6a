#pragma once

#include "context/MacWindowCapturing.h"

// Stands in for the window screenshot until the ask context is built: never a picture.
class StandInWindowCapture final : public MacWindowCapturing {
public:
    QCoro::Task<std::optional<QString>> captureFrontmostWindowImage(std::optional<qint32>, int, double) override
    {
        co_return std::nullopt;
    }
};
