/*
 * Holds one yes-or-no question with its translated texts and wakes the coroutine waiting for the
 * reply. The first answer wins, whether it comes from confirm(), keep() or the destructor, and
 * later ones are ignored.
 */
#include "settings/HistoryRetentionConfirmation.h"

#include "app/L10n.h"
#include "core/Async.h"

HistoryRetentionConfirmation::HistoryRetentionConfirmation(QString periodLabel, int entryCount, QObject *parent)
    : QObject(parent)
    , m_periodLabel(std::move(periodLabel))
    , m_entryCount(entryCount)
    , m_state(std::make_shared<HistoryRetentionConfirmationState>())
{
}

HistoryRetentionConfirmation::~HistoryRetentionConfirmation()
{
    if (!m_state->answer)
        answer(false);
}

QString HistoryRetentionConfirmation::messageText() const
{
    return L10n::format(QStringLiteral("要删除更早的历史记录吗？"));
}

QString HistoryRetentionConfirmation::informativeText() const
{
    return L10n::format(QStringLiteral("其他设备把历史保留期改成了「{0}」，这台设备上会删除 {1} 条更早的记录。"),
                        {periodLabel(), m_entryCount});
}

QString HistoryRetentionConfirmation::confirmButtonTitle() const
{
    return L10n::format(QStringLiteral("删除并同步"));
}

QString HistoryRetentionConfirmation::keepButtonTitle() const
{
    return L10n::format(QStringLiteral("保留本机设置"));
}

QString HistoryRetentionConfirmation::periodLabel() const
{
    return L10n::format(m_periodLabel);
}

void HistoryRetentionConfirmation::answer(bool confirmed)
{
    if (m_state->answer)
        return;
    m_state->answer = confirmed;
    // The exchange empties the slot, so the handle is resumed once, and there is room for one
    // waiter at a time. The posted lambda captures the handle and not this, so it still works when
    // the destructor gave the answer.
    if (const auto waiter = std::exchange(m_state->waiter, {}))
        Async::postToGuiThread([waiter] { waiter.resume(); });
    Q_EMIT answeredChanged();
}
