// duroridu-cli sun: the sun's position and times of day at one place and
// instant (sun/SolarPosition.h).
#pragma once

namespace duroridu::cli {

// Runs `duroridu-cli sun [options]`; argv[0] is "sun". Returns the exit
// status: 0 on success, 1 when the results cannot be written, 2 on a usage
// error.
int RunSunCommand(int argc, char** argv);

}  // namespace duroridu::cli
