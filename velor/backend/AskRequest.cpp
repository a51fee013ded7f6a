/*
 * Turns one spoken question and its surroundings into the bytes of a multipart upload.
 * makeAskMultipartBody drives the work: it turns the knowledge items into JSON entries and image
 * parts, builds the context object from the request, the environment and those entries, then
 * appends the parts in a fixed order. The entries refer to their images by part name, so both must
 * come from the same makeAskKnowledgeParts call. An image file that cannot be read is left out and
 * does not fail the ask. Nothing is kept between calls.
 */
#include "backend/AskRequest.h"

#include "core/Text.h"
#include "network/MultipartFormBody.h"

#include "platform/files/FileNames.h"
#include "platform/files/StandardLocations.h"

#include <QFile>

namespace {

// Counted in graphemes, so the cut does not split what the reader sees as one character. It bounds
// only the clipboard the request offers; the environment's clipboard is written at its full
// length.
constexpr qsizetype kClipboardGraphemes = 8192;

// The whole file; none when it cannot be read or is empty.
std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll() can return the bytes it got before a read error, so the error is tested too;
    // otherwise half an image could be uploaded as a whole one.
    if (file.error() != QFileDevice::NoError || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

// A blank value leaves its key out, so only "kind" is sure to be there. The blank test decides
// presence alone: a value that passes is written untrimmed.
Json::Value textEntry(const char *kind, const KnowledgeItem &item, bool withUrl)
{
    Json::Value entry = Json::Value::object();
    const auto put = [&entry](const char *key, const QString &value) {
        if (!Text::isBlank(value))
            entry[key] = Json::utf8(value);
    };
    entry["kind"] = kind;
    put("title", item.title);
    if (withUrl)
        put("url", item.url.value_or(QString()));
    put("text", item.extractedText.value_or(QString()));
    return entry;
}

// The file a page path names, when it may be read.
std::optional<QString> pagePath(const QString &path, const std::optional<SharedContextSnapshot> &context)
{
    // Without a snapshot no page is read at all, not even one with an absolute path.
    if (!context || Text::isBlank(path))
        return std::nullopt;
    QString resolved;
    if (path.startsWith(QLatin1Char('/'))) {
        resolved = path;
    } else {
        if (!context->containerURL)
            return std::nullopt;
        resolved = context->containerURL->toLocalFile();
        // toLocalFile() is empty for a URL that is not a local file. Going on would turn the
        // relative path "a.jpg" into "/a.jpg", a path from the root of the disk.
        if (resolved.isEmpty())
            return std::nullopt;
        if (!resolved.endsWith(QLatin1Char('/')))
            resolved += QLatin1Char('/');
        resolved += path;
    }
    // Tested after the joining, so absolute and relative paths go through the same check.
    if (!FileNames::isInside(knowledgeImageFolder(), resolved))
        return std::nullopt;
    return resolved;
}

Json::Value targetName(TranslationTargetLanguage target)
{
    return Json::utf8(TranslationTargetLanguages::displayName(target));
}

Json::Value targetCode(TranslationTargetLanguage target)
{
    return Json::utf8(TranslationTargetLanguages::code(target));
}

} // namespace

QString knowledgeImageFolder()
{
    return StandardLocations::localDataContainer() + QStringLiteral("/kb-images");
}

AskKnowledgeParts makeAskKnowledgeParts(const QList<KnowledgeItem> &items,
                                           const std::optional<SharedContextSnapshot> &context)
{
    AskKnowledgeParts parts;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const KnowledgeItem &item = items[i];
        switch (item.kind) {
        case KnowledgeItem::Kind::url:
            parts.entries.append(textEntry("url", item, true));
            break;
        case KnowledgeItem::Kind::text:
            parts.entries.append(textEntry("text", item, false));
            break;
        case KnowledgeItem::Kind::file:
            parts.entries.append(textEntry("file", item, false));
            break;
        // The title is written even when blank, unlike in textEntry, and the item's extracted text
        // is not sent.
        case KnowledgeItem::Kind::fileImage: {
            Json::Value entry = Json::Value::object();
            entry["kind"] = "fileImage";
            entry["title"] = Json::utf8(item.title);
            Json::Value names = Json::Value::array();
            const QStringList pages = item.renderedPagePaths.value_or(QStringList());
            for (qsizetype j = 0; j < pages.size(); ++j) {
                const std::optional<QString> path = pagePath(pages[j], context);
                if (!path)
                    continue;
                std::optional<QByteArray> bytes = readWholeFile(*path);
                if (!bytes)
                    continue;
                // Both numbers are positions in the full lists, so skipped pages leave gaps: if
                // the item at index 2 has three pages and the middle one cannot be read, its parts
                // are kbImage_2_0 and kbImage_2_2. The name goes into the part and into the entry,
                // which is what ties the two together.
                const QString name = QStringLiteral("kbImage_%1_%2").arg(i).arg(j);
                parts.imageParts.append({name, std::move(*bytes)});
                names.push_back(Json::utf8(name));
            }
            // With no readable page the key is left out, but the entry is still appended, which
            // keeps one entry per item.
            if (!names.empty())
                entry["imagePartNames"] = std::move(names);
            parts.entries.append(std::move(entry));
            break;
        }
        }
    }
    return parts;
}

// The order of the steps decides who wins: the environment is written first, and the request's
// clipboard and translation target fill in only when their key is still missing. contextBefore and
// contextAfter are written even when empty.
Json::Value makeAskContext(const AskRequest &request, const std::optional<AskEnvironment> &environment,
                           const AskKnowledgeParts &knowledge)
{
    Json::Value context = Json::Value::object();
    context["contextBefore"] = Json::utf8(request.contextBefore);
    context["contextAfter"] = Json::utf8(request.contextAfter);
    if (!Text::isBlank(request.selectedText))
        context["selectedText"] = Json::utf8(request.selectedText);

    // A value counts as given when its optional is set, even if it is blank. An empty environment
    // clipboard therefore still sets the key and keeps the request's clipboard out.
    if (environment) {
        if (environment->time)
            context["time"] = Json::utf8(*environment->time);
        if (environment->locale)
            context["locale"] = Json::utf8(*environment->locale);
        // A list that is set but empty is sent as an empty array, which the receiver can tell from
        // a missing "events" key.
        if (environment->events) {
            Json::Value events = Json::Value::array();
            for (const AskCalendarEvent &event : *environment->events) {
                Json::Value object{{"title", Json::utf8(event.title)},
                                   {"start", Json::utf8(event.start)},
                                   {"end", Json::utf8(event.end)}};
                if (event.location)
                    object["location"] = Json::utf8(*event.location);
                events.push_back(std::move(object));
            }
            context["events"] = std::move(events);
        }
        if (environment->clipboard)
            context["clipboard"] = Json::utf8(*environment->clipboard);
        // Name and code are written as a pair, so the later test for the name alone is enough to
        // keep both from being replaced.
        if (environment->translationTargetLanguage) {
            context["translationTargetLanguage"] = targetName(*environment->translationTargetLanguage);
            context["translationTargetLanguageCode"] = targetCode(*environment->translationTargetLanguage);
        }
        if (environment->frontmostAppBundleId)
            context["frontmostAppBundleId"] = Json::utf8(*environment->frontmostAppBundleId);
        if (environment->frontmostAppName)
            context["frontmostAppName"] = Json::utf8(*environment->frontmostAppName);
    }

    // The environment's clipboard wins over the one the caller offers.
    if (request.clipboard && !Text::isBlank(*request.clipboard) && !context.contains("clipboard"))
        context["clipboard"] = Json::utf8(Text::prefixGraphemes(Text::trimmed(*request.clipboard), kClipboardGraphemes));
    // Has to follow both clipboard sources, since it marks the text whichever of them supplied it.
    if (context.contains("clipboard"))
        context["clipboardAmbient"] = true;

    if (request.quickIntent && !Text::isBlank(*request.quickIntent))
        context["quickIntent"] = Json::utf8(Text::trimmed(*request.quickIntent));

    // Names are trimmed and blank ones dropped, while order and duplicates stay: " a ", "", "b",
    // "b" becomes "a", "b", "b".
    Json::Value snippetNames = Json::Value::array();
    for (const QString &name : request.snippetNames) {
        const QString trimmed = Text::trimmed(name);
        if (!trimmed.isEmpty())
            snippetNames.push_back(Json::utf8(trimmed));
    }
    if (!snippetNames.empty())
        context["snippetNames"] = std::move(snippetNames);

    if (!knowledge.entries.isEmpty()) {
        Json::Value entries = Json::Value::array();
        for (const Json::Value &entry : knowledge.entries)
            entries.push_back(entry);
        context["kbItems"] = std::move(entries);
    }
    // An explicit false is sent as well; the key is missing only when the caller made no choice.
    if (request.knowledgeRetrieval)
        context["kbRetrieval"] = *request.knowledgeRetrieval;

    // The environment's target (automatic included) wins over the caller's explicit one.
    if (request.translationTarget && *request.translationTarget != TranslationTargetLanguage::automatic
        && !context.contains("translationTargetLanguage")) {
        context["translationTargetLanguage"] = targetName(*request.translationTarget);
        context["translationTargetLanguageCode"] = targetCode(*request.translationTarget);
    }

    if (!Text::isBlank(request.customPrompt))
        context["customPrompt"] = Json::utf8(Text::trimmed(request.customPrompt));
    if (request.soulId && !Text::isBlank(*request.soulId))
        context["soulId"] = Json::utf8(Text::trimmed(*request.soulId));
    return context;
}

QByteArray makeAskMultipartBody(const AudioUploadPart &audio, const AskRequest &request, const QString &boundary,
                                const std::optional<AskEnvironment> &environment, bool forceScreen,
                                bool canCaptureScreen)
{
    const AskKnowledgeParts knowledge = makeAskKnowledgeParts(request.knowledgeItems, request.contextSnapshot);
    MultipartFormBody body(boundary);
    body.appendJSON(QStringLiteral("context"),
                    Json::encode(makeAskContext(request, environment, knowledge), {.sortedKeys = true}));
    if (request.durationMs && *request.durationMs >= 1)
        body.appendField(QStringLiteral("duration_ms"), QString::number(*request.durationMs));
    body.appendFile(QStringLiteral("audio"), audio.filename, audio.contentType, audio.data);
    const QString jpeg = QStringLiteral("image/jpeg");
    // The image files are read now and held in memory, so they must still exist when the body is
    // built. One that is gone drops its part and the rest goes out.
    if (environment && environment->clipboardImagePath) {
        if (const std::optional<QByteArray> image = readWholeFile(*environment->clipboardImagePath))
            body.appendFile(QStringLiteral("clipboardImage"), QStringLiteral("clip.jpg"), jpeg, *image);
    }
    if (environment && environment->screenContextImagePath) {
        if (const std::optional<QByteArray> image = readWholeFile(*environment->screenContextImagePath))
            body.appendFile(QStringLiteral("screenContextImage"), QStringLiteral("screen.jpg"), jpeg, *image);
    }
    if (forceScreen)
        body.appendField(QStringLiteral("forceScreen"), QStringLiteral("true"));
    if (canCaptureScreen)
        body.appendField(QStringLiteral("canCaptureScreen"), QStringLiteral("true"));
    for (const auto &[name, bytes] : knowledge.imageParts)
        body.appendFile(name, name + QStringLiteral(".jpg"), jpeg, bytes);
    // finish() is called on the moved builder, so this is its last use; a new part has to be
    // appended above this line.
    return std::move(body).finish();
}
