#pragma once

#include "platform/notifications/CrossProcessNotifier.h"

#include <QStringList>

// Records what would have reached other processes.
class RecordingCrossProcessNotifier final : public CrossProcessNotifier {
public:
    QStringList posted;
    void post(const QString &name) override { posted.append(name); }
};
