#pragma once

#include "input/PCMBufferView.h"

#include <QString>

#include <functional>
#include <memory>

// What a capture needs of the streaming Opus encoder of its recording (the upload stream): one
// stream per recording, made for the capture's sample rate, filed under the recording's path, fed
// every captured mono buffer, and taken back out when the recording is thrown away. The upload
// side installs the hooks; without them a recording has no stream and its upload encodes the
// whole file.
class CaptureUploadStream {
public:
    virtual ~CaptureUploadStream() = default;
    // One captured mono buffer, on the capture thread; returns at once.
    virtual void append(const PCMBufferView &buffer) = 0;
};

class CaptureUploadStreams {
public:
    struct Hooks {
        // None when no stream can be made for this rate.
        std::function<std::shared_ptr<CaptureUploadStream>(double sampleRate)> make;
        // Files the stream under the recording's path (under the registry's lock).
        std::function<void(const std::shared_ptr<CaptureUploadStream> &stream, const QString &path)> file;
        // Takes the stream filed under the path out of the registry and drops it.
        std::function<void(const QString &path)> discard;
    };

    static void setHooks(Hooks hooks);

    // A stream for the recording at `path`, filed under it; none without hooks or a stream.
    [[nodiscard]] static std::shared_ptr<CaptureUploadStream> makeAndFile(double sampleRate, const QString &path);
    static void discard(const QString &path);
};
