#include "model/LeafProjection.h"

// Placeholder implementation.
namespace duroridu {
double ViewTangent(double) { return 0.0; }
double ExtinctionCoefficient(double, double) { return 1.0; }
double MeanLeafAngle(double) { return 90.0; }
}  // namespace duroridu
