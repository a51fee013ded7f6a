#pragma once

#include <QString>

// The parts of the platform layer whose libraries are large and that a session may never use (the
// PDF reader, the calendar store, place names, on-device speech, the echo canceller) are modules
// of their own: <program folder>/../lib/velor/<name>.so, so a build tree, a per-user
// installation's version folder and a system installation each carry the modules of their own
// program. A module is opened the first time its part is used, so a start maps none of their
// libraries; one that cannot be opened is logged once and its part takes its "unavailable" path.
//
// A module exports plain C entry points that make the part's implementation of its interface; it
// holds no copy of the platform layer, so everything it returns is only ever reached through
// virtual calls.
namespace OptionalModule {

// Where the modules of the running program are: resolved from the program's real path, so a
// per-user installation started through its `current` link uses its own version's modules.
[[nodiscard]] QString folder();

// The address of `symbol` in module `name`; null when the module cannot be opened or lacks the
// symbol. Any thread. A module stays open once opened (its libraries register types with GLib,
// which cannot be unregistered).
[[nodiscard]] void *entry(const char *name, const char *symbol);

template<typename Function>
[[nodiscard]] Function *entry(const char *name, const char *symbol)
{
    return reinterpret_cast<Function *>(entry(name, symbol));
}

} // namespace OptionalModule

// Marks a module's entry point: exported with C linkage, so that it is found by its plain name.
#define VELOR_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
