#pragma once

#include "window/DashboardServices.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class AccessibilityTrust;
class AnnouncementPopupGate;
class AnnouncementsProviding;
class AuthManaging;
class CloudSyncing;
class NavigationRouter;
class SoulsStoring;
class StatsStoring;
class Updating;
class Preferences;

// The state of the main window's root: which content it shows (the home view while signed in,
// the welcome window otherwise) and which sheet is up over it (data consent, onboarding, the
// update dialog), with what the sheets' buttons do. GUI thread.
class RootState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application object owns the root state")
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool dataConsented READ dataConsented NOTIFY changed)
    Q_PROPERTY(bool onboardingCompleted READ onboardingCompleted NOTIFY changed)
    Q_PROPERTY(bool showsConsentSheet READ showsConsentSheet NOTIFY changed)
    Q_PROPERTY(bool showsOnboardingSheet READ showsOnboardingSheet NOTIFY changed)
    Q_PROPERTY(bool showsUpdateSheet READ showsUpdateSheet NOTIFY changed)
    // Bumped whenever the root switches back to the welcome window, so it is built afresh.
    Q_PROPERTY(int welcomeGeneration READ welcomeGeneration NOTIFY changed)
    // The sign-in manager the welcome window and the sign-in sheet drive.
    Q_PROPERTY(QObject *authManager READ authManager NOTIFY changed)
    Q_PROPERTY(bool showsLoginSheet READ showsLoginSheet NOTIFY changed)
    // What the home view shows and moves: the router, the statistics, souls and announcements
    // stores and the updater (null until the launch attached them).
    Q_PROPERTY(QObject *router READ router NOTIFY changed)
    Q_PROPERTY(QObject *statsStore READ statsStore NOTIFY changed)
    Q_PROPERTY(QObject *soulsStore READ soulsStore NOTIFY changed)
    Q_PROPERTY(QObject *announcements READ announcements NOTIFY changed)
    Q_PROPERTY(QObject *updater READ updater NOTIFY changed)
    // The voice session the tour's practice pages watch, and the dashboard's tutorial sheet (null
    // until attached).
    Q_PROPERTY(QObject *voiceSession READ voiceSession NOTIFY changed)
    Q_PROPERTY(QObject *tutorialSheet READ tutorialSheet NOTIFY changed)

public:
    static inline const QString kDataConsentKey = QStringLiteral("velor.mac.dataConsentAccepted");
    static inline const QString kOnboardingCompletedKey = QStringLiteral("velor.mac.onboardingCompleted");
    static inline const QString kWhatsNewSeenVersionKey = QStringLiteral("velor.update.whatsNewSeenVersion");

    struct Services {
        Preferences *preferences = nullptr;
        AuthManaging *auth = nullptr;
        Updating *updater = nullptr;
        AccessibilityTrust *accessibility = nullptr;
        std::weak_ptr<CloudSyncing> cloudSync;
        // Asks for accessibility access and watches for it.
        std::function<void()> promptForAccessibility;
        NavigationRouter *router = nullptr;
        StatsStoring *stats = nullptr;
        SoulsStoring *souls = nullptr;
        AnnouncementsProviding *announcements = nullptr;
        // Whether the application is active (Qt's application state when not given).
        std::function<bool()> applicationActive;
        // Gives the main window a taskbar entry (regular) or none.
        std::function<void(bool regular)> setActivationPolicyRegular;
        DashboardServices dashboard;
    };

    // Reads the consent and onboarding flags (absent = false).
    explicit RootState(Preferences &preferences, QObject *parent = nullptr);
    ~RootState() override;
    // The services arrive after the launch created them.
    void attach(Services services);

    [[nodiscard]] bool signedIn() const;
    [[nodiscard]] bool dataConsented() const { return m_dataConsented; }
    [[nodiscard]] bool onboardingCompleted() const { return m_onboardingCompleted; }
    [[nodiscard]] bool showsConsentSheet() const { return signedIn() && !m_dataConsented; }
    [[nodiscard]] bool showsOnboardingSheet() const { return signedIn() && m_dataConsented && !m_onboardingCompleted; }
    [[nodiscard]] bool showsUpdateSheet() const;
    [[nodiscard]] int welcomeGeneration() const { return m_welcomeGeneration; }
    [[nodiscard]] QObject *authManager() const;
    [[nodiscard]] bool showsLoginSheet() const { return m_showsLoginSheet; }
    [[nodiscard]] QObject *router() const;
    [[nodiscard]] QObject *statsStore() const;
    [[nodiscard]] QObject *soulsStore() const;
    [[nodiscard]] QObject *announcements() const;
    [[nodiscard]] QObject *updater() const;
    [[nodiscard]] QObject *voiceSession() const;
    [[nodiscard]] QObject *tutorialSheet() const;
    // What the home page uses beside the services above.
    [[nodiscard]] const DashboardServices &dashboardServices() const { return m_services.dashboard; }
    [[nodiscard]] const std::function<void(bool)> &activationPolicySetter() const { return m_services.setActivationPolicyRegular; }
    // The announcement popup gate while the home view is up (tests drive it).
    [[nodiscard]] AnnouncementPopupGate *popupGate() const { return m_popupGate.get(); }

    // The home view appeared (the announcement popup's first check 1.5 s later; activations
    // schedule more while it stays) and went away.
    Q_INVOKABLE void homeViewAppeared();
    Q_INVOKABLE void homeViewDisappeared();
    // The help button's action while the feedback form is off: the user group.
    Q_INVOKABLE void joinUserGroup();

    // Opens the sign-in sheet over the main window (the home view and the account page).
    Q_INVOKABLE void presentLoginSheet();
    // The sign-in sheet closed.
    Q_INVOKABLE void loginSheetDismissed();

    // The consent sheet's buttons.
    Q_INVOKABLE void acceptConsent();
    Q_INVOKABLE void declineConsent();
    // The onboarding's end.
    Q_INVOKABLE void finishOnboarding();
    // The update sheet was closed.
    Q_INVOKABLE void updateSheetDismissed();
    // The root content appeared (the first time: the launch's permission requests).
    Q_INVOKABLE void rootAppeared();

Q_SIGNALS:
    void changed();

private:
    void authStateChanged();

    Services m_services;
    std::unique_ptr<AnnouncementPopupGate> m_popupGate;
    bool m_dataConsented = false;
    bool m_onboardingCompleted = false;
    bool m_appeared = false;
    bool m_lastSignedIn = false;
    int m_welcomeGeneration = 0;
    bool m_showsLoginSheet = false;
};
