#include "shortcuts/MacSharedInputState.h"

MacSharedInputState &MacSharedInputState::shared()
{
    static MacSharedInputState state;
    return state;
}
