/*
 * Holds the step and the typed input of the sign-in screen and starts the matching requests on the
 * AuthManager. A code request ends either in codeSent, which moves to the code step and starts the
 * countdown, or in sendFailed, which takes over the manager's wait. Verifications and web sign-ins
 * run through finishSignIn and end in the signedIn signal when they succeed. Without a manager, or
 * with input that is not accepted, a request method returns without doing anything.
 */
#include "account/SignInFlow.h"

#include "account/AuthManager.h"
#include "account/VerificationCode.h"
#include "app/L10n.h"
#include "app/LinkOpener.h"
#include "core/Async.h"
#include "core/Text.h"
#include "network/LoginMethodKind.h"
#include "network/PhoneNumberRules.h"
#include "remoteconfig/RemoteConfig.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <chrono>

namespace {

// None both when the system names no territory and when the territory has no code.
std::optional<QString> systemRegion()
{
    const QLocale::Territory territory = QLocale::system().territory();
    if (territory == QLocale::AnyTerritory)
        return std::nullopt;
    const QString code = QLocale::territoryToCode(territory);
    return code.isEmpty() ? std::nullopt : std::optional<QString>(code);
}

int userPerceivedLength(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString methodName(LoginMethodKind::Value method)
{
    switch (method) {
    case LoginMethodKind::phone: return QStringLiteral("phone");
    case LoginMethodKind::email: return QStringLiteral("email");
    case LoginMethodKind::apple: return QStringLiteral("apple");
    case LoginMethodKind::google: return QStringLiteral("google");
    }
    return {};
}

} // namespace

SignInFlow::SignInFlow(QObject *parent) : QObject(parent), m_region(systemRegion())
{
    // The observer below reports later updates only, so the configuration cached by now is read at
    // once.
    readGoogleEnabled();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_configUpdates = NotificationObservation(
        center, center.addObserver(RemoteConfig::updatedNotification, this, [this](const Notification &) {
            readGoogleEnabled();
        }));
}

void SignInFlow::setAuthManager(AuthManager *manager)
{
    if (m_auth == manager)
        return;
    m_auth = manager;
    Q_EMIT authManagerChanged();
}

QObject *SignInFlow::authManagerObject() const { return m_auth; }

void SignInFlow::setAuthManagerObject(QObject *object)
{
    // An object of another type casts to null, which clears the manager.
    setAuthManager(qobject_cast<AuthManager *>(object));
}

void SignInFlow::setRegion(std::optional<QString> region)
{
    m_region = std::move(region);
    Q_EMIT methodsChanged();
}

void SignInFlow::setEmail(const QString &value)
{
    if (m_email == value)
        return;
    m_email = value;
    Q_EMIT inputChanged();
}

void SignInFlow::setCode(const QString &value)
{
    if (m_code == value)
        return;
    m_code = value;
    // Worked out again with each change, before the signal, so the held values belong to the code
    // now in the field.
    m_heldCode = heldCode(m_code);
    Q_EMIT inputChanged();
}

void SignInFlow::setPhone(const QString &value)
{
    if (m_phone == value)
        return;
    m_phone = value;
    Q_EMIT inputChanged();
}

void SignInFlow::setPhoneCode(const QString &value)
{
    if (m_phoneCode == value)
        return;
    m_phoneCode = value;
    m_heldPhoneCode = heldCode(m_phoneCode);
    Q_EMIT inputChanged();
}

bool SignInFlow::phoneAccepted() const { return normalizedMainlandPhone(m_phone).has_value(); }

bool SignInFlow::showsNonMainlandHint() const { return isNonMainlandPhone(m_phone); }

QString SignInFlow::phoneShown() const
{
    // Falls back to the trimmed input when the number does not normalise, so there is still
    // something to show.
    return normalizedMainlandPhone(m_phone).value_or(trimmedWhiteSpace(m_phone));
}

QStringList SignInFlow::methods() const
{
    QStringList names;
    for (const LoginMethodKind::Value method : LoginMethodKind::available(m_region, true, m_googleEnabled))
        names << methodName(method);
    return names;
}

QString SignInFlow::trimmedWhiteSpace(const QString &text)
{
    // Spaces of every kind: an input method leaves a no-break or an ideographic space as easily as
    // a plain one.
    return Text::trimmed(text, Text::TrimSet::whitespaces);
}

bool SignInFlow::isAcceptedEmail(const QString &text)
{
    const QString address = trimmedWhiteSpace(text);
    return address.contains(u'@') && address.contains(u'.') && !address.endsWith(u'@')
           && userPerceivedLength(address) >= 5;
}

QList<LogSecrets::Held> SignInFlow::heldCode(const QString &text)
{
    // A complete code as typed and as it is sent; a partial one is too short to tell from other
    // numbers in a line.
    if (!isAcceptedCode(text))
        return {};
    QList<LogSecrets::Held> held{LogSecrets::Held(text)};
    if (const std::optional<QString> sent = VerificationCode::asciiCode(text))
        held << LogSecrets::Held(*sent);
    return held;
}

bool SignInFlow::isAcceptedCode(const QString &text) { return VerificationCode::isComplete(text); }

QString SignInFlow::filteredCode(const QString &text, int count)
{
    // A negative count is raised to 0, because mid() takes a length of -1 as everything up to the
    // end.
    return VerificationCode::numericCharacters(text).mid(0, std::max(count, 0)).join(QString());
}

QString SignInFlow::stepName() const
{
    switch (m_step) {
    case Step::chooser: return QStringLiteral("chooser");
    case Step::email: return QStringLiteral("email");
    case Step::code: return QStringLiteral("code");
    case Step::phone: return QStringLiteral("phone");
    case Step::phoneCode: return QStringLiteral("phoneCode");
    }
    return {};
}

void SignInFlow::setStep(Step step)
{
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
}

void SignInFlow::clearError()
{
    if (m_auth)
        m_auth->setLastErrorMessage(std::nullopt);
    // A new step of the sign-in: the notice of a page the user opened before it is stale.
    LinkOpener::shared().dismiss(QStringLiteral("signIn"));
}

void SignInFlow::chooseEmail()
{
    clearError();
    setStep(Step::email);
}

void SignInFlow::choosePhone()
{
    clearError();
    setStep(Step::phone);
}

// Goes one step back. The error is cleared at the chooser too, where the step itself does not
// change.
void SignInFlow::back()
{
    clearError();
    switch (m_step) {
    case Step::chooser: break;
    case Step::email:
    case Step::phone: setStep(Step::chooser); break;
    case Step::code:
        // The code is emptied before the step changes, so returning to the code step starts with
        // an empty field; the typed address stays.
        setCode(QString());
        setStep(Step::email);
        break;
    case Step::phoneCode:
        setPhoneCode(QString());
        setStep(Step::phone);
        break;
    }
}

void SignInFlow::readGoogleEnabled()
{
    const std::shared_ptr<const RemoteConfig> config = RemoteConfig::cached();
    // No cached configuration and a configuration without the setting both count as off.
    const bool enabled = config && config->googleSignIn.value_or(false);
    if (enabled == m_googleEnabled)
        return;
    m_googleEnabled = enabled;
    Q_EMIT methodsChanged();
}

void SignInFlow::codeSent(Step codeStep)
{
    // Changes nothing when the code was sent again from the code step itself; the countdown below
    // starts all the same.
    setStep(codeStep);
    m_countdowns.codeSent();
    m_ticks.wake();
    Q_EMIT countdownsChanged();
}

void SignInFlow::sendFailed()
{
    // Without a manager the wait is passed as 0. The ticks are woken and the signal sent only when
    // the countdowns report that the refusal matters to them.
    if (m_countdowns.sendRefused(m_auth ? m_auth->sendRetryAfter() : 0)) {
        m_ticks.wake();
        Q_EMIT countdownsChanged();
    }
}

namespace {

// A request keeps running after the view that started it went away; only its effect on the
// view is dropped then.

QCoro::Task<> finishSignIn(QPointer<SignInFlow> flow, QCoro::Task<bool> request, std::function<void()> ended = {})
{
    const bool signedIn = co_await std::move(request);
    // The ended callback captures the flow's raw pointer, so it may run only after this check.
    if (!flow)
        co_return;
    // Runs for a failed sign-in as well, and before signedIn, so the running flag is already
    // settled when that signal arrives.
    if (ended)
        ended();
    if (signedIn)
        Q_EMIT flow->signedIn();
}

} // namespace

void SignInFlow::sendEmail()
{
    if (!m_auth || !emailAccepted())
        return;
    const QString address = trimmedWhiteSpace(m_email).toLower();
    Async::spawn(finishCodeRequest<SignInFlow>(this, m_auth->requestEmailCode(address),
                     [this](bool sent) { sent ? codeSent(Step::code) : sendFailed(); }),
        "requestEmailCode");
}

void SignInFlow::sendPhone()
{
    // The normalised number is what goes out, here and in verifyPhone; a phone that does not
    // normalise sends nothing.
    const std::optional<QString> number = normalizedMainlandPhone(m_phone);
    if (!m_auth || !number)
        return;
    Async::spawn(finishCodeRequest<SignInFlow>(this, m_auth->requestPhoneCode(*number),
                     [this](bool sent) { sent ? codeSent(Step::phoneCode) : sendFailed(); }),
        "requestPhoneCode");
}

void SignInFlow::verifyEmail()
{
    // The address is checked again, since the field can have changed after the code was sent.
    if (!m_auth || !emailAccepted() || !codeAccepted())
        return;
    Async::spawn(finishSignIn(this, m_auth->verifyEmailCode(trimmedWhiteSpace(m_email).toLower(), m_code)),
        "verifyEmailCode");
}

void SignInFlow::verifyPhone()
{
    const std::optional<QString> number = normalizedMainlandPhone(m_phone);
    if (!m_auth || !number || !phoneCodeAccepted())
        return;
    Async::spawn(finishSignIn(this, m_auth->verifyPhoneCode(*number, m_phoneCode)), "verifyPhoneCode");
}

void SignInFlow::webSignInStarted()
{
    // Its own failure shows in the error line; a page's notice from before would stand beside it.
    LinkOpener::shared().dismiss(QStringLiteral("signIn"));
    // A count rather than a flag, because two web sign-ins can overlap: going from 0 to 1 signals,
    // from 1 to 2 does not.
    if (++m_webSignIns == 1)
        Q_EMIT webSignInRunningChanged();
}

void SignInFlow::webSignInEnded()
{
    // Pairs with one webSignInStarted. With two running, the first to end brings 2 down to 1
    // silently and the second signals.
    if (--m_webSignIns == 0)
        Q_EMIT webSignInRunningChanged();
}

void SignInFlow::signInWithApple()
{
    if (!m_auth)
        return;
    webSignInStarted();
    // The callback lowers the count however the sign-in turns out, so webSignInStarted must come
    // before each such task.
    Async::spawn(finishSignIn(this, m_auth->signInWithApple(), [this] { webSignInEnded(); }), "signInWithApple");
}

void SignInFlow::signInWithGoogle()
{
    if (!m_auth)
        return;
    webSignInStarted();
    Async::spawn(finishSignIn(this, m_auth->signInWithGoogle(), [this] { webSignInEnded(); }), "signInWithGoogle");
}

void SignInFlow::cancelWebSignIn()
{
    // Leaves the running count alone; it falls when the sign-in task itself ends.
    if (m_auth)
        m_auth->cancelWebSignIn();
}

QUrl SignInFlow::linkURL(const QString &path) const { return L10n::webURL(path); }

void SignInFlow::openLink(const QString &path) const { LinkOpener::shared().open(linkURL(path), QStringLiteral("signIn")); }

int CodeRules::length(const QString &text) { return int(Text::graphemeCount(text)); }

QString CodeRules::characterAt(const QString &text, int index)
{
    const std::vector<qsizetype> bounds = Text::graphemeBoundaries(text);
    // Boundaries are one more than the characters: "ab" has 0, 1 and 2, so index 1 gives "b" and
    // index 2 an empty text. Adding 1 to the index, not subtracting it from the size, also keeps
    // an empty list from wrapping around.
    if (index < 0 || size_t(index) + 1 >= bounds.size())
        return {};
    return text.mid(bounds[size_t(index)], bounds[size_t(index) + 1] - bounds[size_t(index)]);
}
