#pragma once

class MacLiveCaptionText;
class QQmlEngine;
class QQuickItem;

// Builds the view of the live-caption strip (180 × 28) that follows a caption text. The HUD hosts
// it in its caption panel. GUI thread.
class MacLiveCaptionView {
public:
    virtual ~MacLiveCaptionView() = default;
    // A new view over `model` from `engine`; none when it cannot be built. The caller owns it.
    virtual QQuickItem *make(QQmlEngine &engine, MacLiveCaptionText &model) = 0;
};
