#pragma once

#include <QObject>

// The desktop's colour-scheme preference: whether the user asked applications for a dark or a
// light look, or said nothing. Linux: the desktop portal's "color-scheme" setting in the
// "org.freedesktop.appearance" namespace, followed live. GUI thread.
class ColorSchemeSource : public QObject {
    Q_OBJECT

public:
    enum class Scheme { noPreference, dark, light };

    using QObject::QObject;
    ~ColorSchemeSource() override = default;

    [[nodiscard]] virtual Scheme scheme() const = 0;

    // The desktop's preference for this process (the portal on Linux), created on first use.
    [[nodiscard]] static ColorSchemeSource &shared();
    // Tests install a double; nullptr restores the default.
    static void setShared(ColorSchemeSource *source);

Q_SIGNALS:
    void schemeChanged();
};
