#pragma once

#include <QString>

#include <optional>

// Where Velor keeps its files on a Linux desktop (XDG base directories):
//  - preferences: one file per domain under $XDG_CONFIG_HOME/velor/
//  - the local data container ("Application Support/Velor"): $XDG_DATA_HOME/Velor
//  - the shared group container ("group.ai.velor"): $XDG_DATA_HOME/Velor/group.ai.velor
//  - caches: $XDG_CACHE_HOME/velor
//  - state that must survive a crash (what to undo at the next launch): $XDG_STATE_HOME/velor
// Folders are created on demand with mode 0700. Tests point everything at a temporary folder
// with setRootForTesting().
namespace StandardLocations {

[[nodiscard]] QString preferencesFolder();
// The local data container's folder name for a bundle identifier: "Velor" for none, a blank one
// or "ai.velor.mac" (surrounding white space ignored), else "Velor-" + the trimmed identifier, so
// builds under other identifiers keep separate data.
[[nodiscard]] QString containerDirectoryName(const std::optional<QString> &bundleIdentifier);
// The identifier localDataContainer() names its folder after (set once at start-up).
void setBundleIdentifier(const std::optional<QString> &bundleIdentifier);
[[nodiscard]] QString localDataContainer();
[[nodiscard]] QString groupContainer();
[[nodiscard]] QString cacheFolder();
[[nodiscard]] QString stateFolder();

// Creates `path` (and parents) when missing, new folders with mode 0700. Returns false when the
// folder does not exist afterwards.
bool ensureFolder(const QString &path);

// Replaces the XDG roots with <root>/config, <root>/data, <root>/cache and <root>/state; an empty root
// restores the real locations.
void setRootForTesting(const QString &root);

} // namespace StandardLocations
