#include "speech/MacLiveCaptionDriver.h"

#include "answer/StreamingLineMotion.h"
#include "speech/MacLiveCaptionText.h"

#include <QGuiApplication>

MacLiveCaptionDriver::MacLiveCaptionDriver(QObject *parent)
    : QObject(parent), m_motion(new StreamingLineMotion(kLineWidth, captionFont(), this))
{
}

MacLiveCaptionDriver::~MacLiveCaptionDriver()
{
    // A view that is gone never dims.
    m_restTimer.cancel();
}

QFont MacLiveCaptionDriver::captionFont()
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::Normal);
    return font;
}

void MacLiveCaptionDriver::setModel(MacLiveCaptionText *model)
{
    if (model == m_model)
        return;
    disconnect(m_modelConnection);
    m_model = model;
    if (model) {
        m_modelConnection = connect(model, &MacLiveCaptionText::valueChanged, this, [this] {
            if (m_model)
                show(m_model->value());
        });
    }
    Q_EMIT modelChanged();
    if (model)
        show(model->value());
}

void MacLiveCaptionDriver::show(const QString &value)
{
    m_motion->update(value);
    // Every value wakes the caption and restarts the rest timer, a repeated one too.
    m_restTimer.cancel();
    setResting(false);
    m_restTimer = Scheduler::shared().after(kRestAfter, this, [this] { setResting(true); });
}

void MacLiveCaptionDriver::setResting(bool resting)
{
    if (resting == m_resting)
        return;
    m_resting = resting;
    Q_EMIT restingChanged();
}
