#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The backend API client as the application shell builds and hands it around (BackendClient).
class BackendClienting {
public:
    using BaseURLProvider = std::function<QUrl()>;
    // The current session token; throws when there is no valid session.
    using SessionTokenGetter = std::function<QString()>;

    virtual ~BackendClienting() = default;
    [[nodiscard]] virtual QUrl baseURL() const = 0;
};
