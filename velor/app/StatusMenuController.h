#pragma once

#include "shortcuts/ShortcutAction.h"
#include "window/StatsStoring.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AuthManaging;
class MicrophoneListing;
class NavigationRouting;
class ShortcutManaging;
class SoulsStoring;
class Updating;
class VoiceDialogPresenting;
class Preferences;
class QAction;
class QMenu;

// The tray menu: the shortcuts of dictate, ask and translate, the voice dialog, adding a
// dictionary word, the knowledge library, the microphone and persona pickers, settings, updates
// and quit. Items of a server feature that is off are hidden ("sayIt" ask, "translation"
// translate, "voiceAgent" the voice dialog, "knowledgeBase" the knowledge library); the menu is
// rebuilt only when the account limits really changed, and when the interface language changes.
// GUI thread.
class StatusMenuController : public QObject {
    Q_OBJECT

public:
    static inline const QString kPreferredMicrophoneKey = QStringLiteral("velor.mac.preferredMicrophoneID");

    struct Services {
        AuthManaging *auth = nullptr;
        NavigationRouting *navigation = nullptr;
        StatsStoring *stats = nullptr;
        ShortcutManaging *shortcuts = nullptr;
        Updating *updater = nullptr;
        VoiceDialogPresenting *voiceDialog = nullptr;
        MicrophoneListing *microphones = nullptr;
        SoulsStoring *souls = nullptr;
        Preferences *preferences = nullptr;
        std::function<void()> activateApplication;
        std::function<void()> quit;
    };

    explicit StatusMenuController(Services services, QObject *parent = nullptr);
    ~StatusMenuController() override;

    [[nodiscard]] QMenu &menu() { return *m_menu; }
    // How often the menu was built (tests: an equal account record does not rebuild it).
    [[nodiscard]] int buildCount() const { return m_buildCount; }
    // The item with this object name ("dictate", "voiceDialog", "addWord", "knowledge",
    // "microphones", "souls", "settings", "checkForUpdates", "quit" …), when shown.
    [[nodiscard]] QAction *item(const QString &name) const;

    // The actions.
    void openVoiceDialog();
    void openSettings();
    void addDictionaryWord();
    void openKnowledge();
    void checkForUpdates();
    void chooseMicrophone(const QString &id);

private:
    void quotaChanged();
    void rebuild();
    void refreshBindingTexts();
    void fillMicrophones(QMenu &submenu);
    void fillSouls(QMenu &submenu);
    [[nodiscard]] bool featureOn(ServerFeature feature) const;
    // Whether the server feature `action` needs, if any, is on.
    [[nodiscard]] bool actionAvailable(ShortcutAction action) const;

    Services m_services;
    std::unique_ptr<QMenu> m_menu;
    // The account limits the menu was built for.
    std::optional<Entitlements> m_entitlements;
    QHash<ShortcutAction::Value, QPointer<QAction>> m_actionRows;
    int m_buildCount = 0;
};
