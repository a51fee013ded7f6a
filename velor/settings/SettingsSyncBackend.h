#pragma once

#include "settings/SettingsMutation.h"
#include "settings/SettingsPushResult.h"
#include "settings/SettingsServerList.h"

#include <QCoroTask>
#include <QString>

// What settings sync needs of the backend client (BackendClient implements it).
class SettingsSyncBackend {
public:
    virtual ~SettingsSyncBackend() = default;

    // The client's session-token provider: the current token, or a throw when there is no valid
    // session (signed out, expired).
    [[nodiscard]] virtual QString sessionToken() const = 0;

    // GET me/settings with the bearer and the common headers plus "X-Velor-Client", 20 s. Only 200
    // succeeds. Throws SettingsSyncTransportError: unauthorized when the token provider throws (no
    // request is sent), failed("decode") for a 200 body that does not decode, failed("unexpected
    // response") for a response that is not HTTP, SettingsSyncTransportError::from(status, body)
    // for any other status. Errors of the exchange itself (network, cancellation) pass unchanged.
    virtual QCoro::Task<SettingsServerList> fetchSettings() = 0;
    // POST me/settings with the JSON of `mutation`, Content-Type "application/json", same headers
    // and time-out; 200 gives the decoded result. Throws exactly as fetchSettings().
    virtual QCoro::Task<SettingsPushResult> pushSettings(SettingsMutation mutation) = 0;
};
