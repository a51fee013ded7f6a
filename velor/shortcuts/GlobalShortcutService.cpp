/*
 * Passes the application shell's shortcut calls on to a GlobalShortcutManager and turns its
 * bindings into display text. The service owns both the keyboard and the manager, which is built
 * on a reference to that keyboard. Changes travel the other way as signals, which the constructor
 * relays as the service's own.
 */
#include "shortcuts/GlobalShortcutService.h"

#include "shortcuts/GlobalShortcutManager.h"

#include "platform/keyboard/GlobalKeyboard.h"

// keyboard must not be null, as it is dereferenced at once. m_keyboard is declared before
// m_manager, so it is already filled when the manager is built from it.
GlobalShortcutService::GlobalShortcutService(std::unique_ptr<GlobalKeyboard> keyboard, SessionEvents &session)
    : m_keyboard(std::move(keyboard)), m_manager(std::make_unique<GlobalShortcutManager>(*m_keyboard, session))
{
    connect(m_manager.get(), &GlobalShortcutManager::shortcutsChanged, this, &ShortcutManaging::shortcutsChanged);
    connect(m_manager.get(), &GlobalShortcutManager::heldActionChanged, this, &ShortcutManaging::heldActionChanged);
}

GlobalShortcutService::~GlobalShortcutService()
{
    // The manager goes first, while the keyboard it refers to still exists.
    m_manager.reset();
}

void GlobalShortcutService::start(std::function<void(ShortcutAction)> onAction)
{
    m_manager->start(std::move(onAction));
}

void GlobalShortcutService::bindFeatureOffActions(ShortcutFeatureSource &source)
{
    m_manager->bindFeatureOffActions(source);
}

void GlobalShortcutService::setCallbacks(ShortcutCallbacks callbacks)
{
    // The six hooks are replaced as a set: a callback left empty in the argument overwrites the
    // one set before.
    m_manager->onHoldFinish = std::move(callbacks.onHoldFinish);
    m_manager->onHoldCancel = std::move(callbacks.onHoldCancel);
    m_manager->onSessionCancel = std::move(callbacks.onSessionCancel);
    m_manager->canStartHold = std::move(callbacks.canStartHold);
    m_manager->onShortcutKeysDown = std::move(callbacks.onShortcutKeysDown);
    m_manager->onShortcutKeysUp = std::move(callbacks.onShortcutKeysUp);
}

void GlobalShortcutService::refreshAuthorizationStatus()
{
    m_manager->refreshAuthorizationStatus();
}

QStringList GlobalShortcutService::bindingTexts(ShortcutAction action) const
{
    QStringList texts;
    const auto bindings = m_manager->bindings(action);
    for (const auto &shortcut : bindings)
        texts << shortcut.displayName();
    return texts;
}

ShortcutMap GlobalShortcutService::shortcuts() const
{
    return m_manager->shortcuts();
}

std::optional<QString> GlobalShortcutService::pressedBindingText(ShortcutAction action) const
{
    if (const std::optional<KeyboardShortcut> binding = m_manager->pressedBinding(action))
        return binding->displayName();
    return std::nullopt;
}

std::optional<ShortcutAction> GlobalShortcutService::heldAction() const
{
    return m_manager->heldAction();
}
