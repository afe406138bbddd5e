// The program's pending exit. Once the user has asked for the end of the
// program while a command runs (the reader's "Too many headers!" question),
// every modal dialog that opens closes at once with the cancel result 2, and
// the program ends when control is back in the event loop.
#pragma once

namespace duroridu {

bool ExitPending();
void SetExitPending(bool pending);

// The cancel result of every modal window.
constexpr int kModalCancel = 2;

}  // namespace duroridu
