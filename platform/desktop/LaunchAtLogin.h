#pragma once

#include <QString>

#include <stdexcept>

// Starting the application when the user logs in: the application's login item. The state lives
// only here, never in the preferences.
class LaunchAtLogin {
public:
    enum class Status { notRegistered, enabled };

    // A failed register or unregister, with a text the settings page can show.
    class Error : public std::runtime_error {
    public:
        explicit Error(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
        [[nodiscard]] const QString &message() const { return m_message; }

    private:
        QString m_message;
    };

    virtual ~LaunchAtLogin() = default;

    [[nodiscard]] virtual Status status() const = 0;
    // Both throw Error when the item cannot be written or removed.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;

    // The login item of this user session (set up by the application at start); tests install a
    // double. nullptr when nothing is installed.
    [[nodiscard]] static LaunchAtLogin *shared();
    static void setShared(LaunchAtLogin *item);
};
