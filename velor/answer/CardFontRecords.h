#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>
#include <stdexcept>

// The card font: one downloadable font the backend designates for the insights share card. These
// are the records exchanged with the backend, the state file the store writes and the runtime
// follows, and the small checks both share.

// One font as the backend designates it.
struct RemoteCardFont {
    QString id;
    QString name;
    QUrl url;      // absolute http or https
    qint64 bytes = 0; // exact size of the file, at least 1
    QString sha256;   // 64 lower-case hexadecimal digits
    bool operator==(const RemoteCardFont &) const = default;
};

// A "cards/font" answer the client refuses: "cards/font: no font key" or "cards/font: bad font".
class CardFontDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes the answer to GET "cards/font": the designated font, or none for the default font.
// Throws CardFontDecodeError for a missing "font" key or an invalid font, Json::DecodingError
// for a body that is not JSON or a font object with missing keys or wrong kinds.
[[nodiscard]] std::optional<RemoteCardFont> decodeCardFontResponse(const QByteArray &body);

// The last font that could not be installed.
struct CardFontFailure {
    QString sha256;
    double at = 0; // seconds since 1970
    std::optional<QString> installStamp;
    bool operator==(const CardFontFailure &) const = default;
};

// What "state.json" records.
struct CardFontState {
    struct Current {
        QString sha256;
        QString fileName; // <sha256>.ttf or <sha256>.otf inside the card-font folder
        QString postScriptName;
        bool operator==(const Current &) const = default;
    };
    std::optional<Current> current;
    std::optional<CardFontFailure> failure;
    std::optional<double> settledAt; // seconds since 1970; none: a check is due

    bool operator==(const CardFontState &) const = default;

    // A file that does not parse, or whose records miss a required key, is the empty state.
    [[nodiscard]] static CardFontState decode(const QByteArray &bytes);
    // Absent fields are left out, never written as null.
    [[nodiscard]] QByteArray encode() const;
    // decode() of the file; a missing or unreadable file is the empty state.
    [[nodiscard]] static CardFontState read(const QString &path);
};

namespace CardFontFiles {

inline constexpr QStringView kStateFileName = u"state.json";

// "<local data container>/card-fonts", or none when there is no data folder. Not created.
[[nodiscard]] std::optional<QString> defaultDirectory();
// Creates the folder (0700) when missing; errors are ignored. Returns `directory`.
QString prepareDirectory(const QString &directory);

} // namespace CardFontFiles

// 64 bytes, each 0-9 or a-f.
[[nodiscard]] bool isLowercaseSHA256Hex(QStringView text);
// The digest of an installed font's file name "<sha256>.ttf" / "<sha256>.otf"; none for any
// other name (paths, upper case, further points).
[[nodiscard]] std::optional<QString> cardFontFileStem(QStringView fileName);
// "otf" for a file starting with "OTTO", "ttf" for 00 01 00 00 or "true"; none for anything else
// (font collections included) and for fewer than four bytes.
[[nodiscard]] std::optional<QString> cardFontFileExtension(QByteArrayView head);
// Up to the first four bytes of a file; none when it cannot be read.
[[nodiscard]] std::optional<QByteArray> readFileHead(const QString &path);

// What identifies one version of a file without reading it: modification time, file number and
// size (all none when the file cannot be looked at).
struct CardFontFileStamp {
    std::optional<qint64> modifiedNs;
    std::optional<quint64> fileNumber;
    std::optional<qint64> size;
    bool operator==(const CardFontFileStamp &) const = default;
    [[nodiscard]] static CardFontFileStamp of(const QString &path);
};
