#pragma once

#include "context/KnowledgeItem.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The knowledge list's files in the local data container: "kb.json" (the items in display order,
// present only while the list is not empty) and "kb-images/<ID>/" (page images of image items).
// Shared by the context store and whatever else reads the list.
namespace KnowledgeFile {

inline const QString kFilename = QStringLiteral("kb.json");
inline const QString kImagesFolder = QStringLiteral("kb-images");

// The local data container, created on demand; none when it cannot be made.
[[nodiscard]] std::optional<QString> localContainer();

struct Load {
    enum class State { loaded, missing, unreadable };
    State state = State::missing;
    QList<KnowledgeItem> items; // loaded only

    // The items, an empty list for missing and unreadable.
    [[nodiscard]] const QList<KnowledgeItem> &itemsOrEmpty() const { return items; }
};

// No container, a file that cannot be read or does not decode: unreadable. No file: missing.
[[nodiscard]] Load load(const std::optional<QString> &container);
// The items of a JSON array as kb.json holds it; none when it does not decode. The last two
// lists decoded are kept with their exact bytes: a knowledge run reads an unchanged kb.json up
// to four times and the last-synced list once, and each decode of 20 long texts costs far more
// than comparing the bytes. Any thread.
[[nodiscard]] std::optional<QList<KnowledgeItem>> decode(const QByteArray &bytes);
// The array as the file holds it: compact JSON.
[[nodiscard]] QByteArray encode(const QList<KnowledgeItem> &items);
// An empty list removes the file; otherwise an atomic replace. Failures leave the old file and are
// not reported; without a container nothing happens.
void write(const std::optional<QString> &container, const QList<KnowledgeItem> &items);
// Deletes an image item's files: its folder "kb-images/<ID>" and its page files. Only paths that
// resolve inside the container's "kb-images" folder are touched, whatever the item lists; items
// of other kinds have no files.
void removeFiles(const std::optional<QString> &container, const KnowledgeItem &item);

} // namespace KnowledgeFile
