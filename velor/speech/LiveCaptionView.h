#pragma once

class LiveCaptionText;
class QQmlEngine;
class QQuickItem;

// The live caption view (180 × 28) over a caption text, as the HUD hosts it in its caption panel.
// GUI thread.
namespace LiveCaptionView {
// A new view over `model` from `engine`; none when it cannot be built. The caller owns it.
[[nodiscard]] QQuickItem *make(QQmlEngine &engine, LiveCaptionText &model);
} // namespace LiveCaptionView
