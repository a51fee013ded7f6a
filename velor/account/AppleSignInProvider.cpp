#include "account/AppleSignInProvider.h"

#include "core/Log.h"

#include <QPointer>
#include <QUrlQuery>
#include <QUuid>

#include <charconv>
#include <cmath>

namespace {

// The scheme of development builds; their states are marked so the service can tell them apart.
const QString kDevelopmentScheme = QStringLiteral("velor-dev");

// Query items by name: the first of a name wins, an item without a value is "".
QHash<QString, QString> queryItems(const QUrl &url)
{
    QHash<QString, QString> items;
    const auto pairs = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &[name, value] : pairs) {
        if (!items.contains(name))
            items.insert(name, value);
    }
    return items;
}

// Whether the link's first "state" item is the state this sign-in sent; a link without one never
// is while a sign-in waits.
bool stateMatches(const QHash<QString, QString> &items, const std::optional<QString> &currentState)
{
    const auto state = items.constFind(QStringLiteral("state"));
    return state == items.constEnd() ? !currentState.has_value() : currentState.has_value() && *state == *currentState;
}

} // namespace

AppleSignInProvider::AppleSignInProvider(std::function<QUrl()> authStartURLProvider, QString callbackScheme,
                                               WebAuthSessionFactory makeSession, QObject *parent)
    : QObject(parent)
    , m_authStartURLProvider(std::move(authStartURLProvider))
    , m_callbackScheme(std::move(callbackScheme))
    , m_makeSession(makeSession ? std::move(makeSession) : &WebAuthSession::createDefault)
{
}

AppleSignInProvider::~AppleSignInProvider() = default;

QString AppleSignInProvider::makeState(const QString &callbackScheme)
{
    QString state = (QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128)).toUpper();
    if (callbackScheme == kDevelopmentScheme)
        state += QStringLiteral("dev");
    return state;
}

std::optional<QUrl> AppleSignInProvider::startURL(const QUrl &start, const QString &state)
{
    if (!start.isValid() || start.scheme().isEmpty() || start.host().isEmpty())
        return std::nullopt;
    QUrl url = start;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<double> AppleSignInProvider::parseExpiresAt(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // An infinite or NaN expiry would store a session that never expires or is never valid.
    if (bytes.isEmpty() || error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QCoro::Task<WebAuthResult> AppleSignInProvider::signIn()
{
    if (m_continuation)
        throw AuthError::failed(QStringLiteral("Apple 登录正在进行中"));
    auto [task, promise] = SharedTask<WebAuthResult>::create();
    m_continuation = promise;
    m_currentState = makeState(m_callbackScheme);
    m_heldState = LogSecrets::Held(*m_currentState);

    const std::optional<QUrl> url = startURL(m_authStartURLProvider(), *m_currentState);
    if (!url) {
        qCWarning(lcAuth).noquote() << "MAC-AUTH apple start=invalidURL";
        finish(AuthError::failed(QStringLiteral("登录地址无效")));
    } else {
        m_webSession = m_makeSession();
        const QPointer<AppleSignInProvider> self(this);
        // Only the link this page sends back ends the wait: another page's link is dropped there,
        // so it can neither end nor answer for this sign-in.
        const auto ownLink = [self](const QUrl &link) {
            return self && stateMatches(queryItems(link), self->m_currentState);
        };
        const bool started = m_webSession->start(
            *url, m_callbackScheme,
            [self](const WebAuthSession::Completion &completion) {
                if (self)
                    self->handleCallback(completion);
            },
            ownLink);
        if (!started) {
            qCWarning(lcAuth).noquote() << "MAC-AUTH apple start=notOpened";
            finish(AuthError::failed(QStringLiteral("无法打开 Apple 登录窗口")));
        }
    }
    co_return co_await task.value();
}

void AppleSignInProvider::cancel()
{
    if (m_webSession)
        m_webSession->cancel();
}

void AppleSignInProvider::handleCallback(const WebAuthSession::Completion &completion)
{
    using Kind = WebAuthSession::Completion::Kind;
    switch (completion.kind) {
    case Kind::cancelled:
        finish(AuthError::cancelled());
        return;
    case Kind::failed:
        finish(AuthError::failed(completion.message));
        return;
    case Kind::callback:
        break;
    }
    finish(outcomeOf(completion.url));
}

AppleSignInProvider::Outcome AppleSignInProvider::outcomeOf(const QUrl &url) const
{
    if (url.isEmpty() || !url.isValid())
        return AuthError::failed(QStringLiteral("登录回调无效"));
    const QHash<QString, QString> items = queryItems(url);

    // The state is checked before anything else the link says: a link with a foreign state was
    // not sent by the page this sign-in opened, and its error or message is not shown.
    if (!stateMatches(items, m_currentState)) {
        qCWarning(lcAuth).noquote() << "MAC-AUTH apple callback=stateMismatch";
        return AuthError::failed(QStringLiteral("登录状态校验失败"));
    }

    const QString error = items.value(QStringLiteral("error"));
    if (!error.isEmpty()) {
        const auto message = items.constFind(QStringLiteral("message"));
        return AuthError::failed(message != items.constEnd() ? *message : QStringLiteral("Apple 登录失败"));
    }

    const QString token = items.value(QStringLiteral("sessionToken"));
    const auto expiresAt = items.constFind(QStringLiteral("expiresAt"));
    const std::optional<double> expiry = expiresAt != items.constEnd() ? parseExpiresAt(*expiresAt) : std::nullopt;
    if (token.isEmpty() || !expiry)
        return AuthError::failed(QStringLiteral("未获取到登录凭证"));

    WebAuthResult result{token, *expiry, std::nullopt, std::nullopt};
    const QString email = items.value(QStringLiteral("email"));
    if (!email.isEmpty())
        result.email = email;
    return result;
}

void AppleSignInProvider::finish(Outcome outcome)
{
    if (!m_continuation)
        return;
    SharedTask<WebAuthResult>::Promise promise = std::move(*m_continuation);
    m_continuation.reset();
    m_currentState.reset();
    m_heldState = {};
    m_webSession.reset();
    if (auto *result = std::get_if<WebAuthResult>(&outcome))
        promise.setValue(std::move(*result));
    else
        promise.setError(std::make_exception_ptr(std::get<AuthError>(std::move(outcome))));
}
