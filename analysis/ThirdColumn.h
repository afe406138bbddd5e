// What the third column of a measurement file means to the uncertainty
// figures, and whether its values can be what they are taken for.
//
// The kinds (`sd_kind`, --sd-kind):
//  - `sd`: the value is the SD of one reading, and each record is one
//    reading. The Monte Carlo interval draws every record from
//    Normal(T, SD). With repeated readings per ring (one record per reading)
//    this is right: the ring's mean then varies by SD/√N of itself.
//  - `se`: the value is already the standard error of the record's T, as
//    for a record that is the mean of N readings with SE = SD/√N. Each
//    record is drawn from Normal(T, SE). With repeated records per ring each
//    one is taken as an independent mean with its own SE.
// Both kinds draw each record with its own value: what the kind changes is
// the claim, and so the advice. A record that is the mean of N readings with
// the readings' SD in the third column, taken as `sd`, gives an interval √N
// times too wide; write SD/√N and choose `se`. The program never guesses N.
//
// Plausibility (Tᵢ the transmittance, vᵢ the third value; values of 0 mark
// records held fixed):
//  - a value that is negative, infinite or not a number;
//  - every vᵢ above 0 a whole number of 1 or more: counts of readings;
//  - some vᵢ above 1 (and at most 100): per cent, as a transmittance cannot
//    have an SD above 1;
//  - some vᵢ ≥ Tᵢ or ≥ 0.5: the draws then mostly leave (0, 1], the normal
//    model of T breaks down and the interval means little.
// Each gives a warning and the interval is left out with the reason. What the
// checks cannot catch: a small value of another kind (a variance, a CV, an SD
// of ln T, an SE taken as `sd`), or SDs that are right but say nothing of
// lack of fit (see FitStatistics.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/FitStatistics.h"

namespace duroridu {

enum class SdKind { Sd, Se };

// "sd", "se": the names used in JSON, the CLI and Python.
const char* SdKindName(SdKind kind);
// The kind of a name, or nothing for another text.
std::optional<SdKind> SdKindFromName(const std::string& name);

struct ThirdColumnCheck {
  // The σ of each record for the draws, in record order (0: held fixed);
  // empty when the interval is left out.
  std::vector<double> DrawSDs;
  // Every record has a σ above 0 (the weighted fit and the χ² test need it).
  bool EveryRecordHasSD = false;
  // When the values cannot be SDs (or SEs): the reason the interval is left
  // out, which is also the warning.
  std::string Why;
  // Advice on the kind, with no effect on the figures: `sd` with one record
  // per ring may be a mean of readings.
  std::string Note;
};

// Checks the third values of the records used and turns them into the draw
// σ of each record.
ThirdColumnCheck CheckThirdColumn(const std::vector<FitRecord>& records, SdKind kind);

}  // namespace duroridu
