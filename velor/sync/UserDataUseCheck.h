#pragma once

#include <QtGlobal>

class Preferences;

// At most one on-use server check of user data per 30 s: false while the time stored under
// "velor.mac.userDataSync.usedCheckedAt" (a date) is less than 30 s before `nowMs`; otherwise the
// time becomes `nowMs` and the answer is true. A stored time in the future, or a value of another
// kind, allows the check.
[[nodiscard]] bool shouldCheckUserDataOnUse(qint64 nowMs, Preferences &defaults);
