#include "dialog/VoiceDialogWindow.h"

#include "dialog/VoiceDialogController.h"

#include "app/L10n.h"
#include "core/Log.h"
#include "hud/FloatingHUDPanel.h"

#include "platform/windows/FloatingPanelSystem.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <algorithm>
#include <cmath>

VoiceDialogWindow::VoiceDialogWindow(ControllerFactory makeController, QObject *parent)
    : QObject(parent), m_makeController(std::move(makeController))
{
}

VoiceDialogWindow::~VoiceDialogWindow()
{
    close();
    delete m_panel.data();
}

QQuickWindow *VoiceDialogWindow::panel() const { return m_panel; }

QPoint VoiceDialogWindow::placement(const QRect &available)
{
    const double midX = available.x() + available.width() / 2.0;
    const double midY = available.y() + available.height() / 2.0;
    // On a screen too low for that the window starts at the top of the available area, so its
    // header (which drags it) is always on screen.
    const int top = int(std::lround(midY - 120 - kHeight / 2.0));
    return {int(std::lround(midX - kWidth / 2.0)), std::max(top, available.y())};
}

void VoiceDialogWindow::show()
{
    if (m_panel)
        return;
    m_controller = m_makeController();
    if (!m_controller)
        return;
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
    }
    auto *panel = new FloatingHUDPanel(FloatingHUDPanel::Input::receivesMouse, nullptr, FloatingHUDPanel::Focus::whenChosen);
    // The window is what a screen reader names as the focus comes into the dialog.
    panel->setTitle(L10n::format(QStringLiteral("Lumaro 语音对话")));
    panel->onEscape = [this] {
        VoiceDialogViewModel *model = m_controller ? m_controller->viewModel() : nullptr;
        if (model && (model->hasCard() || model->hasOptions() || model->optionsPending()))
            m_controller->dismissOverlays();
        else
            QMetaObject::invokeMethod(this, &VoiceDialogWindow::close, Qt::QueuedConnection);
    };
    QQmlComponent component(m_engine.get());
    component.setData("import Velor\nVoiceDialogView {}\n", QUrl(QStringLiteral("qrc:/dialog/VoiceDialogWindowRoot.qml")));
    QObject *created = component.createWithInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue(m_controller.get())},
         {QStringLiteral("viewModel"), QVariant::fromValue(m_controller->viewModel())},
         {QStringLiteral("width"), kWidth},
         {QStringLiteral("height"), kHeight}});
    auto *root = qobject_cast<QQuickItem *>(created);
    if (!root) {
        qCCritical(lcVoice).noquote() << "window: view failed" << component.errorString();
        delete created;
        panel->resize(kWidth, kHeight);
    } else {
        // The view's close button; queued, as closing takes the view down.
        connect(root, SIGNAL(closeRequested()), this, SLOT(closeFromView()), Qt::QueuedConnection);
        panel->setContent(root);
    }

    const QList<FloatingPanelSystem::Screen> screens = FloatingPanelSystem::shared().screens();
    if (!screens.isEmpty())
        panel->setPosition(placement(screens.constFirst().available));
    m_panel = panel;
    panel->orderFrontRegardless();
    qCInfo(lcVoice).noquote() << "window: shown";
}

void VoiceDialogWindow::close()
{
    if (m_panel && m_panel->content())
        m_panel->content()->setProperty("ending", true);
    if (m_controller)
        m_controller->hangUp();
    if (m_panel) {
        m_panel->closePanel();
        qCInfo(lcVoice).noquote() << "window: closed";
    }
    m_panel = nullptr;
    // The view lets go of the controller with its panel, on the next turn of the event loop.
    if (m_controller)
        m_controller.release()->deleteLater();
}
