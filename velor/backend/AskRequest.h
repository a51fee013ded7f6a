#pragma once

#include "backend/AskStreamCallbacks.h"
#include "core/Json.h"
#include "context/AskEnvironment.h"
#include "context/KnowledgeItem.h"
#include "context/SharedContextSnapshot.h"
#include "audio/UploadStream.h"
#include "settings/TranslationTargetLanguage.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// One spoken question as the voice session hands it to the backend client.
struct AskRequest {
    QUrl audioURL;
    std::optional<qint64> durationMs;
    QString contextBefore;
    QString contextAfter;
    QString selectedText;
    std::optional<QString> clipboard;
    std::optional<QString> quickIntent; // for example "translate"
    std::optional<TranslationTargetLanguage> translationTarget;
    std::optional<AskEnvironment> environment;
    QString customPrompt;
    std::optional<QString> soulId;
    QStringList snippetNames;
    QList<KnowledgeItem> knowledgeItems;
    std::optional<bool> knowledgeRetrieval;
    std::optional<SharedContextSnapshot> contextSnapshot; // only its container is read
    AskStreamCallbacks callbacks;
    // Takes a screenshot when the server asks for the screen and returns the path of the JPEG file
    // it wrote (the client deletes it), or nothing. Called at most once per ask, on the GUI thread.
    std::function<QCoro::Task<std::optional<QString>>()> captureScreen;
};

// The knowledge items of an ask body: one "kbItems" entry per item, in item order, and the page
// images of "fileImage" items as their own parts.
struct AskKnowledgeParts {
    QList<Json::Value> entries;
    QList<QPair<QString, QByteArray>> imageParts; // name ("kbImage_<item>_<page>") and JPEG bytes
};

// Page images are read only from the knowledge image folder of the local data container
// ("kb-images"): the paths come from synced items, and anything else on disk is none of the
// server's business. A relative path resolves against the snapshot's container; a page that is
// blank, unreadable, empty or outside that folder is left out, its position still counted.
[[nodiscard]] AskKnowledgeParts makeAskKnowledgeParts(const QList<KnowledgeItem> &items,
                                                         const std::optional<SharedContextSnapshot> &context);

// The folder page images must lie in.
[[nodiscard]] QString knowledgeImageFolder();

// The context object of an ask body for the run's environment (see makeAskMultipartBody).
[[nodiscard]] Json::Value makeAskContext(const AskRequest &request, const std::optional<AskEnvironment> &environment,
                                         const AskKnowledgeParts &knowledge);

// The multipart body of POST ask for one run, in this order: "context" (sorted keys, "/" written
// as "\/"), "duration_ms" (at least 1), "audio", "clipboardImage" ("clip.jpg") and
// "screenContextImage" ("screen.jpg") from the environment's files when they can be read and are
// not empty, "forceScreen" and "canCaptureScreen" ("true") when set, then the knowledge images.
[[nodiscard]] QByteArray makeAskMultipartBody(const AudioUploadPart &audio, const AskRequest &request,
                                              const QString &boundary,
                                              const std::optional<AskEnvironment> &environment, bool forceScreen,
                                              bool canCaptureScreen);
