#include "model/CanopyInversion.h"

// Placeholder implementation.
namespace duroridu {
TInversionOutcome InvertCanopy(const TMeasurementTable& table) {
  TInversionOutcome outcome;
  if (table.MeasurementCount == 0) outcome.NoResultMessage = "Read Initial File first!!!";
  return outcome;
}
}  // namespace duroridu
