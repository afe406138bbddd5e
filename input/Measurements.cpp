#include "model/Measurements.h"

namespace duroridu {

TMeasurementTable Measurements;

}  // namespace duroridu
