#include "window/MacDashboardModel.h"

#include "account/MacAuthManaging.h"
#include "announcements/AnnouncementRecords.h"
#include "announcements/MacAnnouncementsProviding.h"
#include "app/L10n.h"
#include "app/MacRootState.h"
#include "core/Async.h"
#include "core/Log.h"
#include "dialog/MacVoiceAudioArbiter.h"
#include "dialog/MacVoiceDialogPresenting.h"
#include "hud/MacHUDControlling.h"
#include "onboarding/MacTutorialPresenting.h"
#include "session/MacVoiceSessionControlling.h"
#include "shortcuts/MacShortcutManaging.h"
#include "updates/MacUpdating.h"
#include "window/MacDashboardView.h"
#include "window/MacInsightsSharePresenting.h"
#include "window/MacNavigationRouter.h"
#include "window/MacStatsStoring.h"

#include <QRectF>

#include <algorithm>
#include <cmath>

namespace {

QString identity(const std::optional<AnnouncementItem> &item)
{
    return item ? item->id + QLatin1Char(':') + QString::number(item->revision) : QString();
}

} // namespace

MacDashboardModel::MacDashboardModel(QObject *parent) : QObject(parent) {}

MacDashboardModel::~MacDashboardModel() = default;

QObject *MacDashboardModel::rootState() const
{
    return m_root;
}

void MacDashboardModel::setRootState(QObject *rootState)
{
    auto *root = qobject_cast<MacRootState *>(rootState);
    if (root == m_root)
        return;
    m_root = root;
    wire();
    Q_EMIT rootStateChanged();
    Q_EMIT figuresChanged();
    Q_EMIT shortcutsChanged();
    Q_EMIT announcementsChanged();
    if (m_root && !m_animatesChanges) {
        m_animatesChanges = true;
        Q_EMIT animatesChangesChanged();
    }
    appearIfReady();
}

void MacDashboardModel::componentComplete()
{
    m_complete = true;
    appearIfReady();
}

void MacDashboardModel::wire()
{
    for (QObject *source : std::initializer_list<QObject *>{m_auth, m_stats, m_announcements, m_shortcuts}) {
        if (source)
            disconnect(source, nullptr, this, nullptr);
    }
    m_usageObservation.reset();
    m_auth = m_root ? qobject_cast<MacAuthManaging *>(m_root->authManager()) : nullptr;
    m_stats = m_root ? qobject_cast<MacStatsStoring *>(m_root->statsStore()) : nullptr;
    m_router = m_root ? qobject_cast<MacNavigationRouter *>(m_root->router()) : nullptr;
    m_announcements = m_root ? qobject_cast<MacAnnouncementsProviding *>(m_root->announcements()) : nullptr;
    m_updater = m_root ? qobject_cast<MacUpdating *>(m_root->updater()) : nullptr;
    m_shortcuts = m_root ? m_root->dashboardServices().shortcuts : nullptr;
    if (!m_root)
        return;
    if (m_stats) {
        connect(m_stats, &MacStatsStoring::statsChanged, this, &MacDashboardModel::figuresChanged);
        connect(m_stats, &MacStatsStoring::quotaChanged, this, &MacDashboardModel::figuresChanged);
        // The server's switches decide which shortcut rows there are.
        connect(m_stats, &MacStatsStoring::quotaChanged, this, &MacDashboardModel::shortcutsChanged);
    }
    if (m_shortcuts)
        connect(m_shortcuts, &MacShortcutManaging::shortcutsChanged, this, &MacDashboardModel::shortcutsChanged);
    if (m_announcements)
        connect(m_announcements, &MacAnnouncementsProviding::changed, this, &MacDashboardModel::announcementsChanged);
    if (m_appeared)
        followChanges();
}

void MacDashboardModel::followChanges()
{
    if (m_auth)
        connect(m_auth, &MacAuthManaging::stateChanged, this, &MacDashboardModel::startRefresh);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_usageObservation = NotificationObservation(
        center, center.addObserver(kVelorMacUsageDidChange, this, [this](const Notification &) { startRefresh(); }));
}

void MacDashboardModel::appearIfReady()
{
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

void MacDashboardModel::startRefresh()
{
    Async::spawn(refresh(), "dashboardRefresh");
}

QCoro::Task<> MacDashboardModel::refresh()
{
    if (!m_root)
        co_return;
    const MacDashboardServices &services = m_root->dashboardServices();
    const MacShortcutMap shortcuts = m_shortcuts ? m_shortcuts->shortcuts() : MacShortcutMap();
    const auto binding = MacDashboardView::displayedBinding(shortcuts, MacShortcutAction::dictate);
    if (binding && services.hud && services.voiceSession
        && services.voiceSession->state().phase == MacVoiceSessionState::Phase::idle)
        services.hud->showIntroTipIfNeeded(binding->displayName());
    const QPointer<MacStatsStoring> stats = m_stats;
    if (!stats)
        co_return;
    if (m_auth && m_auth->isSignedIn())
        co_await stats->refresh();
    else
        stats->reset();
}

bool MacDashboardModel::showsLiveVoiceCard() const
{
    return !m_stats || m_stats->isFeatureOn(ServerFeature::voiceAgent);
}

double MacDashboardModel::totalCharacters() const
{
    const auto stats = m_stats ? m_stats->stats() : std::nullopt;
    return stats ? double(stats->totalCharsAllTime) : 0.0;
}

QString MacDashboardModel::dictateTimeText() const
{
    const auto stats = m_stats ? m_stats->stats() : std::nullopt;
    return MacDashboardView::durationText(stats ? stats->totalDictateSeconds : 0);
}

QString MacDashboardModel::savedTimeText() const
{
    const auto stats = m_stats ? m_stats->stats() : std::nullopt;
    return MacDashboardView::durationText(stats ? stats->secondsSavedAllTime : 0);
}

QString MacDashboardModel::speedText() const
{
    const auto stats = m_stats ? m_stats->stats() : std::nullopt;
    return MacDashboardView::speedText(stats ? stats->averageCharsPerMinute : 0);
}

QString MacDashboardModel::quotaState() const
{
    const auto quota = m_stats ? m_stats->quota() : std::nullopt;
    if (!quota)
        return QStringLiteral("syncing");
    return quota->unlimited ? QStringLiteral("unlimited") : QStringLiteral("limited");
}

double MacDashboardModel::dailyUsed() const
{
    const auto quota = m_stats ? m_stats->quota() : std::nullopt;
    return quota ? double(quota->daily.used) : 0.0;
}

double MacDashboardModel::weeklyUsed() const
{
    const auto quota = m_stats ? m_stats->quota() : std::nullopt;
    return quota ? double(quota->weekly.used) : 0.0;
}

QString MacDashboardModel::dailyUsageText() const
{
    const auto quota = m_stats ? m_stats->quota() : std::nullopt;
    return quota ? MacDashboardView::usageText(quota->daily) : QString();
}

QString MacDashboardModel::weeklyUsageText() const
{
    const auto quota = m_stats ? m_stats->quota() : std::nullopt;
    return quota ? MacDashboardView::usageText(quota->weekly) : QString();
}

double MacDashboardModel::dailyRatio() const
{
    const auto quota = m_stats ? m_stats->quota() : std::nullopt;
    return quota ? MacDashboardView::usageRatio(quota->daily) : 0.0;
}

double MacDashboardModel::weeklyRatio() const
{
    const auto quota = m_stats ? m_stats->quota() : std::nullopt;
    return quota ? MacDashboardView::usageRatio(quota->weekly) : 0.0;
}

QVariantList MacDashboardModel::shortcutRows() const
{
    const MacShortcutMap shortcuts = m_shortcuts ? m_shortcuts->shortcuts() : MacShortcutMap();
    const auto entitlements = m_stats ? m_stats->entitlements() : std::nullopt;
    QVariantList rows;
    for (const MacShortcutAction action : MacDashboardView::visibleShortcutActions(entitlements)) {
        const auto binding = MacDashboardView::displayedBinding(shortcuts, action);
        rows << QVariantMap{{QStringLiteral("action"), action.rawValue()},
                            {QStringLiteral("title"), L10n::format(action.title())},
                            {QStringLiteral("keycaps"), binding ? binding->keycapLabels() : QStringList()},
                            {QStringLiteral("keysName"), binding ? binding->displayName() : QString()}};
    }
    return rows;
}

QString MacDashboardModel::bannerKey() const
{
    return m_announcements ? identity(m_announcements->homeAnnouncement()) : QString();
}

QString MacDashboardModel::featuredKey() const
{
    return m_announcements ? identity(m_announcements->featuredHomeAnnouncement()) : QString();
}

QString MacDashboardModel::versionLine() const
{
    return L10n::format(QStringLiteral("Velor {0}"), {MacDashboardView::versionText()});
}

void MacDashboardModel::openVoiceDialog()
{
    MacVoiceAudioArbiter::shared().prepareForVoiceDialog();
    if (m_root && m_root->dashboardServices().voiceDialog)
        m_root->dashboardServices().voiceDialog->show();
}

void MacDashboardModel::openTutorial()
{
    if (m_showTutorial || !m_root || !m_root->dashboardServices().tutorialSheet)
        return;
    setShowTutorial(true);
    m_root->dashboardServices().tutorialSheet->presentTutorial([self = QPointer(this)] {
        if (self)
            self->setShowTutorial(false);
    });
}

void MacDashboardModel::shareUsage()
{
    if (m_showingInsights || !m_root || !m_root->dashboardServices().insightsSheet)
        return;
    setShowingInsights(true);
    m_root->dashboardServices().insightsSheet->presentInsightsShareSheet(m_stats ? m_stats->stats() : std::nullopt,
                                                                         [self = QPointer(this)] {
                                                                             if (self)
                                                                                 self->setShowingInsights(false);
                                                                         });
}

void MacDashboardModel::openShortcutSettings()
{
    if (m_router)
        m_router->navigate(MacSidebarItem::settings);
}

void MacDashboardModel::checkForUpdates()
{
    if (m_updater)
        m_updater->checkForUpdates();
}

QString MacDashboardModel::charactersText(double characters) const
{
    // The count-up runs between two totals the server sent, both whole numbers.
    constexpr double kLargest = 9.0e15;
    return MacDashboardView::charactersText(std::isfinite(characters) ? qint64(std::clamp(characters, -kLargest, kLargest)) : 0);
}

QVariantMap MacDashboardModel::footerGeometry(double width, double scrollerWidth, const QVariant &railFrame) const
{
    std::optional<QRectF> rail;
    if (railFrame.isValid() && !railFrame.isNull())
        rail = railFrame.toRectF();
    const auto geometry = MacDashboardView::footerGeometry(width, scrollerWidth, rail);
    return {{QStringLiteral("left"), geometry.left},
            {QStringLiteral("right"), geometry.right},
            {QStringLiteral("inset"), geometry.inset},
            {QStringLiteral("width"), geometry.width}};
}

void MacDashboardModel::setShowingInsights(bool showing)
{
    if (m_showingInsights == showing)
        return;
    m_showingInsights = showing;
    Q_EMIT sheetsChanged();
}

void MacDashboardModel::setShowTutorial(bool showing)
{
    if (m_showTutorial == showing)
        return;
    m_showTutorial = showing;
    Q_EMIT sheetsChanged();
}
