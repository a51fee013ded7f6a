#pragma once

#include "window/NavigationRouting.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The main window's one navigation state: the primary page of the content area (`selection`),
// the page open in the modal card (`modalItem`, none for no card) and the one-shot requests that
// the library page open its add-word editor or show its knowledge mode. navigate() is the one routing rule; every launch
// starts at home with no modal page. GUI thread.
//
// QML sees the items by their raw values ("home" …; an empty `modalItem` is none).
class NavigationRouter : public QObject, public NavigationRouting {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application object owns the router")
    Q_PROPERTY(QString selection READ selectionRawValue WRITE navigateTo NOTIFY selectionChanged)
    Q_PROPERTY(QString modalItem READ modalItemRawValue NOTIFY modalItemChanged)
    Q_PROPERTY(bool dictionaryAddRequested READ dictionaryAddRequested WRITE setDictionaryAddRequested NOTIFY
                   dictionaryAddRequestedChanged)
    Q_PROPERTY(bool knowledgeRequested READ knowledgeRequested WRITE setKnowledgeRequested NOTIFY knowledgeRequestedChanged)

public:
    explicit NavigationRouter(QObject *parent = nullptr);

    [[nodiscard]] SidebarItem selection() const { return m_selection; }
    [[nodiscard]] std::optional<SidebarItem> modalItem() const { return m_modalItem; }
    [[nodiscard]] bool dictionaryAddRequested() const { return m_dictionaryAddRequested; }
    [[nodiscard]] bool knowledgeRequested() const { return m_knowledgeRequested; }

    // A primary item: selection := item, then modalItem := none, both announced even when
    // nothing changes. Any other item: modalItem := item, selection unchanged.
    void navigate(SidebarItem item) override;
    void setDictionaryAddRequested(bool requested) override;
    void setKnowledgeRequested(bool requested) override;

    // The same by raw value; an unknown raw value moves nothing.
    Q_INVOKABLE void navigateTo(const QString &raw);
    // The modal card's close button and Escape.
    Q_INVOKABLE void closeModal();

    [[nodiscard]] QString selectionRawValue() const { return rawValue(m_selection); }
    [[nodiscard]] QString modalItemRawValue() const { return m_modalItem ? rawValue(*m_modalItem) : QString(); }

Q_SIGNALS:
    void selectionChanged();
    void modalItemChanged();
    void dictionaryAddRequestedChanged();
    void knowledgeRequestedChanged();

private:
    void setModalItem(std::optional<SidebarItem> item);

    SidebarItem m_selection = SidebarItem::home;
    std::optional<SidebarItem> m_modalItem;
    bool m_dictionaryAddRequested = false;
    bool m_knowledgeRequested = false;
};
