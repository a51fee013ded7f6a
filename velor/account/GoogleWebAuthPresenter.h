#pragma once

#include "account/GoogleWebAuthPresenting.h"
#include "core/SharedTask.h"

#include "platform/webauth/WebAuthSession.h"

#include <QObject>

#include <memory>
#include <optional>

// Shows Google's authorisation page in a web sign-in session, one page at a time: a second
// present() while one is held fails at once and leaves the first alone. The page's session is
// held from present() to close(), so that a callback the service refuses does not end the wait.
// Every waiting caller is resumed exactly once. GUI thread.
class GoogleWebAuthPresenter final : public QObject, public GoogleWebAuthPresenting {
    Q_OBJECT

public:
    // `makeSession` empty: the desktop's session.
    explicit GoogleWebAuthPresenter(WebAuthSessionFactory makeSession = {}, QObject *parent = nullptr);
    ~GoogleWebAuthPresenter() override;

    QCoro::Task<QUrl> present(QUrl url, QString callbackScheme, QString intent) override;
    QCoro::Task<QUrl> nextCallback() override;
    void close() override;
    void cancel() override;

    [[nodiscard]] bool isWaiting() const { return m_continuation.has_value(); }
    [[nodiscard]] bool holdsPage() const { return m_webSession != nullptr; }

private:
    [[nodiscard]] WebAuthSession::CompletionHandler completionHandler();
    void completed(const WebAuthSession::Completion &completion);
    // Takes the waiting caller and resumes it; nothing without one. A page that ended (not a
    // callback) is dropped.
    void finish(QUrl url, std::exception_ptr failure);

    WebAuthSessionFactory m_makeSession;
    std::optional<SharedTask<QUrl>::Promise> m_continuation;
    std::unique_ptr<WebAuthSession> m_webSession;
};
