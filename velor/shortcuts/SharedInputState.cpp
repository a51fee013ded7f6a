/*
 * Creates the one process-wide input state on first use, thread-safely.
 */
#include "shortcuts/SharedInputState.h"

SharedInputState &SharedInputState::shared()
{
    static SharedInputState state;
    return state;
}
