#pragma once

#include "platform/windows/FloatingPanelSystem.h"

// X11: asks the server directly (Qt's own connection). On any other platform (offscreen, Wayland)
// there is no compositing to find and no hints to write.
class X11FloatingPanelSystem final : public FloatingPanelSystem {
public:
    [[nodiscard]] bool compositing() const override;
    void prepare(QWindow &window, bool listed) override;
    void orderBelow(QWindow &window, QWindow &sibling) override;
    [[nodiscard]] QList<Screen> screens() const override;
    [[nodiscard]] QPoint pointer() const override;
};
