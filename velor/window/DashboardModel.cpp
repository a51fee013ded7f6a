/*
 * Feeds the dashboard page from the services of the root state. Setting the root wires the
 * sources' signals to the model's own; once the component is complete and a root is there, the
 * model loads the figures, and from then on sign-in and usage changes load them again. The figures
 * are not copied: the getters read the stats store at each call and fall back to zero or empty
 * text without it, so the change signals alone keep the page current. Two flags record which sheet
 * is open and block a second one.
 */
#include "window/DashboardModel.h"

#include "account/AuthManaging.h"
#include "announcements/AnnouncementRecords.h"
#include "announcements/AnnouncementsProviding.h"
#include "app/L10n.h"
#include "app/RootState.h"
#include "core/Async.h"
#include "core/Log.h"
#include "dialog/VoiceAudioArbiter.h"
#include "dialog/VoiceDialogPresenting.h"
#include "hud/HUDControlling.h"
#include "onboarding/TutorialPresenting.h"
#include "session/VoiceSessionControlling.h"
#include "shortcuts/ShortcutManaging.h"
#include "updates/Updating.h"
#include "window/DashboardView.h"
#include "window/InsightsSharePresenting.h"
#include "window/NavigationRouter.h"
#include "window/StatsStoring.h"

#include <QRectF>

#include <algorithm>
#include <cmath>

namespace {

// The revision is part of the key, so a revised announcement counts as a new one: id "a" at
// revision 2 gives "a:2". No announcement gives an empty key.
QString identity(const std::optional<AnnouncementItem> &item)
{
    return item ? item->id + QLatin1Char(':') + QString::number(item->revision) : QString();
}

} // namespace

DashboardModel::DashboardModel(QObject *parent) : QObject(parent) {}

DashboardModel::~DashboardModel() = default;

QObject *DashboardModel::rootState() const
{
    return m_root;
}

void DashboardModel::setRootState(QObject *rootState)
{
    // An object of another type casts to null and is handled like clearing the root.
    auto *root = qobject_cast<RootState *>(rootState);
    if (root == m_root)
        return;
    m_root = root;
    // Must come before the signals: whoever re-reads a property in response has to find the new
    // root's services, not the old ones.
    wire();
    Q_EMIT rootStateChanged();
    Q_EMIT figuresChanged();
    Q_EMIT shortcutsChanged();
    Q_EMIT announcementsChanged();
    // Raised after the signals above, so a reader taking in the first figures still finds it
    // false. Clearing or swapping the root later does not lower it.
    if (m_root && !m_animatesChanges) {
        m_animatesChanges = true;
        Q_EMIT animatesChangesChanged();
    }
    appearIfReady();
}

void DashboardModel::componentComplete()
{
    m_complete = true;
    appearIfReady();
}

void DashboardModel::wire()
{
    // Has to run while the members still point at the old sources. Left connected, those would go
    // on triggering refreshes, and a source shared by both roots would be connected twice.
    for (QObject *source : std::initializer_list<QObject *>{m_auth, m_stats, m_announcements, m_shortcuts}) {
        if (source)
            disconnect(source, nullptr, this, nullptr);
    }
    m_usageObservation.reset();
    disconnect(m_rootChanges);
    // The root's changes matter only while a tip is held back; this is how it gets offered once
    // the consent and onboarding sheets are done.
    m_rootChanges = m_root ? connect(m_root, &RootState::changed, this, [this] {
        if (m_introTipWaiting)
            offerIntroTip();
    })
                           : QMetaObject::Connection();
    m_auth = m_root ? qobject_cast<AuthManaging *>(m_root->authManager()) : nullptr;
    m_stats = m_root ? qobject_cast<StatsStoring *>(m_root->statsStore()) : nullptr;
    m_router = m_root ? qobject_cast<NavigationRouter *>(m_root->router()) : nullptr;
    m_announcements = m_root ? qobject_cast<AnnouncementsProviding *>(m_root->announcements()) : nullptr;
    m_updater = m_root ? qobject_cast<Updating *>(m_root->updater()) : nullptr;
    m_shortcuts = m_root ? m_root->dashboardServices().shortcuts : nullptr;
    if (!m_root)
        return;
    if (m_stats) {
        connect(m_stats, &StatsStoring::statsChanged, this, &DashboardModel::figuresChanged);
        connect(m_stats, &StatsStoring::quotaChanged, this, &DashboardModel::figuresChanged);
        // The server's switches decide which shortcut rows there are.
        connect(m_stats, &StatsStoring::quotaChanged, this, &DashboardModel::shortcutsChanged);
    }
    if (m_shortcuts)
        connect(m_shortcuts, &ShortcutManaging::shortcutsChanged, this, &DashboardModel::shortcutsChanged);
    if (m_announcements)
        connect(m_announcements, &AnnouncementsProviding::changed, this, &DashboardModel::announcementsChanged);
    // When the root is swapped after the page appeared, appearIfReady returns early, so following
    // resumes here. For the first root m_appeared is still false and appearIfReady does it, which
    // avoids connecting twice.
    if (m_appeared)
        followChanges();
}

void DashboardModel::followChanges()
{
    if (m_auth)
        connect(m_auth, &AuthManaging::stateChanged, this, &DashboardModel::startRefresh);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_usageObservation = NotificationObservation(
        center, center.addObserver(kVelorMacUsageDidChange, this, [this](const Notification &) { startRefresh(); }));
}

void DashboardModel::appearIfReady()
{
    // Completion and the root can arrive in either order. Both paths call this, the later one gets
    // through, and m_appeared keeps the first load from running again.
    if (!m_complete || !m_root || m_appeared)
        return;
    m_appeared = true;
    // From now on, for as long as the page lives, every sign-in change and every usage change
    // reloads the figures too.
    followChanges();
    startRefresh();
    if (m_announcements)
        Async::spawn(m_announcements->prefetchHomeImages(), "prefetchHomeImages");
}

void DashboardModel::startRefresh()
{
    Async::spawn(refresh(), "dashboardRefresh");
}

QCoro::Task<> DashboardModel::refresh()
{
    if (!m_root)
        co_return;
    // Comes before the check for a stats store, so the tip does not depend on there being figures
    // to load.
    offerIntroTip();
    const QPointer<StatsStoring> stats = m_stats;
    if (!stats)
        co_return;
    // Signed out, or without an account manager, the store is reset so that the figures of an
    // earlier account do not stay on the page.
    if (m_auth && m_auth->isSignedIn())
        co_await stats->refresh();
    else
        stats->reset();
}

void DashboardModel::offerIntroTip()
{
    // Cleared first and set again only if a sheet still stands in the way; otherwise each later
    // change of the root would offer the tip again.
    m_introTipWaiting = false;
    if (!m_root)
        return;
    // Dictation waits for the data terms, and the tour teaches it: the tip comes once they are done.
    if (m_root->showsConsentSheet() || m_root->showsOnboardingSheet()) {
        m_introTipWaiting = true;
        return;
    }
    const DashboardServices &services = m_root->dashboardServices();
    const ShortcutMap shortcuts = m_shortcuts ? m_shortcuts->shortcuts() : ShortcutMap();
    const auto binding = DashboardView::displayedBinding(shortcuts, ShortcutAction::dictate);
    // A busy voice session or a missing binding drops this offer without marking it as waiting;
    // the next refresh makes a new attempt.
    if (binding && services.hud && services.voiceSession
        && services.voiceSession->state().phase == VoiceSessionState::Phase::idle)
        services.hud->showIntroTipIfNeeded(binding->displayName());
}

bool DashboardModel::showsLiveVoiceCard() const
{
    // Without a stats store there is no switch to ask, and the card stays visible.
    return !m_stats || m_stats->isFeatureOn(ServerFeature::voiceAgent);
}

double DashboardModel::totalCharacters() const
{
    const auto stats = m_stats ? m_stats->stats() : std::nullopt;
    return stats ? double(stats->totalCharsAllTime) : 0.0;
}

QString DashboardModel::dictateTimeText() const
{
    const auto stats = m_stats ? m_stats->stats() : std::nullopt;
    return DashboardView::durationText(stats ? stats->totalDictateSeconds : 0);
}

QString DashboardModel::savedTimeText() const
{
    const auto stats = m_stats ? m_stats->stats() : std::nullopt;
    return DashboardView::durationText(stats ? stats->secondsSavedAllTime : 0);
}

QString DashboardModel::speedText() const
{
    const auto stats = m_stats ? m_stats->stats() : std::nullopt;
    return DashboardView::speedText(stats ? stats->averageCharsPerMinute : 0);
}

QString DashboardModel::quotaState() const
{
    const auto quota = m_stats ? m_stats->quota() : std::nullopt;
    // No quota yet is a state of its own, so the page can tell it from a limited account that has
    // used nothing, although dailyUsed gives 0 for both.
    if (!quota)
        return QStringLiteral("syncing");
    return quota->unlimited ? QStringLiteral("unlimited") : QStringLiteral("limited");
}

double DashboardModel::dailyUsed() const
{
    const auto quota = m_stats ? m_stats->quota() : std::nullopt;
    return quota ? double(quota->daily.used) : 0.0;
}

double DashboardModel::weeklyUsed() const
{
    const auto quota = m_stats ? m_stats->quota() : std::nullopt;
    return quota ? double(quota->weekly.used) : 0.0;
}

QString DashboardModel::dailyUsageText() const
{
    const auto quota = m_stats ? m_stats->quota() : std::nullopt;
    return quota ? DashboardView::usageText(quota->daily) : QString();
}

QString DashboardModel::weeklyUsageText() const
{
    const auto quota = m_stats ? m_stats->quota() : std::nullopt;
    return quota ? DashboardView::usageText(quota->weekly) : QString();
}

double DashboardModel::dailyRatio() const
{
    const auto quota = m_stats ? m_stats->quota() : std::nullopt;
    // The ratio is 0 as long as no quota is known, the same as for an unused one; quotaState tells
    // them apart.
    return quota ? DashboardView::usageRatio(quota->daily) : 0.0;
}

double DashboardModel::weeklyRatio() const
{
    const auto quota = m_stats ? m_stats->quota() : std::nullopt;
    return quota ? DashboardView::usageRatio(quota->weekly) : 0.0;
}

QVariantList DashboardModel::shortcutRows() const
{
    const ShortcutMap shortcuts = m_shortcuts ? m_shortcuts->shortcuts() : ShortcutMap();
    const auto entitlements = m_stats ? m_stats->entitlements() : std::nullopt;
    QVariantList rows;
    for (const ShortcutAction action : DashboardView::visibleShortcutActions(entitlements)) {
        // An action without a binding still gets its row, with no keycaps and an empty keysName.
        const auto binding = DashboardView::displayedBinding(shortcuts, action);
        rows << QVariantMap{{QStringLiteral("action"), action.rawValue()},
                            {QStringLiteral("title"), L10n::format(action.title())},
                            {QStringLiteral("keycaps"), binding ? binding->keycapLabels() : QStringList()},
                            {QStringLiteral("keysName"), binding ? binding->displayName() : QString()}};
    }
    return rows;
}

QString DashboardModel::bannerKey() const
{
    return m_announcements ? identity(m_announcements->homeAnnouncement()) : QString();
}

QString DashboardModel::featuredKey() const
{
    return m_announcements ? identity(m_announcements->featuredHomeAnnouncement()) : QString();
}

QString DashboardModel::versionLine() const
{
    return L10n::format(QStringLiteral("Velor {0}"), {DashboardView::versionText()});
}

void DashboardModel::openVoiceDialog()
{
    // Runs before the dialog is shown, and also when there is no dialog to show.
    VoiceAudioArbiter::shared().prepareForVoiceDialog();
    if (m_root && m_root->dashboardServices().voiceDialog)
        m_root->dashboardServices().voiceDialog->show();
}

void DashboardModel::openTutorial()
{
    // Ignores a second request while the tutorial is still open.
    if (m_showTutorial || !m_root || !m_root->dashboardServices().tutorialSheet)
        return;
    // Raised before the sheet is presented: if the closing callback ran within that call, raising
    // the flag afterwards would leave it set and block the tutorial from then on.
    setShowTutorial(true);
    // The sheet may keep the callback longer than the page lives, hence the guarded pointer.
    m_root->dashboardServices().tutorialSheet->presentTutorial([self = QPointer(this)] {
        if (self)
            self->setShowTutorial(false);
    });
}

void DashboardModel::shareUsage()
{
    if (m_showingInsights || !m_root || !m_root->dashboardServices().insightsSheet)
        return;
    setShowingInsights(true);
    // The sheet gets the figures as they are at this moment, or none when nothing has been loaded.
    m_root->dashboardServices().insightsSheet->presentInsightsShareSheet(m_stats ? m_stats->stats() : std::nullopt,
                                                                         [self = QPointer(this)] {
                                                                             if (self)
                                                                                 self->setShowingInsights(false);
                                                                         });
}

void DashboardModel::openShortcutSettings()
{
    if (m_router)
        m_router->navigate(SidebarItem::settings);
}

void DashboardModel::checkForUpdates()
{
    if (m_updater)
        m_updater->checkForUpdates();
}

QString DashboardModel::charactersText(double characters) const
{
    // The count-up runs between two totals the server sent, both whole numbers.
    constexpr double kLargest = 9.0e15;
    // Converting NaN, infinity or a value beyond the range of qint64 is undefined, so the first
    // two become 0 and the rest is clamped. The bound lies just under 2^53, up to which a double
    // holds whole numbers exactly. Fractions are cut off: 1234.7 shows as 1234.
    return DashboardView::charactersText(std::isfinite(characters) ? qint64(std::clamp(characters, -kLargest, kLargest)) : 0);
}

QVariantMap DashboardModel::footerGeometry(double width, double scrollerWidth, const QVariant &railFrame) const
{
    std::optional<QRectF> rail;
    // An undefined or null frame from QML means there is no rail. Converted regardless, it would
    // become an empty rectangle at the origin and pass for a real one.
    if (railFrame.isValid() && !railFrame.isNull())
        rail = railFrame.toRectF();
    const auto geometry = DashboardView::footerGeometry(width, scrollerWidth, rail);
    return {{QStringLiteral("left"), geometry.left},
            {QStringLiteral("right"), geometry.right},
            {QStringLiteral("inset"), geometry.inset},
            {QStringLiteral("width"), geometry.width}};
}

void DashboardModel::setShowingInsights(bool showing)
{
    // Both sheet flags share one signal, so it is sent only when the value really changes.
    if (m_showingInsights == showing)
        return;
    m_showingInsights = showing;
    Q_EMIT sheetsChanged();
}

void DashboardModel::setShowTutorial(bool showing)
{
    if (m_showTutorial == showing)
        return;
    m_showTutorial = showing;
    Q_EMIT sheetsChanged();
}
