/*
 * Drives a two-stage form that attaches an e-mail address or phone number to the signed-in
 * account. sendCode() asks the auth manager for a code, and its success opens the code stage;
 * bind() then submits input and code, and the outcome leads to the success state or to a merge
 * question, whose confirmation runs bind() again with the merge allowed. Both requests are
 * coroutines guarded by a QPointer, so their results reach the form only while it exists. The
 * phone flag decides how the input is normalised, which manager call is made and which texts are
 * shown.
 */
#include "account/BindSheetModel.h"

#include "account/AccountPageRules.h"
#include "account/AuthManager.h"
#include "account/SignInFlow.h"
#include "app/L10n.h"
#include "core/Async.h"
#include "window/StatsStoring.h"

#include "platform/notifications/NotificationCenter.h"

#include <chrono>

BindSheetModel::BindSheetModel(QObject *parent) : QObject(parent) {}

QObject *BindSheetModel::authManagerObject() const { return m_auth.data(); }

void BindSheetModel::setAuthManagerObject(QObject *object) { setAuthManager(qobject_cast<AuthManager *>(object)); }

void BindSheetModel::setKind(const QString &kind)
{
    // Any value but "phone" selects e-mail.
    const bool phone = kind == QLatin1String("phone");
    if (phone == m_phone)
        return;
    m_phone = phone;
    Q_EMIT kindChanged();
    // Validity and target are computed from the unchanged text under the new kind's rules, so
    // bindings to them must be read again too.
    Q_EMIT inputChanged();
}

void BindSheetModel::setMode(const QString &mode)
{
    const bool change = mode == QLatin1String("change");
    if (change == m_change)
        return;
    m_change = change;
    Q_EMIT kindChanged();
}

void BindSheetModel::setInput(const QString &value)
{
    if (m_input == value)
        return;
    m_input = value;
    Q_EMIT inputChanged();
}

void BindSheetModel::setCode(const QString &value)
{
    if (m_code == value)
        return;
    m_code = value;
    Q_EMIT inputChanged();
}

bool BindSheetModel::inputValid() const
{
    return m_phone ? BindInputRules::normalizedPhone(m_input).has_value() : BindInputRules::isEmailValid(m_input);
}

bool BindSheetModel::codeComplete() const { return BindInputRules::isCodeComplete(m_code); }

QString BindSheetModel::target() const
{
    const QString trimmed = SignInFlow::trimmedWhiteSpace(m_input);
    return m_phone ? BindInputRules::normalizedPhone(m_input).value_or(trimmed) : trimmed;
}

std::optional<QString> BindSheetModel::sentInput() const
{
    if (m_phone)
        return BindInputRules::normalizedPhone(m_input);
    // An address is not validated here, so the caller gets a value even for unusable text;
    // submitInput() is what checks inputValid() first.
    return SignInFlow::trimmedWhiteSpace(m_input).toLower();
}

QString BindSheetModel::mergeMessage() const
{
    if (!m_pendingMerge)
        return {};
    const QString key = m_phone ? QStringLiteral("该手机号已有一个 Velor 账号（{0} 条记忆、{1} 个常用语）。此操作不可撤销。")
                                : QStringLiteral("该邮箱已有一个 Velor 账号（{0} 条记忆、{1} 个常用语）。此操作不可撤销。");
    // The order of the arguments matters: {0} is the memories and {1} the phrases, so counts of 12
    // and 3 ask about 12 memories and 3 phrases.
    return L10n::format(key, {L10n::formatNumber(m_pendingMerge->memories), L10n::formatNumber(m_pendingMerge->phrases)});
}

QString BindSheetModel::title() const
{
    if (m_phone)
        return L10n::format(m_change ? QStringLiteral("更换手机号") : QStringLiteral("绑定手机号"));
    return L10n::format(m_change ? QStringLiteral("更换邮箱") : QStringLiteral("绑定邮箱"));
}

QString BindSheetModel::hint() const
{
    if (m_phone)
        return L10n::format(m_change ? QStringLiteral("更换后，新手机号将取代原手机号登录方式。")
                                     : QStringLiteral("绑定后，这个手机号也能登录到当前账号。"));
    return L10n::format(m_change ? QStringLiteral("更换后，新邮箱将取代原邮箱登录方式。")
                                 : QStringLiteral("绑定后，这个邮箱也能登录到当前账号。常用于 Apple 隐藏邮箱或换用其他邮箱。"));
}

QString BindSheetModel::placeholder() const
{
    return m_phone ? QStringLiteral("138 0000 0000") : QStringLiteral("name@example.com");
}

QString BindSheetModel::confirmationHint() const
{
    return L10n::format(m_phone ? QStringLiteral("以后用这个手机号也能登录到当前账号。")
                                : QStringLiteral("以后用这个邮箱也能登录到当前账号。"));
}

namespace {

// A bind runs to its end after the sheet closed; only its effect on the sheet is dropped.
QCoro::Task<> finishBind(QPointer<BindSheetModel> sheet, QCoro::Task<std::optional<BindOutcome>> request,
    std::function<void(const BindOutcome &)> done)
{
    const std::optional<BindOutcome> outcome = co_await std::move(request);
    // Without an outcome there is nothing to apply: no change is posted and the sheet keeps its
    // stage.
    if (!outcome)
        co_return;
    // The account record changed whether or not the sheet is still up.
    if (outcome->isBound())
        NotificationCenter::defaultCenter().post(kVelorMacUsageDidChange);
    if (sheet)
        done(*outcome);
}

} // namespace

void BindSheetModel::sendCode()
{
    const std::optional<QString> target = sentInput();
    if (!m_auth || !target)
        return;
    QCoro::Task<bool> request = m_phone ? m_auth->requestPhoneCode(*target) : m_auth->requestEmailCode(*target);
    // finishCodeRequest() calls the lambda only while its QPointer to this model is set, which is
    // what lets the lambda capture a bare this.
    Async::spawn(finishCodeRequest<BindSheetModel>(this, std::move(request), [this](bool sent) { sent ? codeSent() : sendFailed(); }),
        "requestBindCode");
}

void BindSheetModel::submitInput()
{
    if (inputValid())
        sendCode();
}

void BindSheetModel::codeSent()
{
    // A resend succeeds with the code stage already open, so the step is announced only the first
    // time while the resend wait restarts at 60 either way.
    if (!m_codeStep) {
        m_codeStep = true;
        Q_EMIT stepChanged();
    }
    m_countdowns.codeSent();
    // Must follow the countdown's start, because wake() returns at once when no wait is running.
    // If the ticks are already active they simply carry the new value down.
    m_ticks.wake();
    Q_EMIT countdownsChanged();
}

void BindSheetModel::sendFailed()
{
    // A delay of 0, also used when the manager is gone, starts no wait. A delay of 30 disturbs
    // only the send countdown, which reaches 0 after 30 ticks.
    if (m_countdowns.sendRefused(m_auth ? m_auth->sendRetryAfter() : 0)) {
        m_ticks.wake();
        Q_EMIT countdownsChanged();
    }
}

void BindSheetModel::bind(bool confirmMerge)
{
    const std::optional<QString> target = sentInput();
    if (!m_auth || !target)
        return;
    QCoro::Task<std::optional<BindOutcome>> request = m_phone ? m_auth->bindPhone(*target, m_code, confirmMerge)
                                                                 : m_auth->bindEmail(*target, m_code, confirmMerge);
    Async::spawn(finishBind(this, std::move(request),
                     [this](const BindOutcome &outcome) {
                         if (outcome.isBound())
                             bound();
                         else
                             mergeNeeded(*outcome.mergePreview());
                     }),
        "bindMethod");
}

void BindSheetModel::codeCompleted()
{
    if (codeComplete())
        bind(false);
}

void BindSheetModel::bound()
{
    // The button and the code field's completion can each start a bind, so a second success must
    // not signal again.
    if (m_succeeded)
        return;
    m_succeeded = true;
    Q_EMIT succeededChanged();
}

void BindSheetModel::mergeNeeded(MergePreview preview)
{
    m_pendingMerge = preview;
    Q_EMIT mergeChanged();
}

void BindSheetModel::confirmMerge()
{
    // The question is withdrawn before the request starts, so a new merge answer can raise it
    // afresh. The repeated bind reads the input and code as they stand now.
    m_pendingMerge.reset();
    Q_EMIT mergeChanged();
    bind(true);
}

void BindSheetModel::cancelMerge()
{
    if (!m_pendingMerge)
        return;
    m_pendingMerge.reset();
    Q_EMIT mergeChanged();
}

void BindSheetModel::goBack()
{
    if (m_auth)
        m_auth->setLastErrorMessage(std::nullopt);
    // The code is dropped but the input stays for editing, and running countdowns go on, so going
    // back does not shorten a wait.
    setCode(QString());
    if (m_codeStep) {
        m_codeStep = false;
        Q_EMIT stepChanged();
    }
}

void BindSheetModel::appear()
{
    Scheduler::shared().after(std::chrono::milliseconds(0), this, [this] { Q_EMIT focusInputRequested(); });
}
