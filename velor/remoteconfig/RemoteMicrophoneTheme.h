#pragma once

#include "core/Json.h"
#include "remoteconfig/ServerFeature.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The microphone images of the voice-print enrollment view as the server themes them: two PNGs of
// 128 × 128 pixels in standard Base64.
struct RemoteMicrophoneTheme {
    std::optional<qint64> version; // the enrollment view knows version 1 only
    std::optional<QString> id;     // carried, not read
    std::optional<QString> inactivePng;
    std::optional<QString> activePng;

    // Never fails: each field is read on its own (missing, null or of another kind: absent); a
    // value that is not an object gives a theme with nothing in it.
    [[nodiscard]] static RemoteMicrophoneTheme decode(const Json::Value &json);
    [[nodiscard]] Json::Ordered encode() const;

    // The PNG bytes of a theme image, or none when the text is absent, 43,693 UTF-8 bytes or
    // longer (the Base64 of more than 32 KiB), not strict standard Base64 (no line breaks, no
    // other characters, proper padding), decodes to fewer than 24 or more than 32,768 bytes, or
    // does not start with the PNG signature and a 128 × 128 header chunk. The rest of the image
    // is left to the image decoder when it is shown.
    [[nodiscard]] static std::optional<QByteArray> decodePNG(const std::optional<QString> &base64);

    // The image the enrollment view shows for the active microphone: the PNG of `activePng` when
    // the account's "microphoneThemes" feature is on, the theme is version 1 and both of its
    // images pass decodePNG(); otherwise none, and the view shows its built-in image.
    [[nodiscard]] static std::optional<QByteArray> activeImage(const std::optional<RemoteMicrophoneTheme> &theme,
                                                               ServerFeatureState microphoneThemes);

    friend bool operator==(const RemoteMicrophoneTheme &, const RemoteMicrophoneTheme &) = default;
};
