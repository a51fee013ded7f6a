/*
 * Turns card-font data from outside into checked values. The backend's answer is decoded strictly
 * and throws on bad input, while the state file is decoded leniently, a defect in a record giving
 * the empty state. The digest check serves both the answer's validation and the file-name check,
 * so a font's file name doubles as its expected SHA-256. File heads and stamps let callers judge a
 * file's format, and whether it changed, without reading it whole.
 */
#include "answer/CardFontRecords.h"

#include "core/Json.h"
#include "platform/files/StandardLocations.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <sys/stat.h>

std::optional<RemoteCardFont> decodeCardFontResponse(const QByteArray &body)
{
    const Json::Value root = Json::parseOrThrow(body);
    if (!root.is_object())
        throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "");
    const auto it = root.find("font");
    // A missing key is an error, but {"font": null} is a valid answer meaning the default font.
    if (it == root.end())
        throw CardFontDecodeError("cards/font: no font key");
    if (it->is_null())
        return std::nullopt;
    const Json::Value &object = *it;
    RemoteCardFont font;
    font.id = Json::require<QString>(object, "id");
    font.name = Json::require<QString>(object, "name");
    // Strict parsing makes a malformed address an invalid QUrl, which ends as an empty scheme and
    // is refused below.
    font.url = QUrl(Json::require<QString>(object, "url"), QUrl::StrictMode);
    font.bytes = Json::require<qint64>(object, "bytes");
    // Lower-cased before the check, so an upper-case digest is accepted and kept in lower case.
    font.sha256 = Json::require<QString>(object, "sha256").toLower();
    const QString scheme = font.url.isValid() ? font.url.scheme().toLower() : QString();
    if (!isLowercaseSHA256Hex(font.sha256) || font.bytes < 1
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw CardFontDecodeError("cards/font: bad font");
    return font;
}

CardFontState CardFontState::decode(const QByteArray &bytes)
{
    const std::optional<Json::Value> root = Json::parse(bytes);
    if (!root || !root->is_object())
        return {};
    // All or nothing: a "failure" record without "at" also discards a sound "current".
    try {
        CardFontState state;
        if (const auto current = Json::optional<Json::Value>(*root, "current")) {
            state.current = Current{Json::require<QString>(*current, "sha256"), Json::require<QString>(*current, "fileName"),
                                    Json::require<QString>(*current, "postScriptName")};
        }
        if (const auto failure = Json::optional<Json::Value>(*root, "failure")) {
            state.failure = CardFontFailure{Json::require<QString>(*failure, "sha256"), Json::require<double>(*failure, "at"),
                                            Json::optional<QString>(*failure, "installStamp")};
        }
        state.settledAt = Json::optional<double>(*root, "settledAt");
        return state;
    } catch (const Json::DecodingError &) {
        return {};
    }
}

QByteArray CardFontState::encode() const
{
    Json::Value root = Json::Value::object();
    if (current) {
        root["current"] = {{"sha256", Json::utf8(current->sha256)},
                           {"fileName", Json::utf8(current->fileName)},
                           {"postScriptName", Json::utf8(current->postScriptName)}};
    }
    if (failure) {
        Json::Value record = {{"sha256", Json::utf8(failure->sha256)}, {"at", failure->at}};
        if (failure->installStamp)
            record["installStamp"] = Json::utf8(*failure->installStamp);
        root["failure"] = record;
    }
    if (settledAt)
        root["settledAt"] = *settledAt;
    return Json::encode(root);
}

CardFontState CardFontState::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decode(file.readAll());
}

namespace CardFontFiles {

std::optional<QString> defaultDirectory()
{
    const QString container = StandardLocations::localDataContainer();
    if (container.isEmpty())
        return std::nullopt;
    return QDir(container).filePath(QStringLiteral("card-fonts"));
}

QString prepareDirectory(const QString &directory)
{
    // Backups of the data folder are the user's business on Linux: nothing to exclude.
    StandardLocations::ensureFolder(directory);
    return directory;
}

} // namespace CardFontFiles

bool isLowercaseSHA256Hex(QStringView text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

std::optional<QString> cardFontFileStem(QStringView fileName)
{
    // Empty parts count, so ".ttf" gives an empty stem that fails the digest check and "a..ttf"
    // gives three pieces. A stem of hex digits holds no slash, so an accepted name stays inside
    // its folder.
    const QList<QStringView> pieces = fileName.split(u'.', Qt::KeepEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    if (pieces[1] != u"ttf" && pieces[1] != u"otf")
        return std::nullopt;
    if (!isLowercaseSHA256Hex(pieces[0]))
        return std::nullopt;
    return pieces[0].toString();
}

std::optional<QString> cardFontFileExtension(QByteArrayView head)
{
    if (head.size() != 4)
        return std::nullopt;
    // Compared as raw bytes, since one signature begins with a zero byte that would end a C
    // string.
    const auto is = [head](const char *magic) { return std::memcmp(head.data(), magic, 4) == 0; };
    if (is("OTTO"))
        return QStringLiteral("otf");
    if (is("\x00\x01\x00\x00") || is("true"))
        return QStringLiteral("ttf");
    return std::nullopt;
}

std::optional<QByteArray> readFileHead(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A file of two bytes gives two bytes and an empty file an empty array; only a failed open or
    // read gives none.
    const QByteArray head = file.read(4);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return head;
}

CardFontFileStamp CardFontFileStamp::of(const QString &path)
{
    struct stat info {};
    // Two failed lookups compare equal, so a file that stays missing counts as unchanged.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    // Widened before multiplying, so the product is computed in 64 bits: 2 s and 5 ns give
    // 2000000005.
    return {qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec, quint64(info.st_ino), qint64(info.st_size)};
}
