// A plot: several photos (or several measurement files) of one place, taken
// with one set of settings, give one estimate with its spread.
//
// Pooling (per ring i of the plot, p over the n_i photos that have the ring):
//  - m_pi: the ring mean of photo p, the mean of its segments' gap
//    fractions, each segment once (PhotoRingMeans below). For a measurement
//    file the "ring" is an angle and m_pi the mean of the file's records at
//    that angle.
//  - The plot's record: T_i = mean_p m_pi (the effective gap fraction, as
//    ring instruments and the usual photo packages average several readings
//    per plot), at the ring's angle, with the ring's limits.
//  - Its third column: the standard error across photos,
//    SE_i = sd_p(m_pi) / sqrt(n_i) with the n_i - 1 sample SD, so the Monte
//    Carlo interval reflects photo-to-photo variation (sd_kind `se`). With
//    one photo in a ring there is no spread: 0 (the record is held fixed in
//    the draws) and a warning.
//  - The log-average: per ring, the geometric mean over every cell of every
//    photo, G_i = exp(mean ln T_cell) (the cells' values after the empty-cell
//    value); X, LAI and MLA fitted to G_i with the same exact inversion form
//    the clumping-corrected figures (Lang & Xiang 1986, over the plot), and
//    Miller's LAI of G_i is the plot's L_LX.
// T_i, SE_i and G_i are rounded to the 15 significant digits a measurement
// file holds, so the plot's measurement file reads back to the same triple.
//
// X, LAI and MLA of the plot are the exact inversion of its ring records,
// and every figure of the canopy analysis follows from them, with the rings
// weighed by their limits (photos) or by their angles (files).
//
// A photo that fails (cannot be read, analysed, or has other rings than the
// first usable photo of the plot) is left out with a warning; a plot with no
// usable photo is an error. Photos and files never mix in one plot. There is
// no cap on the photos of a plot; the rings of a plot fit the measurement
// table (at most 100 angles).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/CanopyInversion.h"
#include "photo/PhotoAnalysis.h"
#include "pipeline/Pipeline.h"

namespace duroridu {

// What a member of a plot carries beside its source, for the outputs.
struct MemberInfo {
  int Line = 0;  // of the campaign manifest; 0 without one
  // The manifest's describing fields (date, time, ...) and the row's photo
  // option overrides, as (name, value).
  std::vector<std::pair<std::string, std::string>> Fields;
  std::vector<std::pair<std::string, std::string>> Options;
};

// The members of a plot source (MeasurementSource::Plot).
struct PlotMembers {
  // Photos (Photo, PhotoPlane or AnalysedPhoto sources) or measurement files
  // (File or Table sources), each with its own settings.
  std::vector<MeasurementSource> Sources;
  // Threads that run the members (0: one per core). A campaign that runs
  // its plots on every core keeps 1 here.
  unsigned Threads = 1;
  // Empty, or one per source.
  std::vector<MemberInfo> Info;
  // Called once each member is done (a progress count), on the thread that
  // runs the plot; may be empty.
  std::function<void()> MemberDone;
};

// One ring of a plot.
struct PlotRing {
  double Angle = 0;          // the angle of its record
  double From = 0, To = 0;   // its limits (photos; 0 and 0 for files)
  double MeanT = 0;          // T_i
  std::optional<double> Se;  // SE_i; absent with one photo
  double LogAverageT = 0;    // G_i
  int Photos = 0;            // n_i
  int Cells = 0;             // cells (or records) in G_i
};

// The log-average fit of the plot.
struct PlotLogAverage {
  std::optional<TResultTriple> Triple;
  std::optional<double> MillerLAI;  // L_LX
  std::string Why;                  // when Triple is absent
};

struct PlotResult {
  std::string Name;
  bool Files = false;  // measurement files, not photos
  // Every member in the order given, with its own outcome (its own figures,
  // or its error); Used says which went into the plot.
  std::vector<std::string> MemberNames;
  std::vector<PipelineOutcome> Members;
  std::vector<bool> Used;
  std::vector<MemberInfo> Info;  // empty, or one per member
  int PhotosUsed = 0;
  std::vector<PlotRing> Rings;
  PlotLogAverage LogAverage;
  // Omega of the plot, L_eff / L_LX, with L_eff the plot's Miller LAI.
  std::optional<double> Omega;
};

// The ring means m_pi of an analysed photo, one per ring, and the cells'
// values ring by ring (for the log-average).
struct PhotoRingValues {
  std::vector<double> Means;
  std::vector<std::vector<double>> Cells;
};
PhotoRingValues PhotoRingMeans(const photo::PhotoResult& result);

// Pools member outcomes into `outcome` (its Table, Report, Triple and Plot):
// runs at options.Stage, as RunPipeline does for a plot source. The members
// are moved into the plot's result. `files`: the members are measurement
// files, not photos; `info` is empty or one per member.
void PoolPlot(const std::string& name, bool files, std::vector<std::string> memberNames,
              std::vector<PipelineOutcome> members, const PipelineOptions& options, PipelineOutcome& outcome,
              std::vector<MemberInfo> info = {});

// Runs a plot source (RunPipeline calls it).
void RunPlot(const MeasurementSource& source, const PipelineOptions& options, PipelineOutcome& outcome);

}  // namespace duroridu
