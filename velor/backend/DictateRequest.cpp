/*
 * Turns one dictation into the multipart body that is uploaded, and works out how long the request
 * may take. make() writes the form and calls context() for its JSON part, which splits on
 * isSpokenEdit(): an edit carries the text to refine, a plain dictation carries formatting and
 * history hints. Besides the request, context() reads the standard preferences, so two calls with
 * the same request can differ if a setting changed in between.
 */
#include "backend/DictateRequest.h"

#include "core/Text.h"
#include "context/DictationFormattingOverrides.h"
#include "network/MultipartFormBody.h"
#include "network/SessionKeychain.h"
#include "settings/SettingsKeys.h"
#include "speech/LocalVoice.h"

#include "platform/preferences/Preferences.h"

#include <algorithm>

bool DictateRequest::isSpokenEdit() const
{
    return refineFor && !Text::isBlank(*refineFor);
}

// A recording of 30000 ms gives 60 + 15 = 75 s. The upper limit is reached at 480000 ms (60 + 240
// = 300), and a negative duration is lifted back to 60.
double DictateRequest::timeoutSeconds(std::optional<qint64> durationMs)
{
    if (!durationMs)
        return 60.0;
    const double seconds = 60.0 + 0.5 * (double(*durationMs) / 1000.0);
    return std::clamp(seconds, 60.0, 300.0);
}

namespace DictateRequestBody {

namespace {

Json::Value stringArray(const QStringList &list)
{
    Json::Value array = Json::Value::array();
    for (const QString &entry : list)
        array.push_back(Json::utf8(entry));
    return array;
}

// A value that is absent or blank leaves the key out instead of sending an empty string.
void putTrimmed(Json::Value &object, const char *key, const std::optional<QString> &value)
{
    if (!value)
        return;
    const QString trimmed = Text::trimmed(*value);
    if (!trimmed.isEmpty())
        object[key] = Json::utf8(trimmed);
}

// Unlike putTrimmed, this sends the value as it stands, surrounding spaces included.
void putUnlessEmpty(Json::Value &object, const char *key, const std::optional<QString> &value)
{
    if (value && !value->isEmpty())
        object[key] = Json::utf8(*value);
}

} // namespace

Json::Value context(const DictateRequest &request, const QString &sessionToken)
{
    Json::Value context = Json::Value::object();
    context["dictionary"] = stringArray(request.dictionary);
    // The interface language travels in "X-Velor-Locale"; the recogniser always gets this one.
    context["locale"] = "zh-CN";
    putTrimmed(context, "customPrompt", request.activeSoul.customPrompt);
    putTrimmed(context, "promptMode", request.activeSoul.promptMode);
    putTrimmed(context, "soulId", request.activeSoul.soulId);

    if (request.isSpokenEdit()) {
        context["refineFor"] = Json::utf8(Text::trimmed(*request.refineFor));
        if (!request.snippetNames.isEmpty())
            context["snippetNames"] = stringArray(request.snippetNames);
        if (request.refineBounce)
            context["refineBounce"] = 1;
    } else {
        Preferences &defaults = Preferences::standard();
        const DictationFormatting formatting = SettingsKeys::dictationFormatting(defaults);
        // Without overrides the "format" key is left out altogether.
        if (std::optional<Json::Value> format = dictationFormattingOverrides(formatting.cjkLatinSpace, formatting.joiner,
                                                                              formatting.noPunctuation))
            context["format"] = std::move(*format);
        const std::optional<QString> hintsKey = LocalVoice::historyHintsKey();
        if (hintsKey && defaults.boolValue(*hintsKey) == true) {
            context["historyHints"] = true;
            // The earlier text goes out only when its account key equals the one derived from this
            // request's token. On a mismatch the historyHints flag is still sent, but the text is
            // not.
            if (request.recentDictation
                && request.recentDictation->accountKey == LocalVoice::historyHintsKey(sessionToken))
                context["recentDictation"] = Json::utf8(request.recentDictation->text);
        }
    }

    // Tells the server that the filter was applied, not for which account.
    if (request.speakerFocusAccount)
        context["speakerFocus"] = 1;
    putUnlessEmpty(context, "frontmostAppBundleId", request.frontmostAppBundleId);
    putUnlessEmpty(context, "frontmostAppName", request.frontmostAppName);
    putTrimmed(context, "browserPageTitle", request.browserPageTitle);
    // Sent untrimmed, so a context made only of spaces or line breaks still goes out.
    if (!request.contextBefore.isEmpty())
        context["contextBefore"] = Json::utf8(request.contextBefore);
    if (!request.contextAfter.isEmpty())
        context["contextAfter"] = Json::utf8(request.contextAfter);
    return context;
}

QByteArray make(const QString &boundary, const DictateRequest &request, const QString &sessionToken,
                const std::optional<AudioUploadPart> &audio)
{
    MultipartFormBody body(boundary);
    body.appendJSON(QStringLiteral("context"), Json::encode(context(request, sessionToken), {.sortedKeys = true}));
    // An absent, zero or negative duration leaves the field out.
    if (request.durationMs && *request.durationMs >= 1)
        body.appendField(QStringLiteral("duration_ms"), QString::number(*request.durationMs));
    if (request.onChunk)
        body.appendField(QStringLiteral("stream"), QStringLiteral("true"));
    // The transcript wins even when audio was passed as well. With neither, the body is finished
    // without a speech part.
    if (request.deviceTranscript) {
        body.appendJSON(QStringLiteral("device_transcript"), Json::encode(request.deviceTranscript->toJson()));
    } else if (audio) {
        body.appendFile(QStringLiteral("audio"), audio->filename, audio->contentType, audio->data);
    }
    return std::move(body).finish();
}

} // namespace DictateRequestBody
