/*
 * Holds one process-wide flag that stays set until SetExitPending(false) clears it.
 */
#include "dialogs/PendingExit.h"

namespace duroridu {

namespace {
bool exitPending = false;
}

bool ExitPending() {
  return exitPending;
}
void SetExitPending(bool pending) {
  exitPending = pending;
}

}  // namespace duroridu
