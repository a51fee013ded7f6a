#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What the fuzz targets share: the input as bytes or text, the one application object a parser
// that needs Qt's event machinery sees, a private file for readers that take a path, and the check
// that stops the run with the input kept.
namespace Fuzz {

inline QByteArray bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input read as UTF-8, as the readers of server text see it (malformed sequences replaced).
inline QString text(const std::uint8_t *data, std::size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// One QCoreApplication for the whole run; made from LLVMFuzzerInitialize.
inline void makeApplication(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The targets log nothing worth reading, and a log line per input slows the run down.
    qputenv("QT_LOGGING_RULES", "*=false");
    static QCoreApplication application(*argc, *argv);
}

// A file of this process's own in a private folder, rewritten with every input.
inline QString writeInputFile(const QByteArray &bytes, const QString &name)
{
    struct Folder {
        QString path
            = QDir::tempPath() + QStringLiteral("/velor-fuzz-") + QString::number(QCoreApplication::applicationPid());
        Folder()
        {
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        ~Folder() { QDir(path).removeRecursively(); }
    };
    static const Folder folder;
    const QString path = folder.path + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

// A broken promise of the parser: reported like a crash so the input is kept.
inline void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz: check failed: %s\n", what);
        std::abort();
    }
}

} // namespace Fuzz

#include "core/Json.h"
#include "core/VelorError.h"

namespace Fuzz {

// Runs a strict decoder over the input parsed as JSON. A decoder may refuse a record only with
// its documented error (a VelorError, Json::DecodingError for the strict records); any other
// exception escapes and stops the run.
template<typename Decode> void decodeJson(const QByteArray &bytes, Decode decode)
{
    const std::optional<Json::Value> json = Json::parse(bytes);
    if (!json)
        return;
    try {
        decode(*json);
    } catch (const VelorError &) {
    }
}

} // namespace Fuzz
