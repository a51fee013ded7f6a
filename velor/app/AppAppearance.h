#pragma once

#include "app/MacPalette.h"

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

    [[nodiscard]] MacAppearance appearance() const { return m_appearance; }
    [[nodiscard]] bool isDark() const { return m_appearance == MacAppearance::dark; }

    // The user's choice; none follows the desktop.
    [[nodiscard]] std::optional<MacAppearance> override() const { return m_override; }
    void setOverride(std::optional<MacAppearance> appearance);

Q_SIGNALS:
    void appearanceChanged();

private:
    void update();

    ColorSchemeSource &m_source;
    std::optional<MacAppearance> m_override;
    MacAppearance m_appearance = MacAppearance::light;
};
