#pragma once

#include "speech/MacLiveCaptionView.h"

// Until the streaming caption line comes: the caption as one plain line on a dark strip, its
// newest words kept in view.
class StandInLiveCaptionView final : public MacLiveCaptionView {
public:
    QQuickItem *make(QQmlEngine &engine, MacLiveCaptionText &model) override;
};
