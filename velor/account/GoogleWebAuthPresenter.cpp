/*
 * Turns a web session's completion callbacks into awaitable results. present() and nextCallback()
 * each store a promise and wait on its task; completed() maps the session's answer to a link or an
 * error, and finish() resolves the promise. A delivered link leaves the session held, so
 * nextCallback() can wait on the same page, while a cancelled or failed one drops it.
 */
#include "account/GoogleWebAuthPresenter.h"

#include "network/GoogleSignInError.h"
#include "network/GoogleSignInRules.h"

#include <QPointer>

GoogleWebAuthPresenter::GoogleWebAuthPresenter(WebAuthSessionFactory makeSession, QObject *parent)
    : QObject(parent), m_makeSession(makeSession ? std::move(makeSession) : &WebAuthSession::createDefault)
{
}

GoogleWebAuthPresenter::~GoogleWebAuthPresenter() = default;

WebAuthSession::CompletionHandler GoogleWebAuthPresenter::completionHandler()
{
    // The session may call back after the presenter is destroyed; the guarded pointer turns that
    // call into nothing.
    const QPointer<GoogleWebAuthPresenter> self(this);
    return [self](const WebAuthSession::Completion &completion) {
        if (self)
            self->completed(completion);
    };
}

QCoro::Task<QUrl> GoogleWebAuthPresenter::present(QUrl url, QString callbackScheme, QString intent)
{
    // A held page blocks a new one even when nobody is waiting, so close() must come between two
    // authorisations.
    if (m_continuation || m_webSession)
        throw GoogleSignInError(GoogleSignInError::Kind::failed);
    auto [task, promise] = SharedTask<QUrl>::create();
    // The promise is stored before the session starts, because a completion that found none would
    // be discarded by finish().
    m_continuation = promise;
    m_webSession = m_makeSession();
    // Only a link that can answer this authorisation ends the wait: another page's link, or one
    // for the other intent, is dropped where it arrives.
    const bool started = m_webSession->start(
        url, callbackScheme, completionHandler(),
        [intent](const QUrl &link) { return GoogleSignInRules::isCallbackFor(link, intent); });
    if (!started) {
        m_webSession.reset();
        // This settles the task before it is awaited below, so the caller gets the error from the
        // co_await.
        finish({}, std::make_exception_ptr(GoogleSignInError(GoogleSignInError::Kind::failed)));
    }
    co_return co_await task.value();
}

QCoro::Task<QUrl> GoogleWebAuthPresenter::nextCallback()
{
    if (m_continuation || !m_webSession)
        throw GoogleSignInError(GoogleSignInError::Kind::failed);
    auto [task, promise] = SharedTask<QUrl>::create();
    m_continuation = promise;
    if (!m_webSession->waitOn(completionHandler())) {
        // The page's time is up, or it was cancelled meanwhile.
        m_webSession.reset();
        finish({}, std::make_exception_ptr(GoogleSignInError(GoogleSignInError::Kind::failed)));
    }
    co_return co_await task.value();
}

void GoogleWebAuthPresenter::close()
{
    if (m_continuation)
        cancel();
    m_webSession.reset();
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
        m_webSession.reset();
        finish({}, std::make_exception_ptr(GoogleSignInError(GoogleSignInError::Kind::cancelled)));
        return;
    case Kind::callback:
        // A callback with an empty link counts as a failure and falls through to the shared ending
        // below.
        if (!completion.url.isEmpty()) {
            finish(completion.url, nullptr);
            return;
        }
        break;
    case Kind::failed:
        break;
    }
    m_webSession.reset();
    finish({}, std::make_exception_ptr(GoogleSignInError(GoogleSignInError::Kind::failed)));
}

void GoogleWebAuthPresenter::finish(QUrl url, std::exception_ptr failure)
{
    if (!m_continuation)
        return;
    // The member is emptied before the promise is resolved: a resumed caller may call
    // nextCallback() at once, and that throws while a continuation is still stored.
    SharedTask<QUrl>::Promise promise = std::move(*m_continuation);
    m_continuation.reset();
    if (failure)
        promise.setError(std::move(failure));
    else
        promise.setValue(std::move(url));
}
