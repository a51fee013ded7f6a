#pragma once

#include <QLoggingCategory>

// The categories of the interaction sounds and of the output ducking.
Q_DECLARE_LOGGING_CATEGORY(lcInteractionSound) // "ai.velor.mac.interaction-sound": "MAC-CHIME"
Q_DECLARE_LOGGING_CATEGORY(lcDuck)             // "ai.velor.mac.duck": "MAC-DUCK"
