#include "account/MacBindSheetModel.h"

#include "account/AccountPageRules.h"
#include "account/MacAuthManager.h"
#include "account/MacSignInFlow.h"
#include "app/L10n.h"
#include "core/Async.h"
#include "window/MacStatsStoring.h"

#include "platform/notifications/NotificationCenter.h"

#include <chrono>

MacBindSheetModel::MacBindSheetModel(QObject *parent) : QObject(parent) {}

QObject *MacBindSheetModel::authManagerObject() const { return m_auth.data(); }

void MacBindSheetModel::setAuthManagerObject(QObject *object) { setAuthManager(qobject_cast<MacAuthManager *>(object)); }

void MacBindSheetModel::setKind(const QString &kind)
{
    const bool phone = kind == QLatin1String("phone");
    if (phone == m_phone)
        return;
    m_phone = phone;
    Q_EMIT kindChanged();
    Q_EMIT inputChanged();
}

void MacBindSheetModel::setMode(const QString &mode)
{
    const bool change = mode == QLatin1String("change");
    if (change == m_change)
        return;
    m_change = change;
    Q_EMIT kindChanged();
}

void MacBindSheetModel::setInput(const QString &value)
{
    if (m_input == value)
        return;
    m_input = value;
    Q_EMIT inputChanged();
}

void MacBindSheetModel::setCode(const QString &value)
{
    if (m_code == value)
        return;
    m_code = value;
    Q_EMIT inputChanged();
}

bool MacBindSheetModel::inputValid() const
{
    return m_phone ? BindInputRules::normalizedPhone(m_input).has_value() : BindInputRules::isEmailValid(m_input);
}

bool MacBindSheetModel::codeComplete() const { return BindInputRules::isCodeComplete(m_code); }

QString MacBindSheetModel::target() const
{
    const QString trimmed = MacSignInFlow::trimmedWhiteSpace(m_input);
    return m_phone ? BindInputRules::normalizedPhone(m_input).value_or(trimmed) : trimmed;
}

std::optional<QString> MacBindSheetModel::sentInput() const
{
    if (m_phone)
        return BindInputRules::normalizedPhone(m_input);
    return MacSignInFlow::trimmedWhiteSpace(m_input).toLower();
}

QString MacBindSheetModel::mergeMessage() const
{
    if (!m_pendingMerge)
        return {};
    const QString key = m_phone ? QStringLiteral("该手机号已有一个 Velor 账号（{0} 条记忆、{1} 个常用语）。此操作不可撤销。")
                                : QStringLiteral("该邮箱已有一个 Velor 账号（{0} 条记忆、{1} 个常用语）。此操作不可撤销。");
    return L10n::format(key, {L10n::formatNumber(m_pendingMerge->memories), L10n::formatNumber(m_pendingMerge->phrases)});
}

QString MacBindSheetModel::title() const
{
    if (m_phone)
        return L10n::format(m_change ? QStringLiteral("更换手机号") : QStringLiteral("绑定手机号"));
    return L10n::format(m_change ? QStringLiteral("更换邮箱") : QStringLiteral("绑定邮箱"));
}

QString MacBindSheetModel::hint() const
{
    if (m_phone)
        return L10n::format(m_change ? QStringLiteral("更换后，新手机号将取代原手机号登录方式。")
                                     : QStringLiteral("绑定后，这个手机号也能登录到当前账号。"));
    return L10n::format(m_change ? QStringLiteral("更换后，新邮箱将取代原邮箱登录方式。")
                                 : QStringLiteral("绑定后，这个邮箱也能登录到当前账号。常用于 Apple 隐藏邮箱或换用其他邮箱。"));
}

QString MacBindSheetModel::placeholder() const
{
    return m_phone ? QStringLiteral("138 0000 0000") : QStringLiteral("name@example.com");
}

QString MacBindSheetModel::confirmationHint() const
{
    return L10n::format(m_phone ? QStringLiteral("以后用这个手机号也能登录到当前账号。")
                                : QStringLiteral("以后用这个邮箱也能登录到当前账号。"));
}

namespace {

// A bind runs to its end after the sheet closed; only its effect on the sheet is dropped.
QCoro::Task<> finishBind(QPointer<MacBindSheetModel> sheet, QCoro::Task<std::optional<MacBindOutcome>> request,
    std::function<void(const MacBindOutcome &)> done)
{
    const std::optional<MacBindOutcome> outcome = co_await std::move(request);
    if (!outcome)
        co_return;
    // The account record changed whether or not the sheet is still up.
    if (outcome->isBound())
        NotificationCenter::defaultCenter().post(kVelorMacUsageDidChange);
    if (sheet)
        done(*outcome);
}

} // namespace

void MacBindSheetModel::sendCode()
{
    const std::optional<QString> target = sentInput();
    if (!m_auth || !target)
        return;
    QCoro::Task<bool> request = m_phone ? m_auth->requestPhoneCode(*target) : m_auth->requestEmailCode(*target);
    Async::spawn(finishCodeRequest<MacBindSheetModel>(this, std::move(request), [this](bool sent) { sent ? codeSent() : sendFailed(); }),
        "requestBindCode");
}

void MacBindSheetModel::submitInput()
{
    if (inputValid())
        sendCode();
}

void MacBindSheetModel::codeSent()
{
    if (!m_codeStep) {
        m_codeStep = true;
        Q_EMIT stepChanged();
    }
    m_countdowns.codeSent();
    m_ticks.wake();
    Q_EMIT countdownsChanged();
}

void MacBindSheetModel::sendFailed()
{
    if (m_countdowns.sendRefused(m_auth ? m_auth->sendRetryAfter() : 0)) {
        m_ticks.wake();
        Q_EMIT countdownsChanged();
    }
}

void MacBindSheetModel::bind(bool confirmMerge)
{
    const std::optional<QString> target = sentInput();
    if (!m_auth || !target)
        return;
    QCoro::Task<std::optional<MacBindOutcome>> request = m_phone ? m_auth->bindPhone(*target, m_code, confirmMerge)
                                                                 : m_auth->bindEmail(*target, m_code, confirmMerge);
    Async::spawn(finishBind(this, std::move(request),
                     [this](const MacBindOutcome &outcome) {
                         if (outcome.isBound())
                             bound();
                         else
                             mergeNeeded(*outcome.mergePreview());
                     }),
        "bindMethod");
}

void MacBindSheetModel::codeCompleted()
{
    if (codeComplete())
        bind(false);
}

void MacBindSheetModel::bound()
{
    if (m_succeeded)
        return;
    m_succeeded = true;
    Q_EMIT succeededChanged();
}

void MacBindSheetModel::mergeNeeded(MergePreview preview)
{
    m_pendingMerge = preview;
    Q_EMIT mergeChanged();
}

void MacBindSheetModel::confirmMerge()
{
    m_pendingMerge.reset();
    Q_EMIT mergeChanged();
    bind(true);
}

void MacBindSheetModel::cancelMerge()
{
    if (!m_pendingMerge)
        return;
    m_pendingMerge.reset();
    Q_EMIT mergeChanged();
}

void MacBindSheetModel::goBack()
{
    if (m_auth)
        m_auth->setLastErrorMessage(std::nullopt);
    setCode(QString());
    if (m_codeStep) {
        m_codeStep = false;
        Q_EMIT stepChanged();
    }
}

void MacBindSheetModel::appear()
{
    Scheduler::shared().after(std::chrono::milliseconds(0), this, [this] { Q_EMIT focusInputRequested(); });
}
