#include "app/MacDesignBridge.h"

#include "app/AppAppearance.h"
#include "app/MacDisplayFont.h"
#include "app/MacPalette.h"
#include "app/MacSymbols.h"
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
        const QUrl url(QStringLiteral("x:/") + id);
        const QString name = url.path().mid(1);
        const QColor color(QUrlQuery(url).queryItemValue(QStringLiteral("color")));
        const QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(24, 24);
        const QColor ink = color.isValid() ? color : QColor(Qt::black);
        QImage image = m_templates ? MacSymbols::renderTemplateImage(name, ink, target) : MacSymbols::render(name, ink, target);
        if (size)
            *size = image.size();
        return image;
    }

private:
    bool m_templates;
};

// image://velorartwork/<file>: one of the artwork files, an SVG drawn at the requested size.
class ArtworkImageProvider final : public QQuickImageProvider {
public:
    ArtworkImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        QImage image = MacSymbols::renderArtwork(id, requestedSize); // an empty size: the drawing's own
        if (size)
            *size = image.size();
        return image;
    }
};

} // namespace

MacDesignBridge::MacDesignBridge(QQmlEngine *engine)
{
    if (engine)
        installImageProvider(*engine);
    connect(&AppAppearance::shared(), &AppAppearance::appearanceChanged, this, &MacDesignBridge::appearanceChanged);
}

MacDesignBridge *MacDesignBridge::create(QQmlEngine *engine, QJSEngine *)
{
    return new MacDesignBridge(engine); // owned by the engine
}

void MacDesignBridge::installImageProvider(QQmlEngine &engine)
{
    if (!engine.imageProvider(MacSymbols::kImageProviderId))
        engine.addImageProvider(MacSymbols::kImageProviderId, new SymbolImageProvider(false));
    if (!engine.imageProvider(MacSymbols::kTemplateProviderId))
        engine.addImageProvider(MacSymbols::kTemplateProviderId, new SymbolImageProvider(true));
    if (!engine.imageProvider(MacSymbols::kArtworkProviderId))
        engine.addImageProvider(MacSymbols::kArtworkProviderId, new ArtworkImageProvider);
}

bool MacDesignBridge::dark() const
{
    return AppAppearance::shared().isDark();
}

QString MacDesignBridge::displayFontFamily() const
{
    return MacDisplayFont::family();
}

bool MacDesignBridge::builtInDisplayFont() const
{
    return MacDisplayFont::isBuiltInFaceAvailable();
}

QSize MacDesignBridge::mainWindowMinimumSize() const
{
    return ::mainWindowMinimumSize();
}

QColor MacDesignBridge::color(const QString &name, bool dark) const
{
    const auto color = MacDesignTokens::byName(name);
    return color ? color->resolved(dark ? MacAppearance::dark : MacAppearance::light) : QColor(Qt::transparent);
}

QStringList MacDesignBridge::colorNames() const
{
    QStringList names;
    for (const auto &entry : MacDesignTokens::allNames())
        names.append(entry.name);
    return names;
}

QUrl MacDesignBridge::symbolSource(const QString &symbol, const QColor &color) const
{
    if (!MacSymbols::resourcePath(symbol))
        return {};
    return MacSymbols::imageURL(symbol, color);
}

bool MacDesignBridge::hasSymbol(const QString &symbol) const
{
    return MacSymbols::resourcePath(symbol).has_value();
}

QStringList MacDesignBridge::symbolNames() const
{
    return MacSymbols::knownNames();
}

QUrl MacDesignBridge::templateImageSource(const QString &name, const QColor &color) const
{
    return MacSymbols::templateImageURL(name, color);
}

QUrl MacDesignBridge::artworkSource(const QString &file) const
{
    return MacSymbols::artworkURL(file);
}
