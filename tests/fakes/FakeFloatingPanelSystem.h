#pragma once

#include "platform/windows/FloatingPanelSystem.h"

#include <QWindow>

#include <utility>

// A window system for floating panels that a test sets up: compositing on or off, the screens and
// the pointer. Installed as the shared one while it lives.
class FakeFloatingPanelSystem final : public FloatingPanelSystem {
public:
    FakeFloatingPanelSystem() { FloatingPanelSystem::setShared(this); }
    ~FakeFloatingPanelSystem() override { FloatingPanelSystem::setShared(nullptr); }
    FakeFloatingPanelSystem(const FakeFloatingPanelSystem &) = delete;
    FakeFloatingPanelSystem &operator=(const FakeFloatingPanelSystem &) = delete;

    [[nodiscard]] bool compositing() const override { return compositingOn; }
    void prepare(QWindow &, bool) override { ++prepared; }
    void orderBelow(QWindow &window, QWindow &sibling) override { orderedBelow.append(std::pair<QWindow *, QWindow *>(&window, &sibling)); }
    [[nodiscard]] QList<Screen> screens() const override { return screenList; }
    [[nodiscard]] QPoint pointer() const override { return pointerAt; }

    bool compositingOn = true;
    int prepared = 0;
    QList<std::pair<QWindow *, QWindow *>> orderedBelow; // (window, sibling) per restack
    QList<Screen> screenList{{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 860)}};
    QPoint pointerAt{700, 400};
};
