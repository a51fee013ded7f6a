#pragma once

#include <QString>

namespace audio {

// A self-contained recorder of the default input into a 16-bit WAV file, with a level meter. It
// records on a thread of its own; it may stop by itself when the server goes away, and then
// isRecording() turns false. The file is complete once stop() returned or the recorder stopped.
class FileRecorder {
public:
    virtual ~FileRecorder() = default;

    virtual void setMeteringEnabled(bool enabled) = 0;
    virtual bool prepareToRecord() = 0;
    virtual bool record() = 0;
    // Records exactly round(seconds × rate) frames and then stops by itself, with the file complete
    // by the time isRecording() turns false. False when recording cannot start.
    virtual bool recordForDuration(double seconds) = 0;
    [[nodiscard]] virtual bool isRecording() = 0;
    virtual void stop() = 0;

    // Takes a new reading of the meter; averagePower() then answers in dBFS (-160 for silence).
    virtual void updateMeters() = 0;
    [[nodiscard]] virtual float averagePower(int channel) = 0;
};

} // namespace audio
