/*
 * Hands each text announced by the followed model to the streaming line and keeps one pending call
 * that marks the caption as resting. Switching models and changing a value both go through show(),
 * so waking and rescheduling happen together.
 */
#include "speech/LiveCaptionDriver.h"

#include "answer/StreamingLineMotion.h"
#include "speech/LiveCaptionText.h"

#include <QGuiApplication>

LiveCaptionDriver::LiveCaptionDriver(QObject *parent)
    : QObject(parent), m_motion(new StreamingLineMotion(kLineWidth, captionFont(), this))
{
}

LiveCaptionDriver::~LiveCaptionDriver()
{
    // A view that is gone never dims.
    m_restTimer.cancel();
}

QFont LiveCaptionDriver::captionFont()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::Normal);
    return font;
}

void LiveCaptionDriver::setModel(LiveCaptionText *model)
{
    if (model == m_model)
        return;
    // Without this the previous model would go on moving the line; before the first model the
    // connection is empty and this does nothing.
    disconnect(m_modelConnection);
    m_model = model;
    if (model) {
        m_modelConnection = connect(model, &LiveCaptionText::valueChanged, this, [this] {
            if (m_model)
                show(m_model->value());
        });
    }
    Q_EMIT modelChanged();
    // A null model leaves the line and a pending rest as they are.
    if (model)
        show(model->value());
}

void LiveCaptionDriver::show(const QString &value)
{
    m_motion->update(value);
    // Every value wakes the caption and restarts the rest timer, a repeated one too.
    m_restTimer.cancel();
    setResting(false);
    m_restTimer = Scheduler::shared().after(kRestAfter, this, [this] { setResting(true); });
}

void LiveCaptionDriver::setResting(bool resting)
{
    if (resting == m_resting)
        return;
    m_resting = resting;
    Q_EMIT restingChanged();
}
