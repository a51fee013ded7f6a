#pragma once

#include "delivery/ClipboardCloud.h"

// Stands in for the clipboard library until it is built: never active, so copies are not read.
class StandInClipboardCloud final : public ClipboardCloud {
public:
    void requestSync() override {}
    [[nodiscard]] bool hasActiveGrant() override { return false; }
    void capture(const QString &, qint64) override {}
};
