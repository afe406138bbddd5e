// Text helpers of duroridu-cli's output: CSV fields. Numbers are
// util/NumberText.h's.
#pragma once

#include <string>

#include "pipeline/Pipeline.h"
#include "util/NumberText.h"

namespace duroridu::cli {

// A CSV field (RFC 4180): quoted when it holds a comma, a double quote, a
// carriage return or a line feed, with every double quote doubled.
inline std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// The first six CSV columns of every mode, "file,x,lai,mla,records,error",
// without a line end: numbers that read back exactly, empty cells for the
// triple of a source that gave no result.
inline std::string CsvResultCells(const std::string& name, const PipelineOutcome& outcome) {
  std::string row = CsvField(name) + ",";
  if (outcome.Ok()) {
    row += FormatRoundTrip(outcome.Triple->X) + "," + FormatRoundTrip(outcome.Triple->LAI) + "," +
           FormatRoundTrip(outcome.Triple->MLA) + ",";
  } else {
    row += ",,,";
  }
  return row + std::to_string(outcome.Records) + "," + CsvField(outcome.Message);
}

}  // namespace duroridu::cli
