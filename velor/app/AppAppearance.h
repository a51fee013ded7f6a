#pragma once

#include "app/VelorPalette.h"

#include <QObject>

#include <optional>

class ColorSchemeSource;

// The appearance the application draws in: the desktop's colour-scheme preference (dark when the
// desktop asks for dark, light otherwise) unless the user picked light or dark in Velor's
// settings. GUI thread.
class AppAppearance : public QObject {
    Q_OBJECT

public:
    explicit AppAppearance(ColorSchemeSource &source, QObject *parent = nullptr);

    // Follows ColorSchemeSource::shared(); created on first use.
    [[nodiscard]] static AppAppearance &shared();

    [[nodiscard]] VelorAppearance appearance() const { return m_appearance; }
    [[nodiscard]] bool isDark() const { return m_appearance == VelorAppearance::dark; }

    // The user's choice; none follows the desktop.
    [[nodiscard]] std::optional<VelorAppearance> override() const { return m_override; }
    void setOverride(std::optional<VelorAppearance> appearance);

Q_SIGNALS:
    void appearanceChanged();

private:
    void update();

    ColorSchemeSource &m_source;
    std::optional<VelorAppearance> m_override;
    VelorAppearance m_appearance = VelorAppearance::light;
};
