/*
 * Turns symbol and artwork names into images drawn from the application's Qt resources, and into
 * image URLs that carry a name and sometimes a colour. A symbol name passes through the alias
 * table and a plain-name check to a resource path; its SVG is then coloured as text and painted
 * onto a transparent image. Template images share that colouring step but come from a fixed list,
 * while artwork keeps its own colours. An unknown name gives an empty optional or a null image,
 * not an exception.
 */
#include "app/VelorSymbols.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrlQuery>

namespace {

const QString kFolder = QStringLiteral(":/Velor/resources/symbols/");
// The artwork: the logo, the wordmark and the other drawings and pictures of the application.
const QString kImagesFolder = QStringLiteral(":/Velor/resources/images/");

// Names drawn with another name's drawing. Every other known name has a file of its own name.
const QHash<QString, QString> &aliases()
{
    // Built on first use and constant afterwards. A lookup takes one step only, so each target
    // must be the name of a drawing and not another key of this table.
    static const QHash<QString, QString> map = {
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("arrow.2.circlepath")},
        {QStringLiteral("arrow.up.circle.fill"), QStringLiteral("arrow.up.circle")},
        {QStringLiteral("book.fill"), QStringLiteral("book")},
        {QStringLiteral("briefcase.fill"), QStringLiteral("briefcase")},
        {QStringLiteral("bubble.left.and.bubble.right.fill"), QStringLiteral("bubble.left.and.bubble.right")},
        {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("chart.line.uptrend")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("checkmark.circle")},
        {QStringLiteral("checkmark.square.fill"), QStringLiteral("checkmark.square")},
        {QStringLiteral("chevron.compact.down"), QStringLiteral("chevron.down")},
        {QStringLiteral("chevron.compact.up"), QStringLiteral("chevron.up")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("chevron.code")},
        {QStringLiteral("envelope.fill"), QStringLiteral("envelope")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("exclamationmark.triangle")},
        {QStringLiteral("flask.fill"), QStringLiteral("flask")},
        {QStringLiteral("gauge.with.needle"), QStringLiteral("gauge")},
        {QStringLiteral("globe.asia.australia"), QStringLiteral("globe")},
        {QStringLiteral("graduationcap.fill"), QStringLiteral("graduationcap")},
        {QStringLiteral("leaf.fill"), QStringLiteral("leaf")},
        {QStringLiteral("mic.fill"), QStringLiteral("mic")},
        {QStringLiteral("minus.square.fill"), QStringLiteral("minus.square")},
        {QStringLiteral("pause.fill"), QStringLiteral("pause")},
        {QStringLiteral("phone.fill"), QStringLiteral("phone")},
        {QStringLiteral("play.fill"), QStringLiteral("play")},
        {QStringLiteral("square.stack.3d.up"), QStringLiteral("square.stack")},
    };
    return map;
}

// A file name of one of the resource folders, never a path: a name that names a file elsewhere
// (a folder part, a hidden or parent entry) is refused.
bool isPlainFileName(const QString &file)
{
    // Only a leading dot is refused, because symbol names such as checkmark.circle carry dots
    // inside.
    return !file.isEmpty() && !file.contains(QLatin1Char('/')) && !file.startsWith(QLatin1Char('.'));
}

} // namespace

namespace VelorSymbols {

std::optional<QString> resourcePath(const QString &symbol)
{
    // A name without an alias falls back to itself: envelope.fill becomes envelope, while envelope
    // stays as it is. The check below runs on the result, so it covers both cases.
    const QString file = aliases().value(symbol, symbol);
    // Only names of the set: a name never reaches the file system as a path.
    if (!isPlainFileName(file))
        return std::nullopt;
    const QString path = kFolder + file + QStringLiteral(".svg");
    // The files decide which names are known: a new SVG in the folder needs no entry in the table.
    if (!QFile::exists(path))
        return std::nullopt;
    return path;
}

QStringList knownNames()
{
    QStringList names;
    // Bare file names come back, so cutting the four characters of the suffix turns pause.svg into
    // pause.
    const QStringList files = QDir(kFolder).entryList({QStringLiteral("*.svg")}, QDir::Files);
    for (const QString &file : files)
        names.append(file.chopped(4));
    // An alias counts as known only if its target's drawing exists.
    for (auto it = aliases().cbegin(); it != aliases().cend(); ++it) {
        if (resourcePath(it.key()))
            names.append(it.key());
    }
    names.sort();
    // An alias that also has a file of its own name is added by both loops above.
    names.removeDuplicates();
    return names;
}

namespace {

// A drawing on a transparent image of `size`, at `opacity`.
QImage draw(QSvgRenderer &renderer, QSize size, qreal opacity = 1)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    // The view box is scaled to fill the whole image, so a size with other proportions than the
    // drawing stretches it.
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

QImage renderFile(const QString &path, const QColor &color, QSize size)
{
    // A painter cannot begin on an image with no area.
    if (size.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    // The colour goes in before parsing and without its alpha: half-transparent red writes #ff0000
    // here, and the painter applies the 0.5.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    // The colour's opacity goes on the painter: the drawing's colours are opaque.
    return draw(renderer, size, color.alphaF());
}

QUrl providerURL(const QString &provider, const QString &name)
{
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(provider);
    // With a host set, QUrl accepts only a path that begins with a slash.
    url.setPath(QLatin1Char('/') + name);
    return url;
}

QUrl providerURL(const QString &provider, const QString &name, const QColor &color)
{
    QUrl url = providerURL(provider, name);
    QUrlQuery query;
    // Alpha comes first in this form: opaque red is written as #ffff0000.
    query.addQueryItem(QStringLiteral("color"), color.name(QColor::HexArgb));
    url.setQuery(query);
    return url;
}

} // namespace

QImage render(const QString &symbol, const QColor &color, QSize size)
{
    const auto path = resourcePath(symbol);
    return path ? renderFile(*path, color, size) : QImage();
}

QImage renderTemplateImage(const QString &name, const QColor &color, QSize size)
{
    static const QStringList templates = {QStringLiteral("menubar-logo"), QStringLiteral("wordmark"),
                                          QStringLiteral("CapsuleMicActive")};
    // Matching against the fixed list replaces the plain-name check here, so a new template
    // drawing must be added to the list.
    if (!templates.contains(name))
        return {};
    return renderFile(kImagesFolder + name + QStringLiteral(".svg"), color, size);
}

QUrl templateImageURL(const QString &name, const QColor &color)
{
    return providerURL(kTemplateProviderId, name, color);
}

QUrl artworkURL(const QString &file)
{
    return providerURL(kArtworkProviderId, file);
}

QImage renderArtwork(const QString &file, QSize size)
{
    // Only names of the folder's files: a name never reaches the file system as a path.
    if (!isPlainFileName(file))
        return {};
    const QString path = kImagesFolder + file;
    if (file.endsWith(QLatin1String(".svg"))) {
        QSvgRenderer renderer(path);
        // Without this test a missing or unreadable drawing would come back as a blank transparent
        // image instead of a null one.
        if (!renderer.isValid())
            return {};
        return draw(renderer, size.isEmpty() ? renderer.defaultSize() : size);
    }
    if (!file.endsWith(QLatin1String(".png")))
        return {};
    QImageReader reader(path, "png");
    // With detection left on, the reader could still try other formats after the named one. Now a
    // .png file with other content gives a null image.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QUrl imageURL(const QString &symbol, const QColor &color)
{
    return providerURL(kImageProviderId, symbol, color);
}

} // namespace VelorSymbols
