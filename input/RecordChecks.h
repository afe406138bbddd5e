// The checks of records that read by the rules but cannot belong to a canopy
// measurement: a view angle outside [0, 89] degrees, a transmittance above 1,
// no transmittance below 1 at all. The reader runs them on every record it
// stores; tables given in memory (the Python module's arrays) go through
// CheckRecords, so both give the same warnings for the same records.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "input/ReaderWarning.h"
#include "model/Measurements.h"

namespace duroridu {

// Checks records one by one. Each kind of warning is given once, on the
// first record concerned.
class RecordChecks {
 public:
  using Sink = std::function<void(int line, const std::string& text)>;

  explicit RecordChecks(Sink warn) : warn_(std::move(warn)) {}

  // A record as it is stored; `line` is where it stands.
  void Check(int line, const TMeasurement& record);
  // After the last record.
  void Finish();

 private:
  Sink warn_;
  bool angleWarned_ = false;
  bool aboveOneWarned_ = false;
  int firstLine_ = 0;
  int records_ = 0;
  bool noneBelowOne_ = true;
};

// The warnings of the checks above for records 1..MeasurementCount of
// `table`, each with its record's number as the line.
std::vector<ReaderWarning> CheckRecords(const TMeasurementTable& table);

}  // namespace duroridu
