#pragma once

#include <QtGlobal>

class Preferences;

// At most one on-use server check of user data per 30 s: false while the time stored under
// "velor.mac.userDataSync.usedCheckedAt" (seconds since 1970, a double) is less than 30 s before
// `nowMs`; otherwise that time becomes `nowMs` and the answer is true. A stored time in the future,
// one that is not finite, or a value of another kind, allows the check.
[[nodiscard]] bool shouldCheckUserDataOnUse(qint64 nowMs, Preferences &defaults);
