#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

class BackendClient;
class InviteStore;
class Preferences;

// What the account and invite pages use of the rest of the application. The application installs
// its own once before the main window shows; tests install doubles. Every member is set.
struct AccountPageServices {
    // The invite codes of the signed-in user (alive for the whole run).
    InviteStore *invites = nullptr;
    // Velor's own copy to the clipboard (the clipboard observer's copyText).
    std::function<void(const QString &)> copyText;
    // A backend client on the stored session (the account deletion).
    std::function<std::shared_ptr<BackendClient>()> makeClient;
    // The standard preferences (the settings-sync switch).
    Preferences *defaults = nullptr;
    // The once-per-process move of legacy preference keys.
    std::function<void()> touchLegacyDefaultsMigration;
    // The clipboard library's sync: its state dropped, then a pass asked for.
    std::function<void()> resetClipboardCloud;
    std::function<void()> requestClipboardSync;
    // One settings-sync pass for `reason` (returns at once when syncing is not allowed).
    std::function<QCoro::Task<>(QString reason)> syncSettingsNow;
    // After an account deletion: the server history's page state, then the local history.
    std::function<void()> resetHistory;
    std::function<void()> clearLocalHistory;

    static void install(AccountPageServices services);
    // The installed services; empty members until install() ran.
    [[nodiscard]] static const AccountPageServices &current();
};
