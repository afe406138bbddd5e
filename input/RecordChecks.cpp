#include "input/RecordChecks.h"

#include <algorithm>
#include <charconv>

namespace duroridu {

namespace {

// The shortest text that reads back as `value`.
std::string ShortestText(double value) {
  char text[32];
  const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

void RecordChecks::Check(int line, const TMeasurement& record) {
  if (!(record.Angle >= 0.0 && record.Angle <= 89.0) && !angleWarned_) {
    angleWarned_ = true;
    warn_(line, "view angle " + ShortestText(record.Angle) + " is outside [0, 89] degrees");
  }
  if (record.Transmittance > 1.0 && !aboveOneWarned_) {
    aboveOneWarned_ = true;
    warn_(line, "transmittance " + ShortestText(record.Transmittance) + " is above 1");
  }
  if (records_++ == 0) firstLine_ = line;
  noneBelowOne_ = noneBelowOne_ && record.Transmittance >= 1.0;
}

void RecordChecks::Finish() {
  if (records_ > 0 && noneBelowOne_) {
    warn_(firstLine_, "no transmittance is below 1: the records hold no canopy to measure");
  }
}

std::vector<ReaderWarning> CheckRecords(const TMeasurementTable& table) {
  std::vector<ReaderWarning> warnings;
  RecordChecks checks([&](int line, const std::string& text) { warnings.push_back({line, text}); });
  const int count = std::min(table.MeasurementCount, TMeasurementTable::kSlots);
  for (int number = 1; number <= count; ++number) checks.Check(number, table[number]);
  checks.Finish();
  return warnings;
}

}  // namespace duroridu
