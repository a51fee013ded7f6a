#pragma once

#include "dialog/VoiceDialogPresenting.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class FloatingHUDPanel;
class VoiceDialogController;
class QQmlEngine;
class QQuickWindow;

// The floating window of the live voice dialog, at most one: show() opens it with a fresh
// controller and the dialog view (which begins the dialog once it is on screen), close() hangs up
// and removes it. The window floats above other applications on every desktop and shows without
// taking the keyboard focus, so the application the user works in stays in front and the
// assistant's actions reach it. It takes the focus when the user clicks it or switches to it (it
// is listed in the window switcher): then Tab, Space and Return work its controls, and Escape
// closes the card or the phrasings, or else the dialog. GUI thread.
class VoiceDialogWindow final : public QObject, public VoiceDialogPresenting {
    Q_OBJECT

public:
    static constexpr int kWidth = 440;
    static constexpr int kHeight = 640;

    using ControllerFactory = std::function<std::unique_ptr<VoiceDialogController>()>;
    explicit VoiceDialogWindow(ControllerFactory makeController, QObject *parent = nullptr);
    ~VoiceDialogWindow() override;

    [[nodiscard]] bool hasPanel() const override { return m_panel != nullptr; }
    void show() override;
    void close() override;

    [[nodiscard]] QQuickWindow *panel() const;
    [[nodiscard]] VoiceDialogController *controller() const { return m_controller.get(); }

    // The window's top-left corner on a screen whose available area is `available`: centred
    // horizontally, its centre 120 px above the middle, its top never above the area's top.
    [[nodiscard]] static QPoint placement(const QRect &available);

private Q_SLOTS:
    void closeFromView() { close(); }

private:
    ControllerFactory m_makeController;
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<FloatingHUDPanel> m_panel;
    std::unique_ptr<VoiceDialogController> m_controller;
};
