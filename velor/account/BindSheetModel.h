#pragma once

#include "account/CodeCountdowns.h"
#include "network/MergePreview.h"

#include "platform/time/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AuthManager;

// One presentation of the bind e-mail or bind phone sheet: the address or number, the code, the
// two countdowns (ticked once a second on the scheduler), the merge question and the success
// state. Requests go to the auth manager; a request still running when the sheet closes runs to
// its end without touching the sheet. A new model is made each time the sheet opens. GUI thread.
class BindSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *authManager READ authManagerObject WRITE setAuthManagerObject NOTIFY authManagerChanged)
    // "email" or "phone"; "bind" or "change".
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY kindChanged)
    // "entry" or "code".
    Q_PROPERTY(QString step READ step NOTIFY stepChanged)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY inputChanged)
    Q_PROPERTY(bool inputValid READ inputValid NOTIFY inputChanged)
    Q_PROPERTY(bool codeComplete READ codeComplete NOTIFY inputChanged)
    Q_PROPERTY(QString target READ target NOTIFY inputChanged)
    Q_PROPERTY(int resendCountdown READ resendCountdown NOTIFY countdownsChanged)
    Q_PROPERTY(int sendCountdown READ sendCountdown NOTIFY countdownsChanged)
    Q_PROPERTY(bool succeeded READ succeeded NOTIFY succeededChanged)
    Q_PROPERTY(bool mergeAsked READ mergeAsked NOTIFY mergeChanged)
    Q_PROPERTY(QString mergeMessage READ mergeMessage NOTIFY mergeChanged)
    Q_PROPERTY(QString title READ title NOTIFY kindChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY kindChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY kindChanged)
    Q_PROPERTY(QString confirmationHint READ confirmationHint NOTIFY kindChanged)

public:
    explicit BindSheetModel(QObject *parent = nullptr);

    void setAuthManager(AuthManager *manager) { m_auth = manager; Q_EMIT authManagerChanged(); }
    [[nodiscard]] QString kind() const { return m_phone ? QStringLiteral("phone") : QStringLiteral("email"); }
    void setKind(const QString &kind);
    [[nodiscard]] QString mode() const { return m_change ? QStringLiteral("change") : QStringLiteral("bind"); }
    void setMode(const QString &mode);
    [[nodiscard]] QString step() const { return m_codeStep ? QStringLiteral("code") : QStringLiteral("entry"); }
    [[nodiscard]] QString input() const { return m_input; }
    void setInput(const QString &value);
    [[nodiscard]] QString code() const { return m_code; }
    void setCode(const QString &value);
    [[nodiscard]] bool inputValid() const;
    [[nodiscard]] bool codeComplete() const;
    // The address trimmed (its capitals kept), or the normalised number (the trimmed text when it
    // does not normalise): what the code stage and the confirmation name.
    [[nodiscard]] QString target() const;
    [[nodiscard]] int resendCountdown() const { return m_countdowns.resend; }
    [[nodiscard]] int sendCountdown() const { return m_countdowns.send; }
    [[nodiscard]] bool succeeded() const { return m_succeeded; }
    [[nodiscard]] bool mergeAsked() const { return m_pendingMerge.has_value(); }
    [[nodiscard]] QString mergeMessage() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString hint() const;
    [[nodiscard]] QString placeholder() const;
    [[nodiscard]] QString confirmationHint() const;

    // The send button and the resend link.
    Q_INVOKABLE void sendCode();
    // Return in the address or number field: sends only a usable input (whatever the countdown).
    Q_INVOKABLE void submitInput();
    // The bind button.
    Q_INVOKABLE void bind(bool confirmMerge = false);
    // The code field's completion: binds only six digits (even while a request runs).
    Q_INVOKABLE void codeCompleted();
    // The merge question's answers.
    Q_INVOKABLE void confirmMerge();
    Q_INVOKABLE void cancelMerge();
    Q_INVOKABLE void goBack();
    // Asks the view to focus the address field on the next turn of the event loop.
    Q_INVOKABLE void appear();

Q_SIGNALS:
    void authManagerChanged();
    void kindChanged();
    void stepChanged();
    void inputChanged();
    void countdownsChanged();
    void succeededChanged();
    void mergeChanged();
    void focusInputRequested();

private:
    [[nodiscard]] QObject *authManagerObject() const;
    void setAuthManagerObject(QObject *object);
    // The address lower-cased or the number, as sent; none for a number that does not normalise.
    [[nodiscard]] std::optional<QString> sentInput() const;
    void codeSent();
    void sendFailed();
    void bound();
    void mergeNeeded(MergePreview preview);

    QPointer<AuthManager> m_auth;
    bool m_phone = false;
    bool m_change = false;
    bool m_codeStep = false;
    QString m_input;
    QString m_code;
    CodeCountdowns m_countdowns;
    bool m_succeeded = false;
    std::optional<MergePreview> m_pendingMerge;
    CodeCountdownTicks m_ticks{m_countdowns, this, [this] { Q_EMIT countdownsChanged(); }};
};
