// The one list of a report's fields: each figure's name (the JSON key, also
// its CSV column and its name in the Python dict) and its label in the
// readable report. Every writer of a report takes its names from here.
#pragma once

#include <array>
#include <optional>

#include "analysis/CanopyAnalysis.h"

namespace duroridu {

struct ReportField {
  const char* Key;    // the one name of the figure
  const char* Label;  // in the readable report
};

namespace fields {
inline constexpr ReportField kFile{"file", "File"};
// Only with a name that is not UTF-8 (which `file` shows with U+FFFD): the
// name's exact bytes in hexadecimal.
inline constexpr ReportField kFileBytes{"file_bytes", "File name bytes"};
inline constexpr ReportField kRecords{"records", "Records read"};
inline constexpr ReportField kError{"error", "Error"};
inline constexpr ReportField kWarnings{"warnings", "Warnings"};
inline constexpr ReportField kX{"x", "X-value"};
inline constexpr ReportField kLAI{"lai", "LAI"};
inline constexpr ReportField kMLA{"mla", "Mean Leaf Angle"};
inline constexpr ReportField kXAtBound{"x_at_bound", "X at a bound"};
inline constexpr ReportField kXDetermined{"x_determined", "X determined"};
inline constexpr ReportField kDistinctViews{"distinct_views", "Distinct view angles"};
inline constexpr ReportField kCautions{"cautions", "Cautions"};
inline constexpr ReportField kLAIStar{"lai_star", "LAI at the returned X"};
inline constexpr ReportField kRmseLogT{"rmse_log_t", "RMSE of ln T"};
inline constexpr ReportField kSeLAI{"se_lai", "SE of LAI (joint fit)"};
inline constexpr ReportField kSeX{"se_x", "SE of X (joint fit)"};
inline constexpr ReportField kDof{"dof", "Degrees of freedom"};
inline constexpr ReportField kMlaExact{"mla_exact", "Exact mean leaf angle"};
inline constexpr ReportField kMillerLAI{"miller_lai", "Miller's LAI"};
inline constexpr ReportField kMillerWeights{"miller_weights", "Ring weights"};
inline constexpr ReportField kDifn{"difn", "DIFN"};
inline constexpr ReportField kLAI57{"lai_57", "LAI at 57.5 degrees"};
inline constexpr ReportField kClumping{"clumping", "Clumping index"};
inline constexpr ReportField kInterval{"interval", "95% interval"};
inline constexpr ReportField kSdKind{"sd_kind", "Third column"};
inline constexpr ReportField kThirdColumnNote{"third_column_note", "Third column note"};
inline constexpr ReportField kWeighted{"weighted", "Weighted fit"};
inline constexpr ReportField kRings{"rings", "Rings"};
inline constexpr ReportField kFit{"fit", "Fit"};
inline constexpr ReportField kSelection{"selection", "Selection"};
inline constexpr ReportField kUsedRecords{"used_records", "Records used"};
inline constexpr ReportField kReasons{"reasons", "Reasons"};
// A photo's figures and the settings that redo its analysis.
inline constexpr ReportField kOpenness{"openness", "Openness"};
inline constexpr ReportField kLXG1{"lxg1", "LXG1"};
inline constexpr ReportField kLXG2{"lxg2", "LXG2"};
inline constexpr ReportField kThreshold{"threshold", "Threshold"};
inline constexpr ReportField kMask{"mask", "Mask"};
inline constexpr ReportField kLens{"lens", "Lens"};
inline constexpr ReportField kChannel{"channel", "Channel"};
// The Lang-Xiang LAI: the mean over rings of the segments' mean LAI.
inline constexpr ReportField kLaiLX{"lai_lx", "LAI LX"};
// A photo's log-average fit {x, lai, mla}: CSV columns log_average_x,
// log_average_lai and log_average_mla.
inline constexpr ReportField kLogAverage{"log_average", "Log-average fit"};
}  // namespace fields

// The CSV columns of a photo after the first six, in order: its figures,
// the threshold(s), mask circle ("X Y R"), lens and channel it was analysed
// with, and the Lang-Xiang LAI; then the log-average fit's three columns.
inline constexpr const ReportField* kPhotoCsvFields[] = {&fields::kOpenness,  &fields::kLXG1, &fields::kLXG2,
                                                         &fields::kThreshold, &fields::kMask, &fields::kLens,
                                                         &fields::kChannel,   &fields::kLaiLX};

// Every top-level field of a report object, in order.
inline constexpr std::array<const ReportField*, 31> kReportFields = {&fields::kFile,
                                                                     &fields::kRecords,
                                                                     &fields::kError,
                                                                     &fields::kWarnings,
                                                                     &fields::kX,
                                                                     &fields::kLAI,
                                                                     &fields::kMLA,
                                                                     &fields::kXAtBound,
                                                                     &fields::kXDetermined,
                                                                     &fields::kDistinctViews,
                                                                     &fields::kCautions,
                                                                     &fields::kLAIStar,
                                                                     &fields::kRmseLogT,
                                                                     &fields::kSeLAI,
                                                                     &fields::kSeX,
                                                                     &fields::kDof,
                                                                     &fields::kMlaExact,
                                                                     &fields::kMillerLAI,
                                                                     &fields::kMillerWeights,
                                                                     &fields::kDifn,
                                                                     &fields::kLAI57,
                                                                     &fields::kClumping,
                                                                     &fields::kInterval,
                                                                     &fields::kSdKind,
                                                                     &fields::kThirdColumnNote,
                                                                     &fields::kWeighted,
                                                                     &fields::kRings,
                                                                     &fields::kFit,
                                                                     &fields::kSelection,
                                                                     &fields::kUsedRecords,
                                                                     &fields::kReasons};

// The figures of a report as one number each, in order: the flat form of a
// report (the CSV columns after x_at_bound). A figure with parts gives its
// main number under its own name (lai_57: the LAI, clumping: Omega); the
// interval gives its bounds as x_lo, x_hi, lai_lo, lai_hi, mla_lo, mla_hi.
// The columns added later follow at the end, so that scripts reading by
// position keep working: distinct_views, lai_star, se_x, dof, mla_exact and
// the weighted fit as weighted_x, weighted_lai, weighted_se_x,
// weighted_se_lai, weighted_p.
struct ReportColumn {
  const char* Column;
  const ReportField* Figure;  // whose reason applies when the number is absent
  std::optional<double> (*Value)(const CanopyReport& report);
};
extern const std::array<ReportColumn, 22> kReportColumns;

}  // namespace duroridu
