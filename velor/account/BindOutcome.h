#pragma once

#include "network/MergePreview.h"

#include <optional>

// What a bind call ended with: the method is now attached to the signed-in account, or it belongs
// to another account that holds data and the user must confirm merging it (the same call again
// with confirmMerge true).
class MacBindOutcome {
public:
    [[nodiscard]] static MacBindOutcome bound() { return MacBindOutcome(std::nullopt); }
    [[nodiscard]] static MacBindOutcome mergeRequired(MergePreview preview) { return MacBindOutcome(preview); }
    // The backend's bind result: no preview means bound.
    [[nodiscard]] static MacBindOutcome from(std::optional<MergePreview> preview) { return MacBindOutcome(preview); }

    [[nodiscard]] bool isBound() const { return !m_preview; }
    // The other account's counts, when a merge must be confirmed.
    [[nodiscard]] const std::optional<MergePreview> &mergePreview() const { return m_preview; }

    friend bool operator==(const MacBindOutcome &, const MacBindOutcome &) = default;

private:
    explicit MacBindOutcome(std::optional<MergePreview> preview)
        : m_preview(preview)
    {
    }
    std::optional<MergePreview> m_preview;
};
