#pragma once

#include <QString>

// The one answer to "does this device recognise speech in this language": only where a model
// for the locale is installed and has not failed to load in this run. The allowances of the
// account, offline dictation, live captions and the settings page all ask here. Any thread.
namespace OnDeviceSpeech {
[[nodiscard]] bool isAvailable(const QString &locale);
} // namespace OnDeviceSpeech
