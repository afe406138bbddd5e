// The report of a pipeline's outcome, for a file or a photo: what it is
// written of (analysis/ReportFields.h), and the JSON form shared by
// duroridu-cli photo --format=json and the Python module's photo functions.
//
// Beside the report's keys (analysis/ReportJson.h) an analysed photo adds
//   photo: {width, height, channel, gamma,
//           mask: {x, y, radius, how}, lens, max_angle,
//           threshold: {method, value}, openness, openness_field,
//           lxg1, lxg2, ..., settings}
//   program: "duroridu VERSION" (the whole object of one photo only)
//   gap_fractions: {angles, segments, values, pixels, coverage}
//   log_average: {x, lai, mla}
// `threshold.value` is a number, or a list of four (top, left, bottom,
// right) with zonal thresholds; `method` is a name of ThresholdMethods().
// `openness` is the solid-angle openness over `openness_field`, [0, T]
// degrees: T = 90, or the lens's max-angle where smaller
// (photo/PhotoAnalysis.h).
// `angles` are the rings' angles, `values` and `pixels` one row per ring
// with one entry per segment: the measured gap fractions (sky pixels /
// pixels, before any value for a cell without sky; null without a pixel),
// the pixels of the cells and their coverage (photo/PhotoAnalysis.h).
// The `photo` object also holds the cover figures (analysis/ReportFields.h,
// light/CanopyCover.h): fcover, fipar and fapar_white, each with _se, _low
// and _high (null without a value), solar_zenith (null when no sun was
// given: fipar is null then) and fcover_angle, from the rings' ring means.
// `settings` is every setting in option form (DescribePhotoSettings): each
// one with "--" before it redoes the analysis with duroridu-cli photo.
// `log_average` is the log-average fit (null without a result); `x`, `lai`
// and `mla` of the report are the fit to the ring means. LXG1 or LXG2
// without a value is null. A photo that could not be analysed has the three
// keys null.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "analysis/ReportFields.h"
#include "light/CanopyCover.h"
#include "photo/PhotoAnalysis.h"
#include "pipeline/Pipeline.h"

namespace duroridu {

// The cover and absorbed light of an analysed photo: the ring means of its
// cells' measured gap fractions (a cell without a pixel left out) with the
// fcover-angle and solar-zenith of its settings.
light::CoverResult PhotoCover(const photo::PhotoResult& result);
// The cover figures of `cover` into `photo`.
void SetReportCover(ReportPhoto& photo, const light::CoverResult& cover);

// A photo's figures and settings as the report shows them; refers to the
// gap fractions and pixels of `result`, which must outlive it.
ReportPhoto ReportPhotoOf(const photo::PhotoResult& result);

// What the report of `outcome` is written of, under `name`. A photo's
// subject (`isPhoto`) has the photo's keys, its figures in `photo` when it
// was analysed; `photo` must outlive the subject.
ReportSubject ReportSubjectOf(const std::string& name, const PipelineOutcome& outcome, bool isPhoto,
                              ReportPhoto& photo);

// The three objects above, as {"photo": ..., "gap_fractions": ...,
// "log_average": ...}.
nlohmann::json PhotoJson(const photo::PhotoResult& result);

// The whole object of one photo: the report's keys (or those of a failed
// file) and the photo's two keys, named `name`.
nlohmann::json PhotoOutcomeJson(const std::string& name, const PipelineOutcome& outcome);
// The JSON object of a measurement file's outcome: its report, or the
// failure with the records read.
nlohmann::json FileOutcomeJson(const std::string& name, const PipelineOutcome& outcome);

}  // namespace duroridu
