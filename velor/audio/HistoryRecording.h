#pragma once

#include "core/VelorError.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Turns kept recordings into files other programs play, and names and cleans up the exports.
// A kept recording is either a WAV file or an Opus packet stream (see UploadStream); exports
// are 16-bit PCM WAV or Ogg Opus (RFC 7845 in Ogg pages of RFC 3533).
//
// Everything read from a stored stream is bounds-checked: a crafted or truncated stream gives
// malformedStream, never a read past the data.
class HistoryRecording {
public:
    HistoryRecording() = delete;

    class ExportError final : public VelorError {
    public:
        enum class Kind {
            unreadable,         // the stored recording could not be read
            malformedStream,    // the stored stream or a page is not well-formed (also: a WAV given to the Ogg export)
            decoderUnavailable, // no Opus decoder could be made
            empty,              // no packets, or no samples decoded
        };
        explicit ExportError(Kind kind) : m_kind(kind) {}
        [[nodiscard]] Kind kind() const { return m_kind; }
        // These errors carry no text of their own: the system's generic one.
        [[nodiscard]] QString sourceText() const override { return QStringLiteral("操作无法完成。"); }

    private:
        Kind m_kind;
    };

    // "RIFF" at bytes 0–3 and "WAVE" at bytes 8–11.
    [[nodiscard]] static bool isWAV(const QByteArray &data);

    // The packets of a stored Opus packet stream; empty data gives none. The stream must end
    // exactly at the end of a record, and a record of length 0 is malformed.
    [[nodiscard]] static std::vector<QByteArray> opusPackets(const QByteArray &data);

    // A 16-bit mono PCM WAV with the canonical 44-byte header. Callers keep 36 + 2 × count within
    // 32 bits and the rate within 0…2^31 − 1.
    [[nodiscard]] static QByteArray wavData(std::span<const std::int16_t> samples, int sampleRate);

    // A 16 kHz mono WAV of a stored Opus stream; packets that do not decode are skipped. A record
    // without frame data, or one that would decode to more than its frames state, is malformed.
    [[nodiscard]] static QByteArray wavDataFromOpusStream(const QByteArray &stream);

    // A complete Ogg Opus file of a stored Opus stream: the identification and comment headers on
    // pages 0 and 1, then audio pages of at most 50 packets, the last marked end of stream.
    [[nodiscard]] static QByteArray oggOpusData(const QByteArray &stream);

    // One Ogg page holding whole packets (no continued packets), with its CRC.
    [[nodiscard]] static QByteArray oggPage(const std::vector<QByteArray> &packets, std::uint64_t granulePosition,
                                            std::uint32_t serial, std::uint32_t sequence, std::uint8_t headerType);

    // Samples at 48 kHz in the packet, from its TOC byte (RFC 6716 3.1, 3.2); none when malformed.
    [[nodiscard]] static std::optional<int> opusPacketSampleCount(const QByteArray &packet);
    // False for an Opus packet that parses but whose frames are all empty (no frame data).
    [[nodiscard]] static bool hasFrameData(const QByteArray &packet);

    // The Ogg CRC-32: polynomial 0x04C11DB7, initial 0, no reflection, no final inversion.
    [[nodiscard]] static std::uint32_t oggCRC(std::span<const char> bytes);
    [[nodiscard]] static std::uint32_t oggCRC(const QByteArray &bytes)
    {
        return oggCRC(std::span<const char>(bytes.constData(), std::size_t(bytes.size())));
    }

    // The name a saved recording is offered under, e.g. "Velor-录音-2025-03-07-14.05.ogg"; the date
    // is written in the POSIX locale in `timeZone`.
    [[nodiscard]] static QString exportFileName(const QDateTime &date, const QString &fileExtension,
                                                const QTimeZone &timeZone);

    // "wav" when the file starts with a RIFF/WAVE header, "ogg" otherwise (also when unreadable).
    [[nodiscard]] static QString fileExtension(const QString &filePath);

    // Entries of `folder` (not recursive) modified more than `olderThanSeconds` before `now`,
    // sorted by name. Names starting with "." and names in `excluding` are left out. Symlinks are
    // never followed: the folder itself must be a real folder (not a symlink to one), and entries
    // are judged by lstat, so a symlink counts with its own date and is never taken for a folder.
    // Only private folders are swept: owned by us and writable by no one else (noPermission).
    // staleDirectories lists real sub-folders only. An entry whose date cannot be read counts as
    // stale (staleFiles) or is skipped (staleDirectories). Throws FileReadError when the folder
    // cannot be listed.
    [[nodiscard]] static QStringList staleFiles(const QString &folder, const QSet<QString> &excluding,
                                                const QDateTime &now, double olderThanSeconds);
    [[nodiscard]] static QStringList staleDirectories(const QString &folder, const QDateTime &now,
                                                      double olderThanSeconds);

    // "velor-recording-share" in the per-user private temporary folder; one sub-folder per export.
    [[nodiscard]] static QString shareDirectory();
};
