// duroridu-cli plot: several photos (or measurement files) of a plot give
// one estimate with its spread (pipeline/PlotSource.h); a campaign manifest
// (pipeline/Manifest.h) gives many plots.
#pragma once

namespace duroridu::cli {

// Runs `duroridu-cli plot [options] MANIFEST` or
// `duroridu-cli plot --plot=NAME [options] IMAGE...`; argv[0] is "plot".
// Returns the exit status: 0 when every plot gave a result, 1 when any did
// not (or a manifest row was left out, or the manifest could not be used),
// 2 on a usage error.
int RunPlotCommand(int argc, char** argv);

}  // namespace duroridu::cli
