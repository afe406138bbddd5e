// Text helpers of duroridu-cli's output: CSV fields. Numbers are
// util/NumberText.h's.
#pragma once

#include <charconv>
#include <string>

#include "pipeline/Pipeline.h"
#include "util/NumberText.h"

namespace duroridu::cli {

// A CSV field (RFC 4180): quoted when it holds a comma, a double quote, a
// carriage return or a line feed, with every double quote doubled; appended
// to `row`.
inline void AppendCsvField(std::string& row, const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    row += text;
    return;
  }
  row += '"';
  for (char c : text) {
    if (c == '"') row += '"';
    row += c;
  }
  row += '"';
}

inline std::string CsvField(const std::string& text) {
  std::string field;
  AppendCsvField(field, text);
  return field;
}

// The first six CSV columns of every mode, "file,x,lai,mla,records,error",
// without a line end, appended to `row`: numbers that read back exactly,
// empty cells for the triple of a source that gave no result.
inline void AppendCsvResultCells(std::string& row, const std::string& name, const PipelineOutcome& outcome) {
  AppendCsvField(row, name);
  row += ',';
  if (outcome.Ok()) {
    AppendRoundTrip(row, outcome.Triple->X);
    row += ',';
    AppendRoundTrip(row, outcome.Triple->LAI);
    row += ',';
    AppendRoundTrip(row, outcome.Triple->MLA);
    row += ',';
  } else {
    row += ",,,";
  }
  char records[16];
  row.append(records, std::to_chars(records, records + sizeof records, outcome.Records).ptr);
  row += ',';
  AppendCsvField(row, outcome.Message);
}

inline std::string CsvResultCells(const std::string& name, const PipelineOutcome& outcome) {
  std::string row;
  AppendCsvResultCells(row, name, outcome);
  return row;
}

}  // namespace duroridu::cli
