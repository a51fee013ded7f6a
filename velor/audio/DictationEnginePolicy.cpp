/*
 * Chooses a microphone in two passes: candidates are first filtered to living devices with a
 * ranked transport and a UID that is not an aggregate's, then the remembered UID or the lowest
 * rank wins. localTransportRank serves both as filter and as sort key. The functions keep no
 * state.
 */
#include "audio/DictationEnginePolicy.h"

#include "platform/audio/AudioTypes.h"

#include <cmath>

namespace DictationEnginePolicy {

std::optional<int> localTransportRank(std::optional<std::uint32_t> transport)
{
    if (!transport)
        return std::nullopt;
    using namespace audio::Transport;
    const std::uint32_t code = *transport;
    if (code == builtIn)
        return 0;
    if (code == usb)
        return 1;
    if (code == thunderbolt || code == pci || code == fireWire || code == avb || code == hdmi || code == displayPort)
        return 2;
    return std::nullopt;
}

bool isAggregateUID(const QString &uid)
{
    return uid.startsWith(QLatin1String("CADefaultDeviceAggregate"))
           || uid.startsWith(QLatin1String("VPAUAggregateAudioDevice"));
}

std::optional<QString> preferredLocalInput(const std::vector<InputCandidate> &candidates,
                                           const std::optional<QString> &lastLocalUID)
{
    std::vector<const InputCandidate *> eligible;
    for (const InputCandidate &candidate : candidates) {
        if (candidate.transport && candidate.alive && localTransportRank(candidate.transport)
            && !isAggregateUID(candidate.uid))
            eligible.push_back(&candidate);
    }
    // Memory beats rank, but only among eligible candidates: a remembered USB device wins over the
    // built-in one, yet loses its claim once it is reported dead.
    if (lastLocalUID) {
        for (const InputCandidate *candidate : eligible) {
            if (candidate->uid == *lastLocalUID)
                return *lastLocalUID;
        }
    }
    const InputCandidate *best = nullptr;
    int bestRank = 0;
    for (const InputCandidate *candidate : eligible) {
        // Dereferencing is valid because the filter above admitted only candidates with a rank.
        const int rank = *localTransportRank(candidate->transport);
        if (!best || rank < bestRank) {
            best = candidate;
            bestRank = rank;
        }
    }
    if (!best)
        return std::nullopt;
    return best->uid;
}

QString integerText(std::optional<double> value)
{
    // NaN and infinity must stop here, since converting them to an integer is undefined.
    if (!value || !std::isfinite(*value))
        return QStringLiteral("?");
    return QString::number(qint64(std::round(*value)));
}

} // namespace DictationEnginePolicy
