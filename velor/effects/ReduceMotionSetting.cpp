#include "effects/ReduceMotionSetting.h"

#include "platform/accessibility/ReduceMotion.h"

ReduceMotionSetting::ReduceMotionSetting(QObject *parent) : QObject(parent)
{
    connect(&ReduceMotion::shared(), &ReduceMotion::reducedChanged, this, &ReduceMotionSetting::reducedChanged);
}

bool ReduceMotionSetting::isReduced() const { return ReduceMotion::shared().isReduced(); }
