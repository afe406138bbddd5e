// The one way every front end turns a source of measurements into results:
// read (answering the reader's questions from the zero option), check that
// there are records, then invert or analyse, and hand back one outcome.
// duroridu-cli, the Python module and the window's report all run it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/CanopyAnalysis.h"
#include "input/ReaderWarning.h"
#include "input/ZeroOption.h"
#include "model/CanopyInversion.h"
#include "model/Measurements.h"

namespace duroridu {

// Where the measurements come from. One more kind of source (photographs)
// is one more kind here, read into the same table.
struct MeasurementSource {
  enum class Kind {
    File,           // a path, opened as it is ("-" included)
    StandardInput,  // file descriptor 0, never closed
    Table,          // records already in memory
  };
  Kind kind = Kind::Table;
  std::string path;  // of a File
  std::string name;  // how messages name the source
  TMeasurementTable table;
  std::vector<ReaderWarning> warnings;  // of a Table: the warnings it came with

  static MeasurementSource File(std::string path, std::string name);
  static MeasurementSource File(const std::string& path) { return File(path, path); }
  static MeasurementSource StandardInput();
  static MeasurementSource Table(const TMeasurementTable& table, std::vector<ReaderWarning> warnings = {},
                                 std::string name = {});
  // A command-line argument: "-" is standard input, anything else a path.
  static MeasurementSource FromArgument(const std::string& argument);
};

// What went wrong, for front ends that map errors to their own kinds (the
// Python module's exceptions); every kind comes with its message.
enum class PipelineError {
  None,
  Usage,          // the options were refused
  NoRecords,      // the source read, without a record
  Read,           // the source could not be read (SystemError says why)
  Data,           // the contents are not measurements (a malformed number, too many records)
  FloatingPoint,  // an arithmetic error in reading or inverting
  NoResult,       // the inversion or the analysis gave no triple
  Memory,         // out of memory
  Internal,       // anything else
};

enum class PipelineStage {
  Read,     // only read: no record is no error
  Invert,   // the exact inversion, as "CACULATE NOW!"
  Analyse,  // the canopy analysis, whose triple is the inversion's on the records used
};

struct PipelineOptions {
  ZeroChoice Zero;
  PipelineStage Stage = PipelineStage::Invert;
  AnalysisOptions Analysis;  // with Stage Analyse; its Progress is passed on
};

struct PipelineOutcome {
  PipelineError Error = PipelineError::None;
  std::string Message;  // empty without an error
  int SystemError = 0;  // the errno of a Read error (ENOENT, EACCES, ...)
  std::optional<TResultTriple> Triple;
  int Records = 0;  // records read (or given)
  // The inversion's search ended at an end of [0.1, 10] (TInversionOutcome::
  // Bound, or the report's XAtBound with Stage Analyse): the triple is then a
  // limit, not an estimate.
  bool XAtBound = false;
  std::vector<ReaderWarning> Notes;     // every note of the reader, in order
  std::vector<ReaderWarning> Warnings;  // the warnings about the data among them
  std::optional<CanopyReport> Report;   // with Stage Analyse, when the records were read
  TMeasurementTable Table;              // the records read

  bool Ok() const { return Error == PipelineError::None; }
};

// Sets the error of `outcome` from the exception being handled (inside a
// catch block): the core's errors by their kind, anything else Internal.
void TakeException(PipelineOutcome& outcome);

// Runs `source` through the stages up to `options.Stage` into `outcome`
// (which is reset first). Never throws for the source or its data; runs in
// the core's arithmetic scope and leaves the caller's floating-point state
// as it was.
void RunPipeline(const MeasurementSource& source, const PipelineOptions& options, PipelineOutcome& outcome);
PipelineOutcome RunPipeline(const MeasurementSource& source, const PipelineOptions& options);

}  // namespace duroridu
