/*
 * Carries the themed microphone images as Base64 text and checks them only when an image is asked
 * for. A check runs from cheap to costly: text length, alphabet and padding, decoding, decoded
 * size, then the PNG header. The active image is handed out only if its inactive partner passes as
 * well.
 */
#include "remoteconfig/RemoteMicrophoneTheme.h"

#include "remoteconfig/RemoteConfigJson.h"

namespace {

// 32,768 bytes make 10,923 groups of three, the last one short, at four characters each: 43,692.
constexpr qsizetype kMaxTextBytes = 43'692; // Base64 length of 32,768 bytes
constexpr qsizetype kMaxImageBytes = 32'768;
constexpr qsizetype kHeaderBytes = 24;     // signature, IHDR length and type, width, height
constexpr quint32 kSide = 128;

bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard Base64 with padding and nothing else (no white space, no line breaks).
bool isStrictBase64(const QByteArray &text)
{
    if (text.size() % 4 != 0)
        return false;
    // At most two "=" count as padding. In "A===" the loop still meets the second character, a
    // "=", and refuses the text.
    qsizetype padding = 0;
    if (text.endsWith("=="))
        padding = 2;
    else if (text.endsWith('='))
        padding = 1;
    for (qsizetype i = 0; i < text.size() - padding; ++i) {
        if (!isBase64Character(text[i]))
            return false;
    }
    return true;
}

quint32 bigEndian32(const QByteArray &bytes, qsizetype offset)
{
    // Unsigned bytes prevent sign extension: 00 00 00 80 must give 128. The caller guarantees four
    // bytes from the offset.
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData()) + offset;
    return (quint32(data[0]) << 24) | (quint32(data[1]) << 16) | (quint32(data[2]) << 8) | quint32(data[3]);
}

} // namespace

RemoteMicrophoneTheme RemoteMicrophoneTheme::decode(const Json::Value &json)
{
    RemoteMicrophoneTheme theme;
    theme.version = Json::lenient<qint64>(json, "version");
    theme.id = Json::lenient<QString>(json, "id");
    theme.inactivePng = Json::lenient<QString>(json, "inactivePng");
    theme.activePng = Json::lenient<QString>(json, "activePng");
    return theme;
}

Json::Ordered RemoteMicrophoneTheme::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    if (version)
        json["version"] = *version;
    RemoteConfigJson::putText(json, "id", id);
    RemoteConfigJson::putText(json, "inactivePng", inactivePng);
    RemoteConfigJson::putText(json, "activePng", activePng);
    return json;
}

std::optional<QByteArray> RemoteMicrophoneTheme::decodePNG(const std::optional<QString> &base64)
{
    if (!base64)
        return std::nullopt;
    // A QString of n UTF-16 units holds at least n UTF-8 bytes: refuse long texts before converting.
    if (base64->size() > kMaxTextBytes)
        return std::nullopt;
    const QByteArray text = base64->toUtf8();
    if (text.size() > kMaxTextBytes || !isStrictBase64(text))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray &bytes = decoded.decoded;
    // The lower bound keeps the header reads below in range. The upper one is still needed: 43,692
    // characters without padding decode to 32,769 bytes.
    if (bytes.size() < kHeaderBytes || bytes.size() > kMaxImageBytes)
        return std::nullopt;
    static const QByteArray signature = QByteArray::fromHex("89504E470D0A1A0A");
    // Bytes 0 to 7 are the signature, 8 to 11 the chunk length, which is not compared, and 12 to
    // 15 the chunk type; width and height follow at 16 and 20.
    if (!bytes.startsWith(signature) || bytes.mid(12, 4) != "IHDR")
        return std::nullopt;
    if (bigEndian32(bytes, 16) != kSide || bigEndian32(bytes, 20) != kSide)
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> RemoteMicrophoneTheme::activeImage(const std::optional<RemoteMicrophoneTheme> &theme,
                                                             ServerFeatureState microphoneThemes)
{
    // An absent version also compares unequal to 1. Testing this first avoids decoding images that
    // will not be used.
    if (microphoneThemes != ServerFeatureState::on || !theme || theme->version != 1)
        return std::nullopt;
    auto active = decodePNG(theme->activePng);
    // The inactive image is decoded just to validate the pair; its bytes are dropped.
    if (!active || !decodePNG(theme->inactivePng))
        return std::nullopt;
    return active;
}
