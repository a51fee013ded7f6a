// The translation-language list of a round (in its own panel above the capsule, closed by a click
// anywhere else) and the live-caption strip above the recording capsule.

#include "core/Log.h"
#include "hud/FloatingHUDPanel.h"
#include "hud/HUDController.h"
#include "hud/HUDNoticeRules.h"
#include "speech/LiveCaptionText.h"
#include "speech/LiveCaptionView.h"

#include "platform/keyboard/GlobalKeyboard.h"
#include "platform/time/Scheduler.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickItem>

namespace {

constexpr double kFadeInSeconds = 0.08;
// Serves both as the length of the fade and as the delay before the strip is closed, so the two
// end together.
constexpr std::chrono::milliseconds kCaptionFadeOut{180};

} // namespace

// --- the language list

void HUDController::setLanguageEntry(const std::optional<HUDLanguageEntry> &entry)
{
    // A list still open from the previous entry goes without that entry's onCloseWithoutPick being
    // called. Passing no entry leaves the round without a language, and toggleLanguageList then
    // opens nothing.
    closeLanguageList();
    m_languageEntry.reset();
    m_hudState.setLanguageListOpen(false);
    m_languageEntry = entry;
    m_hudState.setLanguage(entry ? std::optional<TranslationTargetLanguage>(entry->selected) : std::nullopt);
}

void HUDController::toggleLanguageList()
{
    hideBasicTip();
    if (!m_languageEntry || !m_hudState.language())
        return;
    // A second tap closes the list and counts as closing without a pick.
    if (m_hudState.languageListOpen()) {
        dismissLanguageListWithoutPick();
        return;
    }
    m_hudState.setLanguageListOpen(true);
    // When the list does not use its own panel, the open flag set above is all that happens here,
    // and the card shows the list by it.
    if (m_languageListUsesOwnPanel && m_panel)
        openLanguagePanel(*m_panel, *m_hudState.language());
    if (m_languageEntry && m_languageEntry->onOpen) {
        // Called through a copy, because the callback may replace m_languageEntry and so destroy
        // the function while it is still running. The two methods below do the same.
        const auto onOpen = m_languageEntry->onOpen;
        onOpen();
    }
}

// Returns true if a list was open, which lets the Escape handler of a streaming card stop there
// and keep the card.
bool HUDController::dismissLanguageListWithoutPick()
{
    if (!m_hudState.languageListOpen())
        return false;
    // Cleared before the callback, so a nested or second call returns false and onCloseWithoutPick
    // runs once for an opening.
    m_hudState.setLanguageListOpen(false);
    closeLanguageList();
    if (m_languageEntry && m_languageEntry->onCloseWithoutPick) {
        const auto onClose = m_languageEntry->onCloseWithoutPick;
        onClose();
    }
    return true;
}

// Takes down the list's panel and its click monitors and nothing else: the open flag and the
// entry's callbacks are left to the caller. With no list open it has no effect, so it can be
// called ahead of a new card or notice.
void HUDController::closeLanguageList()
{
    for (const quint64 token : std::as_const(m_languageOutsideClickMonitors)) {
        if (m_keyboard)
            m_keyboard->removeMonitor(token);
    }
    m_languageOutsideClickMonitors.clear();
    if (FloatingHUDPanel *list = m_languagePanel)
        list->closePanel();
    m_languagePanel = nullptr;
}

// The language is stored and the list closed before onPick runs, so the callback already finds the
// new state. onCloseWithoutPick is not called on this path.
void HUDController::pickLanguage(TranslationTargetLanguage language)
{
    if (!m_languageEntry)
        return;
    m_hudState.setLanguage(language);
    m_hudState.setLanguageListOpen(false);
    closeLanguageList();
    if (m_languageEntry && m_languageEntry->onPick) {
        const auto onPick = m_languageEntry->onPick;
        onPick(language);
    }
}

void HUDController::openLanguagePanel(FloatingHUDPanel &anchor, TranslationTargetLanguage selected)
{
    // Removes an earlier panel with its monitors. The open flag that toggleLanguageList has just
    // set survives, since closeLanguageList does not touch it.
    closeLanguageList();
    auto *list = new FloatingHUDPanel(FloatingHUDPanel::Input::receivesMouse);
    m_panels.removeAll(nullptr);
    m_panels.append(list);
    QQuickItem *content = createHUDItem(QStringLiteral("HUDLanguagePanel"),
                                        {{QStringLiteral("hudState"), QVariant::fromValue(&m_hudState)},
                                         {QStringLiteral("selectedCode"), TranslationTargetLanguages::code(selected)}});
    if (content)
        list->setContent(content);
    else
        list->resize(HUDNoticeRules::languagePanelSize);
    list->setGeometry(QRect(HUDNoticeRules::languagePanelOrigin(anchor.geometry(), m_currentIsProcessing), HUDNoticeRules::languagePanelSize));
    m_languagePanel = list;
    list->setAlpha(0);
    list->orderFrontRegardless();
    list->fadeIn(kFadeInSeconds);

    // Without keyboard access there are no click monitors, and the list stays until a pick,
    // another tap or some other call closes it.
    if (!m_keyboard)
        return;
    const QPointer<HUDController> self = this;
    constexpr quint64 mask = GlobalKeyboard::leftMouseDownMask | GlobalKeyboard::rightMouseDownMask;
    // Clicks in other applications.
    if (const auto global = m_keyboard->addGlobalMonitor(mask, [self](const KeyboardEvent &) {
            // Posted instead of called directly, because dismissing removes this very monitor and
            // runs the entry's callback; the handler can return first.
            Scheduler::shared().after(std::chrono::milliseconds(0), self.data(), [self] {
                if (self)
                    self->dismissLanguageListWithoutPick();
            });
            return GlobalKeyboard::TapVerdict::pass;
        }))
        m_languageOutsideClickMonitors.append(*global);
    // Clicks in Velor's own windows: the list and the panel it belongs to keep it open.
    if (const auto local = m_keyboard->addLocalMonitor(mask, [self](const KeyboardEvent &event) {
            if (!self)
                return GlobalKeyboard::TapVerdict::pass;
            const QWindow *hit = event.window;
            // A click in the list must not dismiss it, or the list would be gone before the pick
            // arrives.
            if (self->m_languagePanel && hit == self->m_languagePanel.data())
                return GlobalKeyboard::TapVerdict::pass;
            // The main panel is spared because it holds the control that toggles the list: closing
            // here on the press would make the tap that follows open the list again.
            if (hit != static_cast<QWindow *>(self->m_panel.data()))
                self->dismissLanguageListWithoutPick();
            return GlobalKeyboard::TapVerdict::pass;
        }))
        m_languageOutsideClickMonitors.append(*local);
}

// --- the live caption

void HUDController::showLiveCaption(const std::optional<QString> &text)
{
    // Text shows or updates the strip; no text, or a capsule that is hidden or collapsing, takes
    // it down. An empty string still counts as text.
    if (text && m_capsulePanel && m_capsulePanel->isVisible() && !m_hudState.collapsing()) {
        m_liveCaption->setValue(*text);
        if (m_liveCaptionPanel)
            return; // the view follows the text
        // The tip and the strip both sit above the capsule, so the tip gives way;
        // handleBasicRecordingTip in turn shows none while a strip is up.
        hideBasicTip();
        auto *strip = new FloatingHUDPanel(FloatingHUDPanel::Input::clickThrough, m_capsulePanel);
        m_panels.removeAll(nullptr);
        m_panels.append(strip);
        if (QQuickItem *view = LiveCaptionView::make(qmlEngine(), *m_liveCaption))
            strip->setContent(view);
        strip->resize(HUDNoticeRules::liveCaptionSize);
        // Stored before positioning, since positionLiveCaptionPanel returns at once while the
        // pointer is null.
        m_liveCaptionPanel = strip;
        positionLiveCaptionPanel();
        strip->setAlpha(0);
        strip->orderFrontRegardless();
        strip->fadeIn(kFadeInSeconds);
        return;
    }
    FloatingHUDPanel *strip = m_liveCaptionPanel;
    if (!strip) {
        m_liveCaption->setValue(QString());
        return;
    }
    // Forgotten before the fade starts, so a caption that arrives meanwhile gets a strip of its
    // own instead of joining one about to close.
    m_liveCaptionPanel = nullptr;
    if (strip->translucent() && strip->contentItem()) {
        auto *fade = new QPropertyAnimation(strip->contentItem(), "opacity", strip);
        fade->setDuration(int(kCaptionFadeOut.count()));
        fade->setEndValue(0.0);
        fade->setEasingCurve(QEasingCurve::InQuad);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    const QPointer<FloatingHUDPanel> fading = strip;
    const QPointer<HUDController> self = this;
    // No context object is given, so the strip is closed even if the controller is gone by then.
    // If a new caption comes 100 ms into the fade, the call at 180 ms closes the old strip and
    // leaves the text alone.
    Scheduler::shared().after(kCaptionFadeOut, nullptr, [self, fading] {
        if (fading) {
            fading->setTransientParent(nullptr);
            fading->closePanel();
        }
        // A caption that came during the fade keeps its text.
        if (self && !self->m_liveCaptionPanel)
            self->m_liveCaption->setValue(QString());
    });
}

void HUDController::positionLiveCaptionPanel()
{
    if (!m_capsulePanel || !m_liveCaptionPanel)
        return;
    // The strip takes the larger offset when the capsule has a language, a subtitle or a usable
    // knowledge toggle. Knowledge counts only if it is available and the toggle is there; a
    // language entry alone is enough for 55.
    const bool raised = m_languageEntry || m_hudState.subtitle() || m_hudState.scene().subtitle
                        || (m_hudState.knowledgeAvailable() && m_knowledgeToggle);
    const QRect capsule = m_capsulePanel->geometry();
    const QPoint origin = HUDNoticeRules::liveCaptionOrigin(capsule, HUDNoticeRules::visibleAreaAround(capsule), raised ? 55 : 17.16);
    m_liveCaptionPanel->setGeometry(QRect(origin, HUDNoticeRules::liveCaptionSize));
}
