#include "updates/MacUpdateDialogView.h"

#include "app/L10n.h"
#include "core/BundleInfo.h"
#include "updates/MacUpdater.h"

using Kind = MacUpdater::Phase::Kind;

MacUpdateDialogView::MacUpdateDialogView(QObject *parent) : QObject(parent) {}

QObject *MacUpdateDialogView::updater() const { return m_updater; }

void MacUpdateDialogView::setUpdater(QObject *updater)
{
    auto *typed = qobject_cast<MacUpdater *>(updater);
    if (m_updater == typed)
        return;
    if (m_updater)
        disconnect(m_updater, nullptr, this, nullptr);
    m_updater = typed;
    if (m_updater)
        connect(m_updater, &MacUpdating::dialogChanged, this, &MacUpdateDialogView::changed);
    Q_EMIT changed();
}

namespace {

std::optional<MacUpdater::Phase> phaseOf(const QPointer<MacUpdater> &updater)
{
    return updater ? updater->dialog() : std::nullopt;
}

} // namespace

QString MacUpdateDialogView::title() const
{
    const auto phase = phaseOf(m_updater);
    if (!phase)
        return L10n::format(QStringLiteral("检查更新"));
    switch (phase->kind) {
    case Kind::checking:
        return L10n::format(QStringLiteral("检查更新"));
    case Kind::available:
        return L10n::format(QStringLiteral("Velor {0} 可以更新了"), {phase->version});
    case Kind::downloading:
        return L10n::format(QStringLiteral("正在下载更新…"));
    case Kind::extracting:
        return L10n::format(QStringLiteral("准备安装…"));
    case Kind::readyToInstall:
        return L10n::format(QStringLiteral("即将重启以完成更新"));
    case Kind::upToDate:
        return L10n::format(QStringLiteral("已是最新版本"));
    case Kind::failed:
        return L10n::format(QStringLiteral("检查失败"));
    }
    return {};
}

QString MacUpdateDialogView::detail() const
{
    const auto phase = phaseOf(m_updater);
    if (phase && phase->kind == Kind::upToDate)
        return L10n::format(QStringLiteral("版本 {0}"), {BundleInfo::shortVersion().value_or(QString())});
    if (phase && phase->kind == Kind::failed)
        return L10n::format(QStringLiteral("取不到更新信息，请稍后再试，或到官网下载最新版。"));
    return {};
}

bool MacUpdateDialogView::hasNotes() const
{
    const auto phase = phaseOf(m_updater);
    return phase && phase->kind == Kind::available && phase->notes;
}

QString MacUpdateDialogView::notes() const
{
    const auto phase = phaseOf(m_updater);
    return hasNotes() ? *phase->notes : QString();
}

bool MacUpdateDialogView::showsProgress() const
{
    const auto phase = phaseOf(m_updater);
    return phase && (phase->kind == Kind::checking || phase->kind == Kind::downloading || phase->kind == Kind::extracting);
}

bool MacUpdateDialogView::progressIndeterminate() const
{
    const auto phase = phaseOf(m_updater);
    return phase && (phase->kind == Kind::checking || (phase->kind == Kind::downloading && !phase->progress));
}

double MacUpdateDialogView::progress() const
{
    const auto phase = phaseOf(m_updater);
    return phase && phase->progress ? *phase->progress : 0.0;
}

QString MacUpdateDialogView::cancelTitle() const
{
    const auto phase = phaseOf(m_updater);
    if (!phase)
        return {};
    switch (phase->kind) {
    case Kind::checking:
    case Kind::downloading:
        return QStringLiteral("取消");
    case Kind::available:
    case Kind::readyToInstall:
        return QStringLiteral("稍后");
    default:
        return {};
    }
}

QString MacUpdateDialogView::primaryTitle() const
{
    const auto phase = phaseOf(m_updater);
    if (!phase)
        return {};
    switch (phase->kind) {
    case Kind::available:
    case Kind::readyToInstall:
        return QStringLiteral("安装更新");
    case Kind::upToDate:
    case Kind::failed:
        return QStringLiteral("知道了");
    default:
        return {};
    }
}

void MacUpdateDialogView::primaryAction()
{
    const auto phase = phaseOf(m_updater);
    if (!phase)
        return;
    switch (phase->kind) {
    case Kind::available:
    case Kind::readyToInstall:
        // The dialog stays: the updater moves it on with the framework's next step.
        m_updater->answerPendingChoiceWithInstall();
        return;
    case Kind::upToDate:
    case Kind::failed:
        m_updater->dismissDialog();
        return;
    default:
        return;
    }
}

void MacUpdateDialogView::cancelAction()
{
    if (m_updater)
        m_updater->dismissDialog();
}
