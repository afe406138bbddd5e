#include "input/MeasurementReader.h"

// Placeholder implementation.
namespace duroridu {
void ClearMeasurements(TMeasurementTable& table) {
  for (int i = 1; i <= table.MeasurementCount; ++i) table[i] = TMeasurement{};
  table.MeasurementCount = 0;
}
void ReadMeasurements(MeasurementFile& file, ReaderQuestions&, TMeasurementTable& table) {
  table.MeasurementCount = 0;
  file.Close();
}
std::optional<Extended> ParseFileNumber(const std::string&) { return std::nullopt; }
}  // namespace duroridu
