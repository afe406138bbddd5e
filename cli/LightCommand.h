// duroridu-cli light: the light under the canopy of hemispherical photos
// (light/LightRegime.h).
#pragma once

namespace duroridu::cli {

// Runs `duroridu-cli light [options] IMAGE...`; argv[0] is "light".
// Returns the exit status: 0 when every photo gave a result, 1 when any did
// not, 2 on a usage error.
int RunLightCommand(int argc, char** argv);

}  // namespace duroridu::cli
