#pragma once

#include <QtGlobal>

namespace TestHelpers {

// Velor's diagnostics at every level, as the tests and benchmarks read them: a user's start shows
// only warnings and errors. Set before the first log line (QT_LOGGING_RULES is read then), so a
// `velor` the process starts inherits it; a rule given from outside is kept.
inline void enableDiagnostics()
{
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "ai.velor.mac.*=true;velor.*=true");
}

} // namespace TestHelpers
