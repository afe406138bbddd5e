// A campaign manifest: a plain CSV file (RFC 4180, UTF-8, LF or CR LF) with
// one row per photo or measurement file of a plot.
//
//   plot,path[,facing][,date][,time][,latitude][,longitude][,north][,OPTION...]
//
// `plot` names the plot (rows of one plot need not be adjacent; plots run in
// the order of their first row), `path` the photo or file, relative to the
// manifest's folder unless absolute. A path whose ending is that of an image
// format (ImageFormats) is a photo, anything else a measurement file. Every
// further column is optional: a photo option by its command-line name or
// Python keyword (`lens`, `camera`, `mask`, `channel`, `threshold`, ...)
// overrides the run's own value for that row (an empty cell keeps the run's);
// `facing` (up or down), `date` (YYYY-MM-DD), `time` (HH:MM or HH:MM:SS),
// `latitude`, `longitude` and `north` (degrees) describe the photo where
// no photo option of that name exists, and are passed on with it. A row
// with `date`, `time`, `latitude` and `longitude` and no `solar-zenith` of
// its own takes the sun's zenith at that moment and place as its
// solar-zenith (the sun of FIPAR, over the run's): the time is read as the
// site's mean solar time (UTC + longitude / 15 hours), the light command's
// default clock; a sun below the horizon gives none. Column
// names are taken in any case. A column of another name, or a file without
// `plot` and `path`, refuses the manifest as a whole; a bad row (a missing
// plot or path, a value an option does not take, a field too many) is named
// by its line number and left out, and the rest runs.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/Pipeline.h"
#include "pipeline/PlotSource.h"
#include "util/OptionSpelling.h"

namespace duroridu {

// A manifest that cannot be used at all (unreadable, no header, an unknown
// column).
class ManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ManifestRow {
  int Line = 0;  // where the row starts, from 1 (the header is line 1)
  std::string Plot;
  std::string Path;      // as written
  std::string Resolved;  // relative to the manifest's folder
  // Photo option overrides (name, value), in column order, empty cells left out.
  std::vector<std::pair<std::string, std::string>> Options;
  // The describing fields (name, value), in column order, empty cells left out.
  std::vector<std::pair<std::string, std::string>> Fields;
};

struct ManifestProblem {
  int Line = 0;
  std::string Text;  // "line 4: ..."
};

struct Manifest {
  std::string Name;  // the manifest as named
  std::vector<ManifestRow> Rows;
  std::vector<ManifestProblem> Problems;
};

// Parses the text of a manifest; paths are resolved against `folder` (empty:
// as they stand). Throws ManifestError.
Manifest ParseManifest(const std::string& text, const std::string& folder, const std::string& name = {});
// Reads the manifest at `path` ("-": standard input, paths then relative to
// the working folder). Throws ManifestError.
Manifest ReadManifest(const std::string& path);

// Whether `path` ends as an image format's files do.
bool IsImagePath(const std::string& path);

// The plots of a manifest as Plot sources, in the order of their first row,
// each member with its MemberInfo; rows whose settings are refused join the
// manifest's problems.
struct Campaign {
  std::vector<MeasurementSource> Plots;
  std::vector<ManifestProblem> Problems;
  std::size_t Photos = 0;  // members of every plot
};

// `given`: the run's photo options as (name, value), applied with each row's
// overrides in the order of the photo option table, so that a row's camera
// sets what it sets before a row's lens as on one command line. `threads`:
// the member threads of each plot.
Campaign MakeCampaign(Manifest manifest, const std::vector<std::pair<std::string, std::string>>& given,
                      OptionSpelling spelling, unsigned threads = 1);

// The photo settings of `given` and `overrides` together, as above. Throws
// PhotoError.
photo::PhotoSettings SettingsWith(const std::vector<std::pair<std::string, std::string>>& given,
                                  const std::vector<std::pair<std::string, std::string>>& overrides,
                                  OptionSpelling spelling);

}  // namespace duroridu
