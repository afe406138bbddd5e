// The JSON form of a canopy report: one object per file, with the keys that
// scripts rely on (duroridu-cli --format=json and the Python module use
// this one function).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/CanopyAnalysis.h"
#include "analysis/ReportFields.h"
#include "input/ReaderWarning.h"

namespace duroridu {

// Keys: those of the rows of the report's table (ReportFields.h): file,
// records, error, warnings, x, lai, mla, x_at_bound, x_determined,
// distinct_views, cautions, lai_star, rmse_log_t, se_lai, se_x, dof,
// mla_exact, miller_lai, miller_weights, difn, lai_57, clumping, interval,
// sd_kind, third_column_note, weighted, rings, fit; beside them `selection`
// (the selection as text), `used_records` (the record numbers used) and
// `reasons` (for each absent figure, its key and why; x and mla appear there
// when X is not determined, their numbers staying those of the triple).
// Numbers are doubles, written by JsonText so that each reads back to the
// same double; an absent figure is null, never NaN or Infinity. When `error`
// is set every figure is null.
nlohmann::json ReportJson(const std::string& file, const CanopyReport& report,
                          const std::vector<ReaderWarning>& warnings);

// A file that could not be read at all: `error` set, every figure null.
nlohmann::json FailedFileJson(const std::string& file, int records, const std::string& error,
                              const std::vector<ReaderWarning>& warnings);

// The object of `place` for `subject`: the whole report object, or a
// photo's `photo` object.
nlohmann::json ReportObjectJson(const ReportSubject& subject, ReportPlace place = ReportPlace::Report);
// The value of one row for `subject` (null for a row without one).
nlohmann::json ReportRowJson(const ReportSubject& subject, const ReportField& field);

// The text of a JSON document (UTF-8, indented, ending with a line feed).
// Each number is written with the fewest digits that read back to the same
// double (at most 17 significant digits).
std::string JsonText(const nlohmann::json& document);

// The same document on one line (compact, ending with a line feed): a line
// of JSON Lines.
std::string JsonLine(const nlohmann::json& document);

}  // namespace duroridu
