#pragma once

#include "core/Json.h"

#include <QString>

namespace DictateUploadForm {

// A transcript made on the device, sent in place of the recording.
struct DeviceTranscript {
    QString locale;
    QString text;

    // {"locale", "text"}
    [[nodiscard]] Json::Value toJson() const { return Json::Value{{"locale", Json::utf8(locale)}, {"text", Json::utf8(text)}}; }

    friend bool operator==(const DeviceTranscript &, const DeviceTranscript &) = default;
};

} // namespace DictateUploadForm
