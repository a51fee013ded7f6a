/*
 * Serves QML the design system and draws its images. Creating a bridge installs three image
 * providers on the engine; the source methods return URLs that name those providers, and when a
 * view loads one, the engine calls requestImage(), which has VelorSymbols draw the picture. The
 * other queries are forwarded to the appearance, font, token and symbol code, and the bridge keeps
 * no copy of their answers.
 */
#include "app/DesignBridge.h"

#include "app/AppAppearance.h"
#include "app/DisplayFont.h"
#include "app/VelorPalette.h"
#include "app/VelorSymbols.h"
#include "app/MainWindowMinimumSize.h"

#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QUrlQuery>

namespace {

// image://velorsymbol/<name>?color=#aarrggbb, drawn at the requested size (24 px when none).
class SymbolImageProvider final : public QQuickImageProvider {
public:
    explicit SymbolImageProvider(bool templates) : QQuickImageProvider(QQuickImageProvider::Image), m_templates(templates) {}

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        // The id is what follows the provider's name in the URL. The "x:/" in front makes it parse
        // as a URL again: "wordmark?color=red" has the path "/wordmark", and mid(1) drops the
        // slash.
        const QUrl url(QStringLiteral("x:/") + id);
        const QString name = url.path().mid(1);
        const QColor color(QUrlQuery(url).queryItemValue(QStringLiteral("color")));
        // A size with one side missing counts as none: 48 by 0 is drawn at 24 by 24.
        const QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(24, 24);
        // A missing or unreadable colour draws in black.
        const QColor ink = color.isValid() ? color : QColor(Qt::black);
        QImage image = m_templates ? VelorSymbols::renderTemplateImage(name, ink, target) : VelorSymbols::render(name, ink, target);
        if (size)
            *size = image.size();
        return image;
    }

private:
    // Selects the VelorSymbols function, so one class serves both symbol providers. It is set
    // once, so requestImage() can read it from whichever thread Qt loads images on.
    bool m_templates;
};

// image://velorartwork/<file>: one of the artwork files, an SVG drawn at the requested size.
class ArtworkImageProvider final : public QQuickImageProvider {
public:
    ArtworkImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        QImage image = VelorSymbols::renderArtwork(id, requestedSize); // an empty size: the drawing's own
        if (size)
            *size = image.size();
        return image;
    }
};

} // namespace

DesignBridge::DesignBridge(QQmlEngine *engine)
{
    // Without an engine the bridge still answers queries, but no provider is installed.
    if (engine)
        installImageProvider(*engine);
    // Passes the signal on so that bindings on dark are evaluated again.
    connect(&AppAppearance::shared(), &AppAppearance::appearanceChanged, this, &DesignBridge::appearanceChanged);
}

DesignBridge *DesignBridge::create(QQmlEngine *engine, QJSEngine *)
{
    return new DesignBridge(engine); // owned by the engine
}

// The engine owns the providers it is given. Each id is checked by itself, because adding a
// provider under an id in use would replace the first one; repeated calls are therefore harmless.
void DesignBridge::installImageProvider(QQmlEngine &engine)
{
    if (!engine.imageProvider(VelorSymbols::kImageProviderId))
        engine.addImageProvider(VelorSymbols::kImageProviderId, new SymbolImageProvider(false));
    if (!engine.imageProvider(VelorSymbols::kTemplateProviderId))
        engine.addImageProvider(VelorSymbols::kTemplateProviderId, new SymbolImageProvider(true));
    if (!engine.imageProvider(VelorSymbols::kArtworkProviderId))
        engine.addImageProvider(VelorSymbols::kArtworkProviderId, new ArtworkImageProvider);
}

bool DesignBridge::dark() const
{
    return AppAppearance::shared().isDark();
}

// Reading this registers the font as well, so the name resolves once a view has it.
QString DesignBridge::displayFontFamily() const
{
    return DisplayFont::family();
}

bool DesignBridge::builtInDisplayFont() const
{
    return DisplayFont::isBuiltInFaceAvailable();
}

QSize DesignBridge::mainWindowMinimumSize() const
{
    // The leading :: reaches the free function; without it the name would mean this method.
    return ::mainWindowMinimumSize();
}

// The appearance is the caller's choice: a binding follows a change of appearance only if it reads
// the dark property itself.
QColor DesignBridge::color(const QString &name, bool dark) const
{
    const auto color = DesignTokens::byName(name);
    return color ? color->resolved(dark ? VelorAppearance::dark : VelorAppearance::light) : QColor(Qt::transparent);
}

QStringList DesignBridge::colorNames() const
{
    QStringList names;
    for (const auto &entry : DesignTokens::allNames())
        names.append(entry.name);
    return names;
}

QUrl DesignBridge::symbolSource(const QString &symbol, const QColor &color) const
{
    // The name is checked here; template and artwork names below are handed on unchecked.
    if (!VelorSymbols::resourcePath(symbol))
        return {};
    return VelorSymbols::imageURL(symbol, color);
}

bool DesignBridge::hasSymbol(const QString &symbol) const
{
    return VelorSymbols::resourcePath(symbol).has_value();
}

QStringList DesignBridge::symbolNames() const
{
    return VelorSymbols::knownNames();
}

QUrl DesignBridge::templateImageSource(const QString &name, const QColor &color) const
{
    return VelorSymbols::templateImageURL(name, color);
}

QUrl DesignBridge::artworkSource(const QString &file) const
{
    return VelorSymbols::artworkURL(file);
}
