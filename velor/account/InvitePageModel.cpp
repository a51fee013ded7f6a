/*
 * Connects the invite page to the shared invite store. Loading follows the sign-in state, and
 * copying builds the text from the loaded template, hands it to the copy service and sets a mark
 * that a timer removes.
 */
#include "account/InvitePageModel.h"

#include "account/AccountPageRules.h"
#include "account/AuthManaging.h"
#include "account/AccountPageServices.h"
#include "account/InviteStore.h"

#include "platform/time/Scheduler.h"

InvitePageModel::InvitePageModel(QObject *parent)
    : SignInPageModel(parent), m_store(AccountPageServices::current().invites)
{
}

QObject *InvitePageModel::store() const { return m_store.data(); }

QString InvitePageModel::statusText(const QString &status) { return InviteRules::statusText(status); }

void InvitePageModel::load()
{
    if (!m_store)
        return;
    if (signedIn())
        m_store->startLoad();
    else
        m_store->clearInvites();
}

void InvitePageModel::reload()
{
    if (m_store)
        m_store->startLoad();
}

void InvitePageModel::copyShareText(const QString &code)
{
    std::optional<QString> templateText;
    // Before a snapshot is loaded there is no template, and InviteRules::shareText() is given
    // none.
    if (m_store && m_store->snapshot())
        templateText = m_store->snapshot()->shareTextTemplate;
    const QString text = InviteRules::shareText(templateText, code);
    if (const auto &copy = AccountPageServices::current().copyText)
        copy(text);
    setCopiedCode(code);
    Scheduler::shared().after(kCopiedFor, this, [this, code] {
        // An older timer must not clear a newer mark: with A copied at 0 s and B at 1 s, A's timer
        // at 1.5 s finds B and leaves it.
        if (m_copiedCode == code)
            setCopiedCode(std::nullopt);
    });
}

void InvitePageModel::setCopiedCode(std::optional<QString> code)
{
    if (m_copiedCode == code)
        return;
    m_copiedCode = std::move(code);
    Q_EMIT copiedCodeChanged();
}
