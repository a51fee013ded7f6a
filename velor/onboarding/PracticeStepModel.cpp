/*
 * Drives one practice page by feeding session rounds and editor changes into PracticeProgress. The
 * step is set first, since reset() takes the starting text and baseline from its row. After that
 * handleTrigger() arms or corrects the step, and setText() solves it once an armed step's text
 * leaves the baseline.
 */
#include "onboarding/PracticeStepModel.h"

#include "app/L10n.h"
#include "core/Log.h"
#include "delivery/ClipboardObserver.h"

#include <QMetaProperty>

PracticeStepModel::PracticeStepModel(QObject *parent) : QObject(parent) {}

void PracticeStepModel::setStep(int step)
{
    const auto parsed = OnboardingView::stepFromRawValue(step);
    const auto config = parsed ? PracticeConfig::forStep(*parsed) : std::nullopt;
    // -1 means no step yet. Setting 0 (welcome) has no practice row and is ignored, 2 (dictate) is
    // then accepted, and a later 3 changes nothing.
    if (!config || m_step >= 0)
        return;
    m_step = step;
    m_config = *config;
    Q_EMIT configChanged();
}

void PracticeStepModel::setSession(QObject *session)
{
    if (session == m_session)
        return;
    // Without this the previous session would go on triggering rounds on this page.
    disconnect(m_tickConnection);
    m_session = session;
    if (m_session) {
        const QMetaObject *meta = m_session->metaObject();
        // Looked up by name, so the session's type need not be known here. An object without the
        // property or its notify signal is still stored, but starts no rounds.
        const int index = meta->indexOfProperty("triggerTick");
        if (index >= 0 && meta->property(index).hasNotifySignal()) {
            // The string must match the slot's signature exactly; renaming the slot breaks this at
            // run time, not at compile time.
            const QMetaMethod handler = metaObject()->method(metaObject()->indexOfMethod("handleTrigger()"));
            m_tickConnection = connect(m_session, meta->property(index).notifySignal(), this, handler);
        }
    }
    Q_EMIT sessionChanged();
}

QString PracticeStepModel::sample() const
{
    if (!m_config.sample)
        return {};
    return OnboardingText::quoted(m_config.localized(*m_config.sample), L10n::currentLanguage());
}

void PracticeStepModel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    const bool before = m_progress.succeeded;
    // Any difference from the baseline solves an armed step, even clearing the editor. Before an
    // expected round, typing changes only the text.
    m_progress.textChanged(m_text, m_baseline);
    if (m_progress.succeeded != before) {
        qCInfo(lcApp).noquote() << "MAC-ONBOARDING practice solved step=" + QString::number(m_step)
                                       + " length=" + QString::number(m_text.size());
        Q_EMIT progressChanged();
    }
}

QString PracticeStepModel::correctiveHint() const
{
    return m_progress.wrongAction ? m_config.correctiveHint(*m_progress.wrongAction) : QString();
}

QString PracticeStepModel::phase() const
{
    switch (m_progress.phase()) {
    case PracticeProgress::Phase::waiting:
        break;
    case PracticeProgress::Phase::armed:
        return QStringLiteral("armed");
    case PracticeProgress::Phase::corrected:
        return QStringLiteral("corrected");
    case PracticeProgress::Phase::solved:
        return QStringLiteral("solved");
    }
    return QStringLiteral("waiting");
}

void PracticeStepModel::reset()
{
    const QString start = m_config.localized(m_config.initialText);
    // Progress and baseline are renewed before setText(); otherwise the starting text itself could
    // count as the change that solves a step still armed.
    m_progress = {};
    m_copied = false;
    m_baseline = start;
    Q_EMIT progressChanged();
    setText(start);
}

void PracticeStepModel::copyToPasteboard()
{
    ClipboardObserver::shared().copyText(copyMessage());
    // Every press copies again, but the flag and its signal change only on the first press after a
    // reset.
    if (m_copied)
        return;
    m_copied = true;
    Q_EMIT progressChanged();
}

void PracticeStepModel::handleTrigger()
{
    // The QPointer turns null when the session is destroyed.
    if (!m_session)
        return;
    const auto action = ShortcutAction::fromRawValue(m_session->property("lastTriggeredActionName").toString());
    const PracticeProgress before = m_progress;
    m_progress.roundStarted(action, m_config.expectedAction);
    // roundStarted() changes only these two fields, so a repeated round with the same action emits
    // nothing.
    if (m_progress.didTriggerExpected != before.didTriggerExpected || m_progress.wrongAction != before.wrongAction)
        Q_EMIT progressChanged();
}
