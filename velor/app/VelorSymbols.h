#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The application's icon set: our own monochrome SVG drawings (velor/resources/symbols/) and
// the map from every symbol name the views use ("trash", "ellipsis", "checkmark.circle.fill" …)
// to one of them. Several names may share a drawing (a filled variant the set draws as its
// outline). The drawings use "currentColor", so one file serves every colour.
namespace VelorSymbols {

// The drawing of a symbol name: its resource path (":/Velor/resources/symbols/<file>.svg");
// none for a name the set does not know.
[[nodiscard]] std::optional<QString> resourcePath(const QString &symbol);

// Every symbol name the set knows, sorted.
[[nodiscard]] QStringList knownNames();

// The symbol drawn in `color` at `size` pixels; a null image for an unknown name.
[[nodiscard]] QImage render(const QString &symbol, const QColor &color, QSize size);

// A template image of the application's artwork ("menubar-logo", "wordmark"): drawn in `color`
// wherever its drawing says "currentColor". A null image for an unknown name.
[[nodiscard]] QImage renderTemplateImage(const QString &name, const QColor &color, QSize size);

// The image-provider id of QML (`image://velorsymbol/<name>?color=<#rrggbbaa>`).
inline const QString kImageProviderId = QStringLiteral("velorsymbol");
[[nodiscard]] QUrl imageURL(const QString &symbol, const QColor &color);
// image://velortemplate/<name>?color=<#aarrggbb>
inline const QString kTemplateProviderId = QStringLiteral("velortemplate");
[[nodiscard]] QUrl templateImageURL(const QString &name, const QColor &color);

// The application's artwork files as stored (velor/resources/images/: "card-shadow.png",
// "GoogleG.svg" …), for QML at image://velorartwork/<file>. Each is read as the format its name
// says: Qt finds the format of an image file by asking every image-format plugin, which loads all
// of them (and their libraries) into the process for good.
inline const QString kArtworkProviderId = QStringLiteral("velorartwork");
[[nodiscard]] QUrl artworkURL(const QString &file);
// The file drawn at `size` (an SVG; at its own size when `size` is empty) or as stored (a PNG);
// a null image for a name that is not one of the files.
[[nodiscard]] QImage renderArtwork(const QString &file, QSize size);

} // namespace VelorSymbols
