/*
 * Derives light or dark from the desktop scheme and an optional override. A scheme change and a
 * new override both end in update(), which recomputes the result from these two inputs.
 */
#include "app/AppAppearance.h"

#include "platform/appearance/ColorSchemeSource.h"

AppAppearance::AppAppearance(ColorSchemeSource &source, QObject *parent)
    : QObject(parent), m_source(source)
{
    connect(&m_source, &ColorSchemeSource::schemeChanged, this, &AppAppearance::update);
    update();
}

AppAppearance &AppAppearance::shared()
{
    static AppAppearance *appearance = new AppAppearance(ColorSchemeSource::shared()); // lives for the process
    return *appearance;
}

void AppAppearance::setOverride(std::optional<VelorAppearance> appearance)
{
    if (m_override == appearance)
        return;
    m_override = appearance;
    update();
}

void AppAppearance::update()
{
    const VelorAppearance next = m_override.value_or(
        m_source.scheme() == ColorSchemeSource::Scheme::dark ? VelorAppearance::dark : VelorAppearance::light);
    // Overriding with dark on a dark desktop leaves the result unchanged, so no signal goes out.
    if (next == m_appearance)
        return;
    m_appearance = next;
    Q_EMIT appearanceChanged();
}
