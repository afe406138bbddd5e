#include "input/Measurements.h"

namespace duroridu {

TMeasurementTable Measurements;

}  // namespace duroridu
