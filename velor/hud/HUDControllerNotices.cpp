// The capsule's notices (the learned term with undo, update offers) and the shortcut tips: the
// basic recording tip above a recording capsule and the one-time intro tip.

#include "app/L10n.h"
#include "core/Log.h"
#include "hud/FloatingHUDPanel.h"
#include "hud/HUDController.h"
#include "hud/HUDNoticeRules.h"

#include "platform/preferences/Preferences.h"

#include <QPointer>
#include <QQuickItem>

using Mode = ShortcutHUDView::Mode;

// Clears what a round may have left, then shows the message in the capsule. The returned ID names
// the panel used. Without dismissAfter, no dismissal is scheduled here.
HUDControlling::PanelID HUDController::showNotice(const QString &message, const std::optional<QString> &actionTitle,
                                                        std::function<void()> onAction,
                                                        std::optional<std::chrono::milliseconds> dismissAfter)
{
    closeLanguageList();
    m_languageEntry.reset();
    m_hudState.setLanguageListOpen(false);
    m_hudState.setLanguage(std::nullopt);
    m_currentIsProcessing = false;
    m_progressTimingToken.reset();
    // Comes before the new dismissal is scheduled below; one left from the previous content would
    // end the notice too early.
    m_dismissTask.cancel();
    m_hudState.resetWave();

    HUDScene scene;
    scene.statusFit = HUDNoticeRules::noticeFit(message, actionTitle);
    scene.notice = ShortcutHUDView::Notice{message, actionTitle, std::move(onAction)};
    FloatingHUDPanel *panel = presentCapsule(scene, false);
    m_activeCancel = {};
    removeEscapeMonitors(); // a notice is not cancelled by Escape
    // scheduleDismiss takes seconds, so the 5000 ms of a learned term become 5.0.
    if (dismissAfter)
        scheduleDismiss(double(dismissAfter->count()) / 1000.0);
    panel->announce(message);
    return idOf(panel);
}

// Gives way to whatever is on screen: the notice is then skipped, not kept for later.
void HUDController::showLearnedTerms(const QString &term, Action onUndo)
{
    if (m_panel)
        return; // a round, a card or another notice is up
    const QString message = L10n::format(QStringLiteral("{0}已加入词典"), {HUDNoticeRules::quotedTerm(term, L10n::currentLanguage())});
    const QPointer<HUDController> self = this;
    auto undo = [self, onUndo] {
        if (!self)
            return;
        if (onUndo)
            onUndo();
        // Tested again because onUndo may have destroyed the controller.
        if (!self)
            return;
        // Replaces the notice inside the capsule already shown. The new one has no action title,
        // so it offers no second undo, and it is due to go after 1.5 seconds.
        self->m_hudState.setSceneNotice(ShortcutHUDView::Notice{L10n::format(QStringLiteral("已撤销")), std::nullopt, [] {}});
        self->scheduleDismiss(1.5);
    };
    showNotice(message, L10n::format(QStringLiteral("撤销")), std::move(undo), std::chrono::milliseconds(5000));
    // Remembered so that hideLearnedTermNotice can tell this notice from whatever follows it.
    m_learnedTermPanel = m_panel;
}

void HUDController::hideLearnedTermNotice()
{
    // Dismisses just while the main panel is still the one of the notice. The first test matters
    // when both pointers are null, as they would compare equal.
    if (m_learnedTermPanel && m_learnedTermPanel == m_panel)
        dismiss();
}

void HUDController::runUpdateNoticeAction(Action action)
{
    if (!action) {
        dismiss();
        return;
    }
    const QPointer<HUDController> self = this;
    // Read before the action runs. If it is 4 here and the action puts up an offer that makes it
    // 5, the values differ and the new offer stays; if it is still 4, the old one is dismissed.
    const quint64 generation = m_updateNotice.generation;
    action();
    // An action that put up a newer offer keeps it on screen.
    if (self && self->m_updateNotice.generation == generation)
        self->dismiss();
}

// Marked as seen after it has been shown, so a call that finds a panel up or has no shortcut to
// name does not use up the one showing.
void HUDController::showIntroTipIfNeeded(const QString &shortcut)
{
    Preferences &preferences = Preferences::standard();
    if (m_panel || preferences.boolValue(QString::fromLatin1(HUDNoticeRules::introSeenKey)).value_or(false) || shortcut.isEmpty())
        return;
    Listening request;
    request.mode = Mode::dictate;
    request.subtitle = L10n::format(QStringLiteral("用 {0} 开始听写"), {shortcut});
    request.showsWaveform = false;
    request.openGrowSeconds = 0.2;
    showListening(request);
    dismissAfter(6.0);
    preferences.setValue(QString::fromLatin1(HUDNoticeRules::introSeenKey), true);
}

// --- the basic recording tip

void HUDController::setBasicTipShortcut(ShortcutTextProvider provider)
{
    // The provider is asked at each showing and refresh, not just here, so a changed shortcut
    // reaches the tip's text.
    m_basicTipShortcut = std::move(provider);
    const QPointer<HUDController> self = this;
    m_hudState.setOnBasicRecordingTip([self](bool show, Mode mode, const QUuid &owner) {
        if (self)
            self->handleBasicRecordingTip(show, mode, owner);
    });
}

// The owner settles late calls: if content A shows a tip and B then shows its own, the owner is B,
// and a hide from A that arrives afterwards is ignored.
void HUDController::handleBasicRecordingTip(bool show, Mode mode, const QUuid &owner)
{
    if (!show && m_basicTipOwner != owner)
        return; // a content that went may not take down a newer one's tip
    // Runs before the checks below, so a showing that they refuse still removes the previous tip.
    hideBasicTip();
    if (!show)
        return;
    if (m_liveCaptionPanel || m_hudState.collapsing() || m_hudState.languageListOpen() || !m_capsulePanel || !m_capsulePanel->isVisible()
        || !m_basicTipShortcut)
        return;
    const std::optional<TipShortcut> shortcut = m_basicTipShortcut(mode);
    if (!shortcut || shortcut->text.isEmpty())
        return;
    Preferences &preferences = Preferences::standard();
    const QString key = HUDNoticeRules::basicTipCounterKey(mode);
    // A missing counter reads as 0. The tip shows while the count is below the limit, so with a
    // limit of 3 the counts 0, 1 and 2 show it and 3 does not.
    const qint64 count = preferences.intValue(key).value_or(0);
    if (count >= HUDNoticeRules::basicTipMaxShowings)
        return;

    const QString text = basicTipText(*shortcut);
    auto *tip = new FloatingHUDPanel(FloatingHUDPanel::Input::clickThrough, m_capsulePanel);
    m_panels.removeAll(nullptr);
    m_panels.append(tip);
    if (QQuickItem *item = createHUDItem(QStringLiteral("HUDBasicTip"), {{QStringLiteral("text"), text}}))
        tip->setContent(item);
    placeBasicTip(*tip, text);
    m_basicTipPanel = tip;
    m_basicTipOwner = owner;
    m_basicTipMode = mode;
    tip->orderFrontRegardless();
    // Counted at the end, so the early returns above do not use up a showing.
    preferences.setValue(key, count + 1);
}

// Brings the text of a visible tip up to date, using the mode it was shown for. If the provider
// has no shortcut now, the old text stays.
void HUDController::refreshBasicTip()
{
    FloatingHUDPanel *tip = m_basicTipPanel;
    QQuickItem *item = tip ? tip->content() : nullptr;
    if (!item || !m_capsulePanel || !m_basicTipShortcut)
        return;
    const std::optional<TipShortcut> shortcut = m_basicTipShortcut(m_basicTipMode);
    if (!shortcut || shortcut->text.isEmpty())
        return;
    const QString text = basicTipText(*shortcut);
    if (item->property("text").toString() == text)
        return;
    // The same showing, told anew: the count stays.
    item->setProperty("text", text);
    placeBasicTip(*tip, text);
}

QString HUDController::basicTipText(const TipShortcut &shortcut)
{
    // A held shortcut ends the round as it is let go, not by being pressed again.
    return shortcut.released ? L10n::format(QStringLiteral("松开 {0} 结束 · Esc 取消"), {shortcut.text})
                             : L10n::format(QStringLiteral("用 {0} 结束 · Esc 取消"), {shortcut.text});
}

// Needs a capsule panel, which both callers check beforehand. The size depends on the text, so it
// is worked out first and the origin from it.
void HUDController::placeBasicTip(FloatingHUDPanel &tip, const QString &text)
{
    const QSize size = HUDNoticeRules::basicTipSize(text);
    if (QQuickItem *item = tip.content())
        item->setSize(size);
    tip.resize(size);
    const QRect capsule = m_capsulePanel->geometry();
    const QPoint origin = HUDNoticeRules::basicTipOrigin(capsule, HUDNoticeRules::visibleAreaAround(capsule), size);
    tip.setGeometry(QRect(origin, size));
}

void HUDController::hideBasicTip()
{
    // With the owner gone, a later hide from the former owner no longer matches and is ignored.
    m_basicTipOwner.reset();
    if (FloatingHUDPanel *tip = m_basicTipPanel) {
        tip->setTransientParent(nullptr);
        tip->closePanel();
    }
    m_basicTipPanel = nullptr;
}
