// Text helpers of duroridu-cli's output: CSV fields and numbers that do not
// depend on the locale.
#pragma once

#include <charconv>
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

// A double with 17 significant digits, '.' as the decimal point whatever the
// locale: enough to give the same double back when read.
inline std::string CsvNumber(double value) {
  char text[64];
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
  return std::string(text, result.ptr);
}

}  // namespace duroridu::cli
