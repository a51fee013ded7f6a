#include "window/MacNavigationRouter.h"

#include "core/Log.h"

MacNavigationRouter::MacNavigationRouter(QObject *parent) : QObject(parent) {}

void MacNavigationRouter::navigate(MacSidebarItem item)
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

void MacNavigationRouter::setModalItem(std::optional<MacSidebarItem> item)
{
    m_modalItem = item;
    Q_EMIT modalItemChanged();
}

void MacNavigationRouter::setDictionaryAddRequested(bool requested)
{
    if (m_dictionaryAddRequested == requested)
        return;
    m_dictionaryAddRequested = requested;
    Q_EMIT dictionaryAddRequestedChanged();
}

void MacNavigationRouter::setKnowledgeRequested(bool requested)
{
    if (m_knowledgeRequested == requested)
        return;
    m_knowledgeRequested = requested;
    Q_EMIT knowledgeRequestedChanged();
}

void MacNavigationRouter::navigateTo(const QString &raw)
{
    if (const auto item = sidebarItemFromRawValue(raw))
        navigate(*item);
}

void MacNavigationRouter::closeModal()
{
    qCInfo(lcApp).noquote() << "MAC-NAV modal=closed";
    setModalItem(std::nullopt);
}
