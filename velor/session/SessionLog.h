#pragma once

#include <QLoggingCategory>

// "ai.velor.mac.startup": the "MAC-START" and "MAC-FINISH" lines of a voice round.
Q_DECLARE_LOGGING_CATEGORY(lcStartup)
