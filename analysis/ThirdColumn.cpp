/*
 * Decides whether the third values of the records can serve as the spread of T and, if so, hands
 * them on as the widths of the draws. The first check that fails fills Why and returns, so DrawSDs
 * is filled only once every check has passed. The kind alters the wording and the closing advice,
 * not the tests or the numbers.
 */
#include "analysis/ThirdColumn.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "util/NumberText.h"

namespace duroridu {

namespace {

constexpr double kSdCeiling = 0.5;
constexpr double kPerCentCeiling = 100.0;

}  // namespace

const char* SdKindName(SdKind kind) {
  return kind == SdKind::Se ? "se" : "sd";
}

std::optional<SdKind> SdKindFromName(const std::string& name) {
  if (name == "sd") return SdKind::Sd;
  if (name == "se") return SdKind::Se;
  return std::nullopt;
}

ThirdColumnCheck CheckThirdColumn(const std::vector<FitRecord>& records, SdKind kind) {
  ThirdColumnCheck check;
  const char* name = kind == SdKind::Se ? "SE" : "SD";
  bool anyPositive = false;
  bool allCounts = true;
  // An empty list must not count as fully covered; it then ends at the first reason after the
  // loop, as anyPositive stays false.
  check.EveryRecordHasSD = !records.empty();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const double v = records[i].SD;
    if (std::isnan(v)) {
      check.Why = RecordName(records, i) + ": the " + name + " is not a number";
      return check;
    }
    if (std::isinf(v)) {
      check.Why = RecordName(records, i) + ": the " + name + " is infinite";
      return check;
    }
    if (v < 0.0) {
      check.Why = RecordName(records, i) + ": the " + name + " is negative (" + FormatGeneral(v) + ")";
      return check;
    }
    if (v == 0.0) {
      check.EveryRecordHasSD = false;
      continue;
    }
    anyPositive = true;
    // One value below 1 or with a fraction clears the flag: 3, 5, 4 pass for counts, while 3, 5,
    // 0.04 go on to the per cent test.
    if (!(v >= 1.0 && v == std::floor(v))) allCounts = false;
  }
  if (!anyPositive) {
    check.Why = "no record has a standard deviation above 0 (third column)";
    return check;
  }
  if (allCounts) {
    check.Why = std::string(
                    "the third column holds whole numbers of 1 or more, such as counts of readings, "
                    "not the ") +
                name + " of T";
    return check;
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const double v = records[i].SD;
    // A value above 100 gets past this test but not the next loop, where it exceeds 0.5.
    if (v > 1.0 && v <= kPerCentCeiling) {
      check.Why = RecordName(records, i) + ": the " + name + " " + FormatGeneral(v) +
                  " is above 1: the third column looks like per cent, not a fraction like T";
      return check;
    }
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const double v = records[i].SD;
    // Records held fixed (0) are exempt. With T = 0.03 an SD of 0.04 fails against T; with T = 0.9
    // an SD of 0.6 fails only against the ceiling.
    if (v > 0.0 && (v >= records[i].T || v >= kSdCeiling)) {
      check.Why = RecordName(records, i) + ": the " + name + " " + FormatGeneral(v) +
                  (v >= records[i].T ? " is not below T = " + FormatGeneral(records[i].T)
                                     : std::string(" is 0.5 or more")) +
                  ": T cannot be normal with that spread within (0, 1]";
      return check;
    }
  }
  for (const FitRecord& record : records) check.DrawSDs.push_back(record.SD);
  if (kind == SdKind::Sd) {
    std::map<double, int> readings;
    // Angles are grouped by exact equality.
    for (const FitRecord& record : records) ++readings[record.Angle];
    const bool single =
        std::all_of(readings.begin(), readings.end(), [](const auto& r) { return r.second == 1; });
    if (single) {
      check.Note =
          "the third column is taken as the SD of one reading; if a record is the mean of N readings, "
          "write SD/√N and choose se (the interval is otherwise √N times too wide)";
    }
  }
  return check;
}

}  // namespace duroridu
