// The report of a plot: what it is written of (ReportPlot,
// analysis/ReportFields.h), whose rows give its JSON object (duroridu-cli
// plot --format=json and the Python module's plot functions) and its CSV
// columns:
//   plot          the plot's name
//   photos_used   the members pooled
//   photos        every member as `duroridu-cli photo` (or file mode) gives
//                 it, with `used` (pooled or not) and, from a manifest,
//                 `line`, its describing fields and `options` (the row's
//                 photo option overrides)
//   the report's keys of the plot's ring records (analysis/ReportJson.h)
//   but `file`, with `sd_kind` se;
//   log_average   {x, lai, mla, lai_lx} of the fit to the rings' geometric
//                 means over every cell, or null
//   omega         Miller's LAI of the ring means over lai_lx, or null
//   rings         per ring {angle, from, to, mean_t, se, photos, cells,
//                 log_average_t} (from and to null for files, se null with
//                 one member)
//   program       "duroridu VERSION", the program that made it
//   fcover, fipar, fapar_white (each with _se, _low, _high), solar_zenith,
//   fcover_angle
//                 cover and absorbed light of the plot's ring means, their
//                 SE across the photos (light/CanopyCover.h; with one
//                 photo no SE nor interval); null for a plot of files. fcover_angle is the first used
//                 photo's; FIPAR needs one solar zenith shared by the used photos.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "analysis/ReportFields.h"
#include "light/CanopyCover.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PlotSource.h"
#include "util/ProgramVersion.h"

namespace duroridu {

// The cover and absorbed light of a plot of photos (above); none for a plot
// of files or without rings.
std::optional<light::CoverResult> PlotCover(const PlotResult& plot);

// What the report of a plot source's outcome is written of, under `name`:
// fills `plot`, which (with `outcome`) must outlive the subject. Without
// `outcome.Plot`, a failed plot of that name with every figure null. The
// subject of each member's row and object is in plot.Members.
ReportSubject PlotSubjectOf(const std::string& name, const PipelineOutcome& outcome, ReportPlot& plot);

// The whole object of a plot source's outcome (`outcome.Plot` set; without
// it, a failed plot of that name with every figure null).
nlohmann::json PlotJson(const std::string& name, const PipelineOutcome& outcome);

// The settings the plot's used photos share (DescribePhotoSettings), or
// empty when they differ or the plot holds files.
std::string SharedPhotoSettings(const PlotResult& plot);

// The plot's ring records as a measurement file: one header line naming
// the plot, its photos and the program, the photos' shared settings and
// each photo with its threshold and circle (the reader skips the one line
// whole, HeaderLineText), then "angle T SE" per ring with the point as
// decimal separator (15 significant digits: it reads back to the same
// table). Empty when the plot has no rings.
std::string PlotMeasurementFileText(const std::string& name, const PipelineOutcome& outcome);

}  // namespace duroridu
