#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class UpdateCapsuleHooks;

// What the application shell asks of the updater (Updater implements it).
class Updating : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY updateAvailabilityChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailabilityChanged)

public:
    using QObject::QObject;

    // Records the running build; detects a quiet relaunch after an update.
    virtual void noteQuietRelaunch(std::optional<QString> build, std::optional<QString> shortVersion) = 0;
    // The version a quiet relaunch brought, when this run is one.
    [[nodiscard]] virtual std::optional<QString> quietRelaunchVersion() const = 0;
    // Reads the pending flag of a quiet relaunch and clears it.
    virtual bool takeQuietRelaunchPending() = 0;
    virtual void settleQuietRelaunch() = 0;
    // Where update offers go: the HUD capsule, through the hooks the application builds.
    virtual void setCapsule(std::shared_ptr<UpdateCapsuleHooks> hooks) = 0;
    virtual void probeForUpdate() = 0;
    // The user's update check (the sidebar's update button, the dashboard's footer).
    Q_INVOKABLE virtual void checkForUpdates() = 0;
    // The update feed and its signing key are configured.
    [[nodiscard]] virtual bool isConfigured() const = 0;
    // A newer version was found (false again when a check finds none).
    [[nodiscard]] virtual bool updateAvailable() const = 0;
    // The update dialog: up while hasDialog(); dismissDialog() when the user closes it.
    [[nodiscard]] virtual bool hasDialog() const = 0;
    virtual void dismissDialog() = 0;

Q_SIGNALS:
    void dialogChanged();
    // isConfigured or updateAvailable changed.
    void updateAvailabilityChanged();
};
