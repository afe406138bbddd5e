// duroridu-cli photo: hemispherical photographs in, the canopy analysis out.
#pragma once

namespace duroridu::cli {

// Runs `duroridu-cli photo [options] IMAGE...`; argv[0] is "photo". Returns
// the exit status: 0 when every photo gave a result, 1 when any did not, 2
// on a usage error.
int RunPhotoCommand(int argc, char** argv);

}  // namespace duroridu::cli
