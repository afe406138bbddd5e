// What the fit report shows of the last "CACULATE NOW!": the table it used
// and what the read that filled the table told.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "input/MeasurementReader.h"
#include "model/Measurements.h"
#include "photo/PhotoAnalysis.h"
#include "pipeline/Pipeline.h"

namespace duroridu {

// What a read told besides the records: the file, the zero transmittances
// the user excluded or corrected, and the reader's warnings.
struct TReadSummary {
  QString FileName;        // full path; empty when no file was read
  int Ignored = 0;         // records excluded with IGNORE
  int CorrectedZeros = 0;  // zero transmittances given a typed value or the default
  std::vector<ReaderWarning> Warnings;
};

// The window's table: every slot zero and the count 0 at start-up.
extern TMeasurementTable Measurements;

// A copy of the table of the last successful calculation, with its read,
// and the photo or plot it came from when "Use for calculation" gave it.
struct TCalculation {
  TMeasurementTable Table;
  TReadSummary Read;
  std::shared_ptr<const photo::PhotoResult> Photo;
  std::shared_ptr<const PlotResult> Plot;

  // What the pipeline runs for it: the photo's cells with their ring limits
  // and settings, the plot's analysed photos pooled again (those the plot
  // used), or the table with the read's warnings.
  MeasurementSource Source() const;
};

}  // namespace duroridu
