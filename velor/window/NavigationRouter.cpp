/*
 * Holds the selected page, the optional modal page and two request flags, and announces changes
 * through signals. navigate() sends a primary item to the selection and clears the modal page; any
 * other item only replaces the modal page. navigateTo() parses raw text and then takes the same
 * path.
 */
#include "window/NavigationRouter.h"

#include "core/Log.h"

NavigationRouter::NavigationRouter(QObject *parent) : QObject(parent) {}

void NavigationRouter::navigate(SidebarItem item)
{
    qCInfo(lcApp).noquote() << "MAC-NAV to=" + rawValue(item);
    if (isPrimary(item)) {
        // Observers see the page switch first and the modal close second, even without a change.
        m_selection = item;
        Q_EMIT selectionChanged();
        setModalItem(std::nullopt);
        return;
    }
    setModalItem(item);
}

// Emits without comparing, so asking for the page that is already open still notifies observers.
void NavigationRouter::setModalItem(std::optional<SidebarItem> item)
{
    m_modalItem = item;
    Q_EMIT modalItemChanged();
}

void NavigationRouter::setDictionaryAddRequested(bool requested)
{
    // Unlike the modal page, an unchanged flag stays silent, so a repeated request is announced
    // only if the flag was set back to false in between.
    if (m_dictionaryAddRequested == requested)
        return;
    m_dictionaryAddRequested = requested;
    Q_EMIT dictionaryAddRequestedChanged();
}

void NavigationRouter::setKnowledgeRequested(bool requested)
{
    if (m_knowledgeRequested == requested)
        return;
    m_knowledgeRequested = requested;
    Q_EMIT knowledgeRequestedChanged();
}

void NavigationRouter::navigateTo(const QString &raw)
{
    if (const auto item = sidebarItemFromRawValue(raw))
        navigate(*item);
}

void NavigationRouter::closeModal()
{
    qCInfo(lcApp).noquote() << "MAC-NAV modal=closed";
    setModalItem(std::nullopt);
}
