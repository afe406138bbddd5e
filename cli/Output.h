// Text helpers of duroridu-cli's output: CSV fields. Numbers are
// util/NumberText.h's.
#pragma once

#include <string>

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

}  // namespace duroridu::cli
