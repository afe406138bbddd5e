// Fitting the leaf projection model to the measurement table by bisection
// on X: ln T = -LAI * K(tan theta, X).
#pragma once

#include <optional>
#include <string>

#include "model/Measurements.h"

namespace duroridu {

// The result triple.
struct TResultTriple {
  double X = 0.0;    // leaf angle distribution parameter
  double LAI = 0.0;  // leaf area index
  double MLA = 0.0;  // mean leaf inclination angle, degrees
};

// Where the bisection ended: within its final half-interval of an end of
// the search interval [0.1, 10] (every pass moved the other end), or inside.
// At a bound X is 0.103515625 or 9.99560546875: the data ask for an X beyond
// the interval, so the triple is a limit, not an estimate.
enum class SearchBound { None, Lower, Upper };

// What a run hands back: either the triple, or the text of the error box
// that the caller shows ("Read Initial File first!!!", or
// "INTERNAL ERROR S2=0").
struct TInversionOutcome {
  std::optional<TResultTriple> Result;
  std::string NoResultMessage;  // empty when Result holds a value
  int Passes = 0;               // bisection passes run (8 or 11; 0 without a pass)
  SearchBound Bound = SearchBound::None;
};

// Runs the inversion over slots 1..MeasurementCount of `table`. Reads only
// Angle and Transmittance and changes nothing in the table.
// Floating-point errors leave as exceptions (FloatingPointError and its
// subclasses) while the work arrays are prepared, before any pass: records
// are prepared in order and, within a record, the tangent before the
// logarithm, so the first failing record decides. An infinite transmittance
// is refused there as an invalid operation.
// A negative MeasurementCount leaves every sum empty: the search still runs
// and the outcome is "INTERNAL ERROR S2=0". A count above 100 throws
// std::out_of_range before anything is read.
TInversionOutcome InvertCanopy(const TMeasurementTable& table);

}  // namespace duroridu
