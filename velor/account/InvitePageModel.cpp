#include "account/MacInvitePageModel.h"

#include "account/AccountPageRules.h"
#include "account/MacAuthManaging.h"
#include "account/MacAccountPageServices.h"
#include "account/MacInviteStore.h"

#include "platform/time/Scheduler.h"

MacInvitePageModel::MacInvitePageModel(QObject *parent)
    : MacSignInPageModel(parent), m_store(MacAccountPageServices::current().invites)
{
}

QObject *MacInvitePageModel::store() const { return m_store.data(); }

QString MacInvitePageModel::statusText(const QString &status) { return InviteRules::statusText(status); }

void MacInvitePageModel::load()
{
    if (!m_store)
        return;
    if (signedIn())
        m_store->startLoad();
    else
        m_store->clearInvites();
}

void MacInvitePageModel::reload()
{
    if (m_store)
        m_store->startLoad();
}

void MacInvitePageModel::copyShareText(const QString &code)
{
    std::optional<QString> templateText;
    if (m_store && m_store->snapshot())
        templateText = m_store->snapshot()->shareTextTemplate;
    const QString text = InviteRules::shareText(templateText, code);
    if (const auto &copy = MacAccountPageServices::current().copyText)
        copy(text);
    setCopiedCode(code);
    Scheduler::shared().after(kCopiedFor, this, [this, code] {
        if (m_copiedCode == code)
            setCopiedCode(std::nullopt);
    });
}

void MacInvitePageModel::setCopiedCode(std::optional<QString> code)
{
    if (m_copiedCode == code)
        return;
    m_copiedCode = std::move(code);
    Q_EMIT copiedCodeChanged();
}
