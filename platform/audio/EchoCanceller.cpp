/*
 * Checks the requested formats and then has a separately loaded module build the canceller, so a
 * missing module shows up as an ordinary failure with a reason. The caller owns the result.
 */
#include "platform/audio/EchoCanceller.h"

#include "platform/audio/linux/WebRtcEchoCanceller.h"

namespace audio {

std::unique_ptr<EchoCanceller> EchoCanceller::create(std::uint32_t captureRate, std::uint32_t captureChannels,
                                                     std::uint32_t renderRate, QString *error)
{
    auto fail = [error](const QString &why) -> std::unique_ptr<EchoCanceller> {
        if (error)
            *error = why;
        return nullptr;
    };
    if (captureChannels < 1 || captureChannels > 2)
        return fail(QStringLiteral("echo cancellation takes one or two channels, not %1").arg(captureChannels));
    // A 10 ms frame must be a whole number of samples: 44100 Hz gives 441, while 11025 Hz would
    // give 110.25 and is refused.
    if (captureRate < 8000 || captureRate > 48000 || captureRate % 100 != 0 || renderRate < 8000
        || renderRate > 48000 || renderRate % 100 != 0)
        return fail(QStringLiteral("echo cancellation cannot run at %1 Hz").arg(captureRate));
    // The module is opened by the first voice dialog that asks for echo cancellation.
    static auto *const make = OptionalModule::entry<decltype(velorMakeEchoCanceller)>("echo-webrtc", "velorMakeEchoCanceller");
    // The lookup result is static, so a failed one is remembered too and later calls end here
    // without another try.
    if (!make)
        return fail(QStringLiteral("the echo canceller is not installed"));
    return std::unique_ptr<EchoCanceller>(make(captureRate, captureChannels, renderRate, error));
}

} // namespace audio
