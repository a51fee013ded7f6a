#pragma once

#include <QFont>
#include <QString>

// The display font of slogans and large headings: "VelorDisplay-Regular", a serif display face
// built into the application. It is registered on first use; when that fails the family name
// stands for the system's serif font instead, regular weight, so text set in it never falls back
// to a sans-serif face.
namespace DisplayFont {

inline const QString kFamily = QStringLiteral("VelorDisplay-Regular");

// Registers the font once (later calls do nothing) and returns kFamily, which then resolves to
// the built-in face or to the serif fallback.
QString family();

// True when the built-in face was registered (false: the serif fallback is in use).
[[nodiscard]] bool isBuiltInFaceAvailable();

// The display font at `pointSize`.
[[nodiscard]] QFont font(qreal pointSize);

} // namespace DisplayFont
