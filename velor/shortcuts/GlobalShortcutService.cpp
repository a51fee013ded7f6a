#include "shortcuts/MacGlobalShortcutService.h"

#include "shortcuts/MacGlobalShortcutManager.h"

#include "platform/keyboard/GlobalKeyboard.h"

MacGlobalShortcutService::MacGlobalShortcutService(std::unique_ptr<GlobalKeyboard> keyboard, SessionEvents &session)
    : m_keyboard(std::move(keyboard)), m_manager(std::make_unique<MacGlobalShortcutManager>(*m_keyboard, session))
{
    connect(m_manager.get(), &MacGlobalShortcutManager::shortcutsChanged, this, &MacShortcutManaging::shortcutsChanged);
}

MacGlobalShortcutService::~MacGlobalShortcutService()
{
    m_manager.reset();
}

void MacGlobalShortcutService::start(std::function<void(MacShortcutAction)> onAction)
{
    m_manager->start(std::move(onAction));
}

void MacGlobalShortcutService::bindFeatureOffActions(MacShortcutFeatureSource &source)
{
    m_manager->bindFeatureOffActions(source);
}

void MacGlobalShortcutService::setCallbacks(MacShortcutCallbacks callbacks)
{
    m_manager->onHoldFinish = std::move(callbacks.onHoldFinish);
    m_manager->onHoldCancel = std::move(callbacks.onHoldCancel);
    m_manager->onSessionCancel = std::move(callbacks.onSessionCancel);
    m_manager->canStartHold = std::move(callbacks.canStartHold);
}

void MacGlobalShortcutService::refreshAuthorizationStatus()
{
    m_manager->refreshAuthorizationStatus();
}

QStringList MacGlobalShortcutService::bindingTexts(MacShortcutAction action) const
{
    QStringList texts;
    const auto bindings = m_manager->bindings(action);
    for (const auto &shortcut : bindings)
        texts << shortcut.displayName();
    return texts;
}

MacShortcutMap MacGlobalShortcutService::shortcuts() const
{
    return m_manager->shortcuts();
}

std::optional<MacShortcutAction> MacGlobalShortcutService::heldAction() const
{
    return m_manager->heldAction();
}
