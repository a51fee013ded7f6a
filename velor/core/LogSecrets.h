#pragma once

#include <QString>

#include <memory>

// The log's last line of defence: secret values the process holds right now (the session token,
// a web sign-in's ticket, verifier and state, a typed sign-in code) are registered here, and the
// message handler (Log::install) writes every line with each of them replaced by kPlaceholder,
// whatever its category or level. Call sites still log Sensitive / LoggedLength; this catches
// what slips past them. Safe from any thread.
namespace LogSecrets {

inline constexpr QLatin1StringView kPlaceholder("<secret>");

// Keeps one value registered while it or a copy of it lives. An empty value registers nothing.
// The same value may be held more than once; it stays registered until the last hold goes.
class Held {
public:
    Held() = default;
    explicit Held(const QString &value);

    [[nodiscard]] bool isEmpty() const { return !m_entry; }

private:
    std::shared_ptr<const void> m_entry;
};

// `line` with every registered value replaced, longest values first; `line` itself (no copy) when
// nothing is registered or none occurs.
[[nodiscard]] QString masked(const QString &line);

} // namespace LogSecrets
