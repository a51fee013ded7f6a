#pragma once

#include "network/MergePreview.h"

#include <optional>

// What a bind call ended with: the method is now attached to the signed-in account, or it belongs
// to another account that holds data and the user must confirm merging it (the same call again
// with confirmMerge true).
class BindOutcome {
public:
    [[nodiscard]] static BindOutcome bound() { return BindOutcome(std::nullopt); }
    [[nodiscard]] static BindOutcome mergeRequired(MergePreview preview) { return BindOutcome(preview); }
    // The backend's bind result: no preview means bound.
    [[nodiscard]] static BindOutcome from(std::optional<MergePreview> preview) { return BindOutcome(preview); }

    [[nodiscard]] bool isBound() const { return !m_preview; }
    // The other account's counts, when a merge must be confirmed.
    [[nodiscard]] const std::optional<MergePreview> &mergePreview() const { return m_preview; }

    friend bool operator==(const BindOutcome &, const BindOutcome &) = default;

private:
    explicit BindOutcome(std::optional<MergePreview> preview)
        : m_preview(preview)
    {
    }
    std::optional<MergePreview> m_preview;
};
