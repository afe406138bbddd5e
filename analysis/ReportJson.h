// The JSON form of a canopy report: one object per file, with the keys that
// scripts rely on (duroridu-cli --format=json and the Python module use
// this one function).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/CanopyAnalysis.h"
#include "input/MeasurementReader.h"

namespace duroridu {

// Keys: file, records, error, warnings, x, lai, mla, x_at_bound, rmse_log_t,
// se_lai, miller_lai, miller_weights, difn, lai_57, clumping, interval,
// rings, fit. Numbers are doubles (printed with 17 significant digits by
// JsonText); an absent figure is null, never NaN or Infinity. When `error`
// is set every figure is null.
nlohmann::json ReportJson(const std::string& file, const CanopyReport& report,
                          const std::vector<ReaderWarning>& warnings);

// A file that could not be read at all: `error` set, every figure null.
nlohmann::json FailedFileJson(const std::string& file, int records, const std::string& error,
                              const std::vector<ReaderWarning>& warnings);

// The text of a JSON document, numbers with 17 significant digits.
std::string JsonText(const nlohmann::json& document);

}  // namespace duroridu
