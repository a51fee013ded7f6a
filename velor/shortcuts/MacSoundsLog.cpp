/*
 * Holds the single definitions behind the header's two logging category declarations.
 */
#include "shortcuts/MacSoundsLog.h"

Q_LOGGING_CATEGORY(lcInteractionSound, "ai.velor.mac.interaction-sound")
Q_LOGGING_CATEGORY(lcDuck, "ai.velor.mac.duck")
