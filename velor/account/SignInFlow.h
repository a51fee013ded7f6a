#pragma once

#include "account/CodeCountdowns.h"
#include "account/AuthManager.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/time/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The steps of signing in by e-mail or phone code, Apple or Google, shared by the sign-in sheet
// and the welcome window: which screen shows, what the user typed, the two countdowns, which
// methods are offered and whether each input is good enough to send. It does no networking: every
// request goes to the auth manager, whose published state the views read directly. A new flow is
// made each time a view appears; the requests it started run to their end even after it is gone.
// GUI thread.
class SignInFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *authManager READ authManagerObject WRITE setAuthManagerObject NOTIFY authManagerChanged)
    Q_PROPERTY(Step step READ step NOTIFY stepChanged)
    // The step by name ("chooser", "email", "code", "phone", "phoneCode"), for the views.
    Q_PROPERTY(QString stepName READ stepName NOTIFY stepChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY inputChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY inputChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY inputChanged)
    Q_PROPERTY(QString phoneCode READ phoneCode WRITE setPhoneCode NOTIFY inputChanged)
    Q_PROPERTY(bool emailAccepted READ emailAccepted NOTIFY inputChanged)
    Q_PROPERTY(bool codeAccepted READ codeAccepted NOTIFY inputChanged)
    Q_PROPERTY(bool phoneAccepted READ phoneAccepted NOTIFY inputChanged)
    Q_PROPERTY(bool phoneCodeAccepted READ phoneCodeAccepted NOTIFY inputChanged)
    Q_PROPERTY(bool showsNonMainlandHint READ showsNonMainlandHint NOTIFY inputChanged)
    // The address the code went to, as the code steps name it.
    Q_PROPERTY(QString emailShown READ emailShown NOTIFY inputChanged)
    Q_PROPERTY(QString phoneShown READ phoneShown NOTIFY inputChanged)
    Q_PROPERTY(int resendCountdown READ resendCountdown NOTIFY countdownsChanged)
    Q_PROPERTY(int sendCountdown READ sendCountdown NOTIFY countdownsChanged)
    Q_PROPERTY(bool googleEnabled READ googleEnabled NOTIFY methodsChanged)
    // "phone", "email", "apple", "google", in the order they are offered.
    Q_PROPERTY(QStringList methods READ methods NOTIFY methodsChanged)
    Q_PROPERTY(int sheetHeight READ sheetHeight NOTIFY methodsChanged)
    // An Apple or Google sign-in started here waits for the browser (the views offer to cancel).
    Q_PROPERTY(bool webSignInRunning READ webSignInRunning NOTIFY webSignInRunningChanged)

public:
    enum class Step { chooser, email, code, phone, phoneCode };
    Q_ENUM(Step)

    explicit SignInFlow(QObject *parent = nullptr);

    // The manager every request goes to; the application's single one, alive for the whole run.
    void setAuthManager(AuthManager *manager);
    [[nodiscard]] AuthManager *authManager() const { return m_auth; }

    // The region the methods are ordered for: the system locale's territory unless set here
    // (none: the locale names no territory).
    void setRegion(std::optional<QString> region);
    [[nodiscard]] const std::optional<QString> &region() const { return m_region; }

    [[nodiscard]] Step step() const { return m_step; }
    [[nodiscard]] QString stepName() const;
    [[nodiscard]] QString email() const { return m_email; }
    [[nodiscard]] QString code() const { return m_code; }
    [[nodiscard]] QString phone() const { return m_phone; }
    [[nodiscard]] QString phoneCode() const { return m_phoneCode; }
    void setEmail(const QString &value);
    void setCode(const QString &value);
    void setPhone(const QString &value);
    void setPhoneCode(const QString &value);

    [[nodiscard]] bool emailAccepted() const { return isAcceptedEmail(m_email); }
    [[nodiscard]] bool codeAccepted() const { return isAcceptedCode(m_code); }
    [[nodiscard]] bool phoneAccepted() const;
    [[nodiscard]] bool phoneCodeAccepted() const { return isAcceptedCode(m_phoneCode); }
    [[nodiscard]] bool showsNonMainlandHint() const;
    [[nodiscard]] QString emailShown() const { return trimmedWhiteSpace(m_email); }
    [[nodiscard]] QString phoneShown() const;

    [[nodiscard]] int resendCountdown() const { return m_countdowns.resend; }
    [[nodiscard]] int sendCountdown() const { return m_countdowns.send; }
    [[nodiscard]] bool googleEnabled() const { return m_googleEnabled; }
    [[nodiscard]] QStringList methods() const;
    [[nodiscard]] int sheetHeight() const { return m_googleEnabled ? 518 : 460; }
    [[nodiscard]] bool webSignInRunning() const { return m_webSignIns > 0; }

    // The method rows.
    Q_INVOKABLE void chooseEmail();
    Q_INVOKABLE void choosePhone();
    Q_INVOKABLE void signInWithApple();
    Q_INVOKABLE void signInWithGoogle();
    Q_INVOKABLE void cancelWebSignIn();
    // Back button and the "other address" links.
    Q_INVOKABLE void back();
    // Code requests and verifications; each does nothing unless its input is accepted. The
    // buttons are disabled while busy or waiting; Return and the code field call these directly.
    Q_INVOKABLE void sendEmail();
    Q_INVOKABLE void sendPhone();
    Q_INVOKABLE void verifyEmail();
    Q_INVOKABLE void verifyPhone();
    // The consent links: `path` ("/terms", "/privacy") on the web site of the interface language.
    Q_INVOKABLE QUrl linkURL(const QString &path) const;
    Q_INVOKABLE void openLink(const QString &path) const;

    // The input rules. Addresses and numbers are trimmed of tabs and spaces of every kind at both
    // ends, never of line breaks.
    [[nodiscard]] static QString trimmedWhiteSpace(const QString &text);
    [[nodiscard]] static bool isAcceptedEmail(const QString &text);
    [[nodiscard]] static bool isAcceptedCode(const QString &text);
    // What keeps a complete code out of the log while the field holds it.
    [[nodiscard]] static QList<LogSecrets::Held> heldCode(const QString &text);
    // What the code field keeps of `text`: its numerals, in order, at most `count`.
    Q_INVOKABLE static QString filteredCode(const QString &text, int count = 6);

Q_SIGNALS:
    void authManagerChanged();
    void stepChanged();
    void inputChanged();
    void countdownsChanged();
    void methodsChanged();
    // A sign-in started here succeeded (the manager adopted a session), whichever account.
    void signedIn();
    void webSignInRunningChanged();

private:
    [[nodiscard]] QObject *authManagerObject() const;
    void setAuthManagerObject(QObject *object);
    void setStep(Step step);
    void clearError();
    void readGoogleEnabled();
    void codeSent(Step codeStep);
    void sendFailed();
    void webSignInStarted();
    void webSignInEnded();

    QPointer<AuthManager> m_auth;
    Step m_step = Step::chooser;
    QString m_email;
    QString m_code;
    QList<LogSecrets::Held> m_heldCode; // a complete typed code is kept out of every log line
    QString m_phone;
    QString m_phoneCode;
    QList<LogSecrets::Held> m_heldPhoneCode;
    CodeCountdowns m_countdowns;
    int m_webSignIns = 0;
    bool m_googleEnabled = false;
    std::optional<QString> m_region;
    CodeCountdownTicks m_ticks{m_countdowns, this, [this] { Q_EMIT countdownsChanged(); }};
    NotificationObservation m_configUpdates;
};

// The code field's rules for QML: what it keeps of a typed or pasted text, and its characters.
class CodeRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static QString filtered(const QString &text, int count) { return SignInFlow::filteredCode(text, count); }
    // The number of characters (grapheme clusters) of `text`.
    Q_INVOKABLE static int length(const QString &text);
    // Character `index` of `text`, or nothing past its end.
    Q_INVOKABLE static QString characterAt(const QString &text, int index);
};
