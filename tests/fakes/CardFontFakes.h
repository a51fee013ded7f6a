/*
 * Lets tests go through fetching, downloading and registering a card font without a network or
 * real font registration. A test makes bytes with the helpers, describes them as a remote font and
 * has the fetcher hand out both; the registrar then works on the path of the written file.
 * Settings and counters are plain public members without locking, so a test and the code it drives
 * should use them from one thread.
 */
#pragma once

#include "answer/CardFontFetcher.h"
#include "answer/CardFontRegistrar.h"
#include "core/SharedTask.h"
#include "network/FileDownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

// A font-like file: the magic bytes, then filler that makes each one distinct.
inline QByteArray fakeFontBytes(QByteArrayView magic, const QByteArray &seed, int size = 64)
{
    // The seed is repeated and then cut to size, so a 4-byte magic with a 2-byte seed takes 30
    // rounds to reach 64. The seed must not be empty when the magic is shorter than size, or the
    // loop would not end.
    QByteArray bytes = magic.toByteArray();
    while (bytes.size() < size)
        bytes += seed;
    return bytes.left(size);
}

inline QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline RemoteCardFont remoteFontFor(const QByteArray &bytes, const QString &url = QStringLiteral("https://cdn.example.com/f"))
{
    // Size and hash come from the same bytes, so a test gets a mismatch by letting body return
    // different ones.
    return RemoteCardFont{QStringLiteral("f1"), QStringLiteral("Card"), QUrl(url), qint64(bytes.size()), sha256Of(bytes)};
}

// Answers what the test sets; downloads write `body` into the folder as the real one names files.
class FakeCardFontFetcher final : public CardFontFetching {
public:
    std::function<std::optional<RemoteCardFont>()> answer = [] { return std::nullopt; };
    std::function<QByteArray()> body = [] { return QByteArray(); };
    // When set, fetchFont waits for it before answering.
    std::optional<SharedTask<void>> gate;
    int fetchCount = 0;
    int downloadCount = 0;

    QCoro::Task<std::optional<RemoteCardFont>> fetchFont(QUrl) override
    {
        // Counted before the gate, so a test can see that a fetch has begun while it is still held
        // up.
        ++fetchCount;
        if (gate)
            co_await gate->value();
        co_return answer();
    }

    QCoro::Task<QString> download(QUrl, QString folder, qint64 bytes) override
    {
        ++downloadCount;
        const QByteArray data = body();
        // Exactly the allowed size passes and one byte more throws, before any file is created.
        if (data.size() > bytes)
            throw FileDownload::Error(FileDownload::Error::Kind::tooLarge, QStringLiteral("more than %1 bytes").arg(bytes));
        const QString path = QDir(folder).filePath(QStringLiteral("card-font-%1.download").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw FileDownload::Error(FileDownload::Error::Kind::file, path);
        // The file is closed when the coroutine's locals go, before the awaiting caller resumes,
        // so the caller finds the complete contents.
        file.write(data);
        co_return path;
    }
};

// Registers by file name: "PS-" + the first 8 characters of the name, unless refused.
class FakeCardFontRegistrar final : public CardFontRegistering {
public:
    QSet<QString> registered; // file names
    QSet<QString> refused;    // file names
    QStringList calls;        // "register <name>" / "unregister <name>"
    std::optional<QString> note;

    std::optional<QString> registerFont(const QString &path) override
    {
        const QString name = QFileInfo(path).fileName();
        calls.append(QStringLiteral("register ") + name);
        // A missing file is refused just like a listed name. The note stays until the next
        // successful registration clears it.
        if (refused.contains(name) || !QFileInfo::exists(path)) {
            note = QStringLiteral("descriptors nil; cgfont nil");
            return std::nullopt;
        }
        note.reset();
        registered.insert(name);
        // A file called card-font-1.download gives PS-card-fon, so names with the same first 8
        // characters share a result.
        return QStringLiteral("PS-") + name.left(8);
    }
    void unregisterFont(const QString &path) override
    {
        const QString name = QFileInfo(path).fileName();
        calls.append(QStringLiteral("unregister ") + name);
        registered.remove(name);
    }
    std::optional<QString> lastNote() const override { return note; }
    std::optional<QFont> font(const QString &, double pointSize) const override
    {
        // The requested name is ignored: the default font comes back at the given size, even for
        // names that were never registered.
        QFont font;
        font.setPointSizeF(pointSize);
        return font;
    }
};
