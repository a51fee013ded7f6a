#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The rule that picks the local (wired or built-in) microphone, kept apart from the device
// queries so it can be read and tested on its own.
namespace DictationEnginePolicy {

struct InputCandidate {
    QString uid;
    std::optional<std::uint32_t> transport; // none when the device has no readable transport
    bool alive = true;                      // false only when the device says it is not alive
    friend bool operator==(const InputCandidate &, const InputCandidate &) = default;
};

// Built-in 0, USB 1, other wired transports 2; none for Bluetooth, virtual and unknown ones.
[[nodiscard]] std::optional<int> localTransportRank(std::optional<std::uint32_t> transport);

// The remembered local input when it is still eligible, else the eligible candidate of lowest
// rank (the earlier one on equal rank); none without an eligible candidate.
[[nodiscard]] std::optional<QString> preferredLocalInput(const std::vector<InputCandidate> &candidates,
                                                         const std::optional<QString> &lastLocalUID);

// A value rounded half away from zero as decimal text; "?" when absent.
[[nodiscard]] QString integerText(std::optional<double> value);

// Aggregate devices made by the system or for voice processing are never listed or chosen.
[[nodiscard]] bool isAggregateUID(const QString &uid);

} // namespace DictationEnginePolicy
