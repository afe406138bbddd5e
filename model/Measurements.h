// The measurement table: 100 records, numbered 1 to 100, and the count of
// records in use. Every caller owns its tables; the window's is
// `Measurements` (app/Calculation.h).
#pragma once

#include <array>
#include <stdexcept>

namespace duroridu {

// One angular range ("circle") of the instrument.
struct TMeasurement {
  double Angle = 0.0;          // view zenith angle, degrees
  double Transmittance = 0.0;  // fraction of light passing the canopy
  double Extra = 0.0;          // optional third column, stored but unused
};

class TMeasurementTable {
 public:
  static constexpr int kSlots = 100;

  // Slot `number`, 1 to 100. Any other number throws std::out_of_range: the
  // table is never written outside its slots.
  TMeasurement& operator[](int number) { return slots_.at(Index(number)); }
  const TMeasurement& operator[](int number) const { return slots_.at(Index(number)); }

  // The number of records in slots 1..MeasurementCount. A read leaves it as
  // it was until it ends, then sets it to the records completed (also when
  // the read ends with an error).
  int MeasurementCount = 0;

 private:
  static std::size_t Index(int number) {
    if (number < 1 || number > kSlots) throw std::out_of_range("measurement slot out of range");
    return static_cast<std::size_t>(number - 1);
  }
  std::array<TMeasurement, kSlots> slots_{};
};

}  // namespace duroridu
