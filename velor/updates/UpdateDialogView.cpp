/*
 * Turns the updater's current phase into what the dialog displays and passes its two buttons back
 * to the updater. The getters for text, progress and buttons ask for the phase afresh and choose
 * by its kind; with no phase they fall back to a neutral value. The changed signal, passed on from
 * the updater, makes QML read the properties again, so title, bar and buttons move together.
 */
#include "updates/UpdateDialogView.h"

#include "app/L10n.h"
#include "core/BundleInfo.h"
#include "updates/Updater.h"

using Kind = Updater::Phase::Kind;

UpdateDialogView::UpdateDialogView(QObject *parent) : QObject(parent) {}

QObject *UpdateDialogView::updater() const { return m_updater; }

void UpdateDialogView::setUpdater(QObject *updater)
{
    // An object of another class casts to null, which detaches the view just as passing null does.
    auto *typed = qobject_cast<Updater *>(updater);
    if (m_updater == typed)
        return;
    // Without this the former updater would still trigger changed() on a view that no longer reads
    // it.
    if (m_updater)
        disconnect(m_updater, nullptr, this, nullptr);
    m_updater = typed;
    if (m_updater)
        connect(m_updater, &Updating::dialogChanged, this, &UpdateDialogView::changed);
    Q_EMIT changed();
}

namespace {

std::optional<Updater::Phase> phaseOf(const QPointer<Updater> &updater)
{
    // The QPointer turns null when the updater is destroyed, so a view that outlives it reads no
    // phase.
    return updater ? updater->dialog() : std::nullopt;
}

} // namespace

QString UpdateDialogView::title() const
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

QString UpdateDialogView::detail() const
{
    const auto phase = phaseOf(m_updater);
    if (phase && phase->kind == Kind::upToDate)
        return L10n::format(QStringLiteral("版本 {0}"), {BundleInfo::shortVersion().value_or(QString())});
    if (phase && phase->kind == Kind::failed)
        return L10n::format(QStringLiteral("取不到更新信息，请稍后再试，或到官网下载最新版。"));
    return {};
}

bool UpdateDialogView::hasNotes() const
{
    const auto phase = phaseOf(m_updater);
    return phase && phase->kind == Kind::available && phase->notes;
}

QString UpdateDialogView::notes() const
{
    const auto phase = phaseOf(m_updater);
    // hasNotes() holds just when the phase and its notes are both set, so neither dereference
    // meets an empty optional.
    return hasNotes() ? *phase->notes : QString();
}

bool UpdateDialogView::showsProgress() const
{
    const auto phase = phaseOf(m_updater);
    return phase && (phase->kind == Kind::checking || phase->kind == Kind::downloading || phase->kind == Kind::extracting);
}

bool UpdateDialogView::progressIndeterminate() const
{
    const auto phase = phaseOf(m_updater);
    // A check has no measurable length, and a download has none while its size is unknown;
    // extraction brings a fraction from its start at 0.
    return phase && (phase->kind == Kind::checking || (phase->kind == Kind::downloading && !phase->progress));
}

double UpdateDialogView::progress() const
{
    const auto phase = phaseOf(m_updater);
    return phase && phase->progress ? *phase->progress : 0.0;
}

QString UpdateDialogView::cancelTitle() const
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
    // Extraction cannot be cancelled, and the two end states have just the primary button.
    default:
        return {};
    }
}

QString UpdateDialogView::primaryTitle() const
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

void UpdateDialogView::primaryAction()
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
        // dismissDialog() also runs the acknowledgement the framework left with this result.
        m_updater->dismissDialog();
        return;
    default:
        return;
    }
}

void UpdateDialogView::cancelAction()
{
    // Serves both titles: dismissDialog() runs a held cancel callback and answers a waiting choice
    // with dismiss.
    if (m_updater)
        m_updater->dismissDialog();
}
