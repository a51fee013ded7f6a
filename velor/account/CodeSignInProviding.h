#pragma once

#include "account/BindOutcome.h"
#include "network/SessionTokenResponse.h"

#include <QCoroTask>
#include <QString>

// One channel of one-time-code sign-in (an e-mail address or a phone number): ask the backend to
// send a code, exchange a code for a new session, or attach the address to the signed-in account.
// Failures are thrown as the backend client's errors (or the session error when a bind finds no
// valid session).
class CodeSignInProviding {
public:
    virtual ~CodeSignInProviding() = default;

    virtual QCoro::Task<> requestCode(QString address) = 0;
    virtual QCoro::Task<SessionTokenResponse> verify(QString address, QString code) = 0;
    virtual QCoro::Task<BindOutcome> bind(QString address, QString code, bool confirmMerge) = 0;
};

// Codes sent to an e-mail address.
class EmailSignInProviding : public CodeSignInProviding { };

// Codes sent by text message to a phone number.
class PhoneSignInProviding : public CodeSignInProviding { };
