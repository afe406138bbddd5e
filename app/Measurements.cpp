#include "app/Calculation.h"

namespace duroridu {

TMeasurementTable Measurements;

}  // namespace duroridu
