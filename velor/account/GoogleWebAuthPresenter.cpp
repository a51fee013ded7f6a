#include "account/GoogleWebAuthPresenter.h"

#include "network/GoogleSignInError.h"
#include "network/GoogleSignInRules.h"

#include <QPointer>

GoogleWebAuthPresenter::GoogleWebAuthPresenter(WebAuthSessionFactory makeSession, QObject *parent)
    : QObject(parent), m_makeSession(makeSession ? std::move(makeSession) : &WebAuthSession::createDefault)
{
}

GoogleWebAuthPresenter::~GoogleWebAuthPresenter() = default;

QCoro::Task<QUrl> GoogleWebAuthPresenter::present(QUrl url, QString callbackScheme)
{
    if (m_continuation)
        throw GoogleSignInError(GoogleSignInError::Kind::failed);
    auto [task, promise] = SharedTask<QUrl>::create();
    m_continuation = promise;
    m_webSession = m_makeSession();
    const QPointer<GoogleWebAuthPresenter> self(this);
    const bool started = m_webSession->start(
        url, callbackScheme,
        [self](const WebAuthSession::Completion &completion) {
            if (self)
                self->completed(completion);
        },
        &GoogleSignInRules::isCallbackLink);
    if (!started)
        finish({}, std::make_exception_ptr(GoogleSignInError(GoogleSignInError::Kind::failed)));
    co_return co_await task.value();
}

void GoogleWebAuthPresenter::cancel()
{
    if (m_webSession)
        m_webSession->cancel();
}

void GoogleWebAuthPresenter::completed(const WebAuthSession::Completion &completion)
{
    using Kind = WebAuthSession::Completion::Kind;
    switch (completion.kind) {
    case Kind::cancelled:
        finish({}, std::make_exception_ptr(GoogleSignInError(GoogleSignInError::Kind::cancelled)));
        return;
    case Kind::callback:
        if (!completion.url.isEmpty()) {
            finish(completion.url, nullptr);
            return;
        }
        break;
    case Kind::failed:
        break;
    }
    finish({}, std::make_exception_ptr(GoogleSignInError(GoogleSignInError::Kind::failed)));
}

void GoogleWebAuthPresenter::finish(QUrl url, std::exception_ptr failure)
{
    if (!m_continuation)
        return;
    SharedTask<QUrl>::Promise promise = std::move(*m_continuation);
    m_continuation.reset();
    m_webSession.reset();
    if (failure)
        promise.setError(std::move(failure));
    else
        promise.setValue(std::move(url));
}
