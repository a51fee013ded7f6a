#pragma once

#include "platform/clipboard/Clipboard.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

// The clipboard's type vocabulary (X11 targets) and the rules that decide which contents are worth
// saving around a paste, which are sensitive, and which text a copy yields.
namespace RecentCopy {

[[nodiscard]] const QStringList &plainTextTypes();
[[nodiscard]] const QStringList &richTextTypes();
[[nodiscard]] const QStringList &linkTypes();
[[nodiscard]] const QStringList &imageTypes();
// imageTypes plus the formats never worth saving.
[[nodiscard]] const QStringList &anyImageTypes();
// Marker types whose mere presence makes contents sensitive.
[[nodiscard]] const QStringList &sensitiveTypes();
// Targets that describe the selection rather than hold it.
[[nodiscard]] const QStringList &metaTypes();

// Password managers (and our own transient writes) mark contents with this type holding "secret";
// clipboard managers skip such contents.
inline const QString passwordHintType = QStringLiteral("x-kde-passwordManagerHint");
inline const QByteArray passwordHintSecret = QByteArrayLiteral("secret");

// Reads of the clipboard outside a snapshot wait this long for the owner.
inline constexpr double readTimeout = 0.25;

[[nodiscard]] bool hasText(const QStringList &types);

struct Partition {
    QStringList kept;
    QStringList extras;
    friend bool operator==(const Partition &, const Partition &) = default;
};
// Which of one item's types a snapshot saves first (kept) and which only while time and size allow
// (extras, at most 48 types in all).
[[nodiscard]] Partition partition(const QStringList &types);

[[nodiscard]] std::optional<QString> preferredImageType(const QStringList &types);

// Marked secret by its owner (a password manager) or carrying a sensitive marker type.
[[nodiscard]] bool isSensitive(const QStringList &types, Clipboard &clipboard);
// The clipboard's plain text, from the best text type offered.
[[nodiscard]] std::optional<QString> plainString(const QStringList &types, Clipboard &clipboard);

// The recent-copy text: none when sensitive, blank or longer than `maxScalars`; otherwise untrimmed.
[[nodiscard]] std::optional<QString> text(const QStringList &types, qint64 maxScalars, Clipboard &clipboard);
// The text a synthetic copy yielded: none unless `changed`, sensitive or blank.
[[nodiscard]] std::optional<QString> probedText(bool changed, const QStringList &types, Clipboard &clipboard);

// The (type, bytes) pairs of a plain text as every text target; `transient` adds the marker that
// keeps clipboard managers from recording it.
[[nodiscard]] ClipboardPairs textPairs(const QString &text, bool transient);

// One change of the clipboard as the observer saw it.
struct Change {
    double at = 0;
    std::optional<qint32> frontmostPID;
    bool byVelor = false;
    bool used = false;
    friend bool operator==(const Change &, const Change &) = default;
};

} // namespace RecentCopy

struct PasteboardItemSnapshot {
    ClipboardPairs dataByType;
    friend bool operator==(const PasteboardItemSnapshot &, const PasteboardItemSnapshot &) = default;
};

// The user's clipboard saved around a paste. No items: the clipboard was empty.
struct PasteboardSnapshot {
    QList<PasteboardItemSnapshot> items;

    // None when nothing can be restored (the owner was too slow or the contents too large).
    [[nodiscard]] static std::optional<PasteboardSnapshot> take(Clipboard &clipboard, double timeLimit = defaultTimeLimit);

    static constexpr qint64 maxTypeBytes = 100'663'296;  // 96 MiB
    static constexpr qint64 maxTotalBytes = 167'772'160; // 160 MiB
    static constexpr double defaultTimeLimit = 0.25;

    friend bool operator==(const PasteboardSnapshot &, const PasteboardSnapshot &) = default;
};

// The snapshot a delivery saved and the clipboard's change count right after its own write. While the
// count is unchanged the clipboard holds Velor's text and the snapshot is still the user's. One per
// process: the clipboard is one.
struct PendingRestore {
    PasteboardSnapshot snapshot;
    qint64 changeCount = 0;
};

// Reads of the clipboard for an ask request.
namespace PasteboardReads {

// The trimmed plain text, cut to `maxCharacters` user-perceived characters; none when sensitive,
// absent or blank.
[[nodiscard]] std::optional<QString> pasteboardText(Clipboard &clipboard, qint64 maxCharacters);
// The clipboard's image (an image type, else the first eight image files of a file list of at
// most 64 MiB each) as a thumbnail of at most `maxPixelSize`; none when sensitive.
[[nodiscard]] std::optional<QImage> pasteboardImage(Clipboard &clipboard, double maxPixelSize);
// JPEG at quality 72, scaled down to `maxPixelSize` when larger.
[[nodiscard]] std::optional<QByteArray> jpegData(const QImage &image, double maxPixelSize);
// The image saved as a JPEG file of our own (0600) in the private temporary folder's
// "VelorMacClipboardImages"; the caller removes it when its request is done.
[[nodiscard]] std::optional<QString> saveClipboardImageToTemporaryFile(Clipboard &clipboard, double maxPixelSize);
// Removes the files left by an earlier run.
void removeLeftoverImages();

inline const QString imagesFolder = QStringLiteral("VelorMacClipboardImages");

} // namespace PasteboardReads
